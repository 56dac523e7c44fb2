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
    got <- if (is.character(x)) paste(sprintf("\"%s\"", x), collapse = ", ") else show_value(x)
    arg_error(arg, what, got)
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

# Two ways of giving the same thing, both used: "give <what>either <first> or
# <second>, not both".
either_or_error <- function(first, second, what = "") {
  stop(sprintf("give %seither %s or %s, not both", what, first, second), call. = FALSE)
}

# A further argument that the function cannot take: "unknown argument 'x':
# <why>".
unknown_argument_error <- function(arg, why) {
  stop(sprintf("unknown argument '%s': %s", arg, why), call. = FALSE)
}

# The checks of arguments that several functions share (fits, profiles,
# grids, parallel work, simulations of fits, dates).

check_cores <- function(cores) {
  if (is.null(cores)) return(NULL)
  check_count(cores, "cores", lower = 1, upper = 1024)
}

# The budget, `budget` of confint(), summary() and profile(), is in seconds
# of likelihood evaluations per side of a profile (NULL: profile_budget()).
check_budget <- function(budget) {
  if (is.null(budget)) budget <- profile_budget()
  check_number(budget, "budget", lower = 0, lower_open = TRUE, finite = FALSE)
}

# Shift ages, NA where an age is to be estimated (see fit_at_shifts).
check_shifts <- function(shifts) {
  if (is.null(shifts) || !length(shifts)) return(NULL)
  if (is.logical(shifts) && all(is.na(shifts))) shifts <- as.double(shifts)
  given <- shifts[!is.na(shifts)]
  if (length(given)) {
    given <- check_number(given, "shifts", len = NULL, lower = 0, lower_open = TRUE)
  }
  if (any(diff(given) <= 0)) arg_error("shifts", "strictly increasing ages of the rate shifts",
                                       show_value(shifts))
  shifts[!is.na(shifts)] <- given
  as.double(shifts)
}

# Further arguments go to the likelihood; the parameters themselves go
# through 'start' and 'fixed'.
check_extra <- function(extra, taken, lik) {
  nm <- names(extra)
  if (length(extra) && (is.null(nm) || any(!nzchar(nm)))) {
    stop("further arguments must be named arguments of the likelihood", call. = FALSE)
  }
  unknown <- setdiff(nm, names(formals(get(lik, mode = "function"))))
  if (length(unknown)) {
    unknown_argument_error(unknown[1],
                           sprintf("further arguments must be named arguments of %s", lik))
  }
  clash <- intersect(nm, taken)
  if (length(clash)) {
    arg_error(clash[1], "given through 'start' or 'fixed', not as a further argument")
  }
  extra
}

# The hosts infected at the root hold at least the lineages just below it,
# in every tree.
check_infected <- function(infected, info) {
  infected <- check_count(infected, "infected")
  if (infected < info$below_root) {
    arg_error("infected", sprintf("at least %d, the %s just below the root%s", info$below_root,
                                  if (info$below_root == 1) "lineage" else "lineages",
                                  if (info$trees > 1) " of some tree" else " of the tree"),
              infected)
  }
  infected
}

# Parameters chosen by name, by position (negative positions leave out, as
# for lm) or by a logical vector over the free parameters.
check_which <- function(which, nm, arg = "which") {
  what <- sprintf("names of free parameters of the fit (%s), or their positions",
                  paste(nm, collapse = ", "))
  k <- length(nm)
  if (is.logical(which) && length(which) == k && !anyNA(which)) {
    which <- nm[which]
  } else if (is.numeric(which) && length(which) && !anyNA(which) && all(which == round(which)) &&
             (all(which >= 1 & which <= k) || all(which <= -1 & which >= -k))) {
    which <- nm[which]
  }
  if (!is.character(which) || !length(which) || anyNA(which) || !all(which %in% nm)) {
    arg_error(arg, what, show_value(which))
  }
  unique(which)
}

check_max_hosts <- function(max_hosts, designs) {
  if (is.null(max_hosts)) {
    tips <- sum(vapply(designs, `[[`, 0, "tips"))
    return(as.integer(min(1e7, max(1e5, 1000 * tips))))
  }
  check_count(unlimited(max_hosts), "max_hosts", lower = 1)
}

# Arguments a function does not take, named in the error.
no_extra <- function(dots) {
  if (!length(dots)) return(invisible())
  nm <- names(dots)
  what <- if (is.null(nm) || !nzchar(nm[1])) "an unnamed argument" else sprintf("'%s'", nm[1])
  stop(sprintf("unknown argument %s", what), call. = FALSE)
}

# Dates R can write and read back as text: years 0 to 9999.
check_date_range <- function(x, arg) {
  days <- unclass(x)
  if (anyNA(days)) arg_error(arg, "free of missing values (NA)")
  if (any(!is.finite(days))) {
    arg_error(arg, "finite dates (years 0 to 9999)",
              sprintf("%s days from 1970-01-01", format(days[!is.finite(days)][1])))
  }
  first <- as.numeric(as.Date(c("0000-01-01", "9999-12-31")))
  out <- days < first[1] | days > first[2]
  if (any(out)) {
    arg_error(arg, "dates in the years 0 to 9999", format(x[out][1]))
  }
}

# A fit of fit_bds or fit_finite, for the functions that simulate from it.
check_fit <- function(fit) {
  if (!inherits(fit, "dravolin_fit")) {
    arg_error("fit", "a fit of fit_bds or fit_finite (a \"dravolin_fit\" object)", show_value(fit))
  }
  invisible(fit)
}
