# Argument checks shared by the R interface. Every message names the argument
# and says what was expected, so that a mistake deep inside a script or an
# optimiser is easy to trace. The native routines below keep their own quiet
# contract (-Inf for rejected input); these checks are the R user's layer.

arg_error <- function(arg, expected, got = NULL) {
  msg <- sprintf("'%s' must be %s", arg, expected)
  if (!is.null(got)) msg <- paste0(msg, " (got ", got, ")")
  stop(msg, call. = FALSE)
}

# A short rendering of an offending value for an error message.
show_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  if (!is.atomic(x)) return(paste("an object of class", class(x)[1]))
  if (length(x) == 0) return(paste("a", typeof(x), "vector of length 0"))
  if (length(x) > 3) {
    return(paste0("a vector of length ", length(x), " starting ",
                  paste(format(x[1:3]), collapse = ", ")))
  }
  paste(format(x), collapse = ", ")
}

# Numbers: the type, the length, missing and non-finite values, then the
# range. `len` is the required length (NULL for any length >= 1).
check_number <- function(x, arg, len = 1L, lower = -Inf, upper = Inf,
                         lower_open = FALSE, upper_open = FALSE,
                         finite = TRUE, what = NULL) {
  if (!is.numeric(x) && !is.logical(x) || is.logical(x) && !all(is.na(x))) {
    arg_error(arg, if (is.null(len) || len != 1) "a numeric vector" else "a number",
              show_value(x))
  }
  if (!is.null(len) && length(x) != len) {
    arg_error(arg, if (len == 1) "a single number" else
                sprintf("a numeric vector of length %d", len),
              paste("length", length(x)))
  }
  if (is.null(len) && length(x) == 0) arg_error(arg, "a non-empty numeric vector")
  if (anyNA(x)) arg_error(arg, "free of missing values (NA or NaN)", show_value(x))
  if (finite && any(is.infinite(x))) arg_error(arg, "finite", show_value(x))
  bad <- (if (lower_open) x <= lower else x < lower) |
    (if (upper_open) x >= upper else x > upper)
  if (any(bad)) {
    if (is.null(what)) {
      lo <- if (is.finite(lower)) sprintf("%s %s", if (lower_open) ">" else ">=", format(lower))
      hi <- if (is.finite(upper)) sprintf("%s %s", if (upper_open) "<" else "<=", format(upper))
      what <- paste(if (length(x) == 1) "a number" else "numbers",
                    paste(c(lo, hi), collapse = " and "))
    }
    arg_error(arg, what, show_value(x[bad]))
  }
  as.double(x)
}

# Whole counts (given as integer or as whole doubles).
check_count <- function(x, arg, lower = 0, upper = .Machine$integer.max) {
  x <- check_number(x, arg, lower = lower, upper = upper,
                    what = sprintf("a whole number between %s and %s",
                                   format(lower), format(upper)))
  if (x != round(x)) arg_error(arg, "a whole number", show_value(x))
  as.integer(x)
}

# Lineages extant at the root. The native routines count lineages in int
# arithmetic and refuse counts beyond 2^30; past the tree's own events the
# count must stay well inside the int range too.
max_root_lineages <- 2^30

check_root_lineages <- function(x) {
  check_count(x, "root_lineages", upper = max_root_lineages)
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    arg_error(arg, "TRUE or FALSE", show_value(x))
  }
  x
}

# One of a few choices, as match.arg takes it (the whole vector of choices,
# the default, gives the first; a unique abbreviation gives its choice),
# with an error that names the argument. The choices are by default those
# of the calling function's formal argument `arg`.
check_choice <- function(x, arg, choices = NULL) {
  if (is.null(choices)) choices <- eval(formals(sys.function(sys.parent()))[[arg]])
  if (identical(x, choices)) return(choices[1])
  i <- if (is.character(x) && length(x) == 1 && !is.na(x)) pmatch(x, choices) else NA
  if (is.na(i)) {
    quoted <- sprintf("\"%s\"", choices)
    what <- if (length(choices) == 2) paste(quoted, collapse = " or ") else
      paste("one of", paste(quoted, collapse = ", "))
    arg_error(arg, what, if (is.character(x)) paste(sprintf("\"%s\"", x), collapse = ", ") else show_value(x))
  }
  choices[i]
}

# "1 tip", "2 tips": a count with its noun in the right number.
count_text <- function(n, noun, plural = paste0(noun, "s")) {
  sprintf("%d %s", as.integer(n), if (n == 1) noun else plural)
}

# Verbosity: FALSE/TRUE or a level 0, 1, 2, ... (the finite-population
# integrator prints more at higher levels).
check_verbose <- function(x) {
  if (is.logical(x) && length(x) == 1 && !is.na(x)) return(as.integer(x))
  check_count(x, "verbose", lower = 0, upper = 10)
}

# A confidence level, strictly between 0 and 1.
check_level <- function(level) {
  check_number(level, "level", lower = 0, upper = 1, lower_open = TRUE, upper_open = TRUE)
}
