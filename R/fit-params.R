# The parameter table of a fit: one row per model parameter, per rate period
# for those that vary between periods. Each row says how the optimiser sees
# the parameter (log for rates and N, logit for a probability), where it is
# allowed to go, and whether it is free or fixed. The fitters work on this
# table only, so a model with more periods or parameters is a new table, not
# new fitting code.

# Parameters of the models, their transform and their natural range: `lower`
# and `upper` are the values a fixed parameter may take; a free one lies
# strictly inside the transform's domain. `scale` is what nearness to a bound
# is judged against (par_scale): "unit" for a probability, "lower" for a
# size (its lower bound, the lineages), otherwise the largest of the rates
# marked `rate`. `limit` marks the parameter whose growth takes the model to
# a limit it can evaluate directly (the fit's model$limit_at, profile.R).
par_kinds <- list(
  N = list(transform = "log", lower = 1, upper = Inf, scale = "lower", limit = TRUE),
  beta = list(transform = "log", lower = 0, upper = Inf, lower_open = TRUE, rate = TRUE),
  mu = list(transform = "log", lower = 0, upper = Inf, rate = TRUE),
  psi = list(transform = "log", lower = 0, upper = Inf, rate = TRUE),
  rho = list(transform = "logit", lower = 0, upper = 1, scale = "unit"),
  # The epidemiological coordinates (fit-epi.R): a reproduction number and a
  # rate of becoming uninfectious, both positive, and a sampling proportion.
  R0 = list(transform = "log", lower = 0, upper = Inf, lower_open = TRUE),
  delta = list(transform = "log", lower = 0, upper = Inf, lower_open = TRUE),
  s = list(transform = "logit", lower = 0, upper = 1, scale = "unit")
)

# How far the optimiser may go from the start on the transformed scale
# (a factor of about 5e8 either way for a rate); a parameter that ends there
# is reported as at the edge of the search range.
search_reach <- 20

# A named list of parameter values (`start`, `fixed`) from a named list or a
# named numeric vector.
as_par_list <- function(x, arg) {
  if (is.null(x)) return(list())
  if (is.numeric(x)) x <- as.list(x)
  if (!is.list(x)) arg_error(arg, "a named list or named numeric vector of parameter values",
                             show_value(x))
  nm <- names(x)
  if (length(x) && (is.null(nm) || any(!nzchar(nm)))) {
    arg_error(arg, "a named list or named numeric vector of parameter values", "unnamed values")
  }
  if (anyDuplicated(nm)) arg_error(arg, "free of repeated names", nm[duplicated(nm)][1])
  for (n in nm) check_number(x[[n]], paste0(arg, "$", n), len = NULL, finite = TRUE)
  x
}

# bases: the model's parameters in order; by_period: those that may take
# one value per rate period; P: the number of periods; vary: the parameters
# asked to vary between periods; defaults: a list of
#   start: default start values by base, fixed: bases fixed unless named,
#   and their values, lower: per-base overrides of the lower bound.
par_table <- function(bases, by_period, P, vary, start, fixed, defaults, bounds = NULL) {
  start <- as_par_list(start, "start")
  fixed <- as_par_list(fixed, "fixed")
  both <- intersect(names(start), names(fixed))
  if (length(both)) arg_error(both[1], "given either in 'start' or in 'fixed', not both")
  given <- c(start, fixed)
  full_pattern <- sprintf("^(%s)([0-9]+)$", paste(by_period, collapse = "|"))
  if (!is.null(vary) && !is.character(vary)) {
    arg_error("vary", "a character vector of parameter names", show_value(vary))
  }
  bad_vary <- setdiff(vary, by_period)
  if (length(bad_vary) && P > 1L) {
    arg_error("vary", sprintf("names of parameters that can change between rate periods (%s)",
                              paste(by_period, collapse = ", ")), bad_vary[1])
  }
  # A parameter varies between periods when asked to, or when given with one
  # value per period or by its period name (beta2).
  per <- intersect(by_period, unique(c(vary,
    names(given)[names(given) %in% by_period & lengths(given) > 1L],
    sub(full_pattern, "\\1", grep(full_pattern, names(given), value = TRUE)))))
  if (P == 1L) per <- character(0)
  k <- ifelse(bases %in% per, P, 1L)
  rows <- list(base = rep(bases, k))
  rows$period <- ifelse(rows$base %in% per, sequence(k), NA_integer_)
  rows$name <- ifelse(is.na(rows$period), rows$base, paste0(rows$base, rows$period))
  n <- length(rows$base)
  value <- rep(NA_real_, n)
  free <- rep(NA, n)
  assign_values <- function(lst, arg, is_free) {
    for (nm in names(lst)) {
      v <- lst[[nm]]
      if (nm %in% rows$name) {
        i <- match(nm, rows$name)
        if (length(v) != 1L) arg_error(paste0(arg, "$", nm), "a single number",
                                       paste("length", length(v)))
      } else if (nm %in% bases) {
        i <- which(rows$base == nm)
        if (!length(v) %in% c(1L, length(i))) {
          arg_error(paste0(arg, "$", nm), sprintf("a single number or one per rate period (%d)", P),
                    paste("length", length(v)))
        }
      } else {
        arg_error(arg, sprintf("named after parameters of the model (%s)",
                               paste(unique(c(bases, rows$name)), collapse = ", ")), nm)
      }
      if (any(!is.na(free[i]))) {
        arg_error(arg, "naming each parameter once", sprintf("'%s' is given twice", nm))
      }
      value[i] <<- v
      free[i] <<- is_free
    }
  }
  assign_values(fixed, "fixed", FALSE)
  assign_values(start, "start", TRUE)
  for (i in which(is.na(free))) {
    b <- rows$base[i]
    if (b %in% names(defaults$fixed)) {
      value[i] <- defaults$fixed[[b]]
      free[i] <- FALSE
    } else {
      value[i] <- defaults$start[[b]]
      free[i] <- TRUE
    }
  }
  kinds <- par_kinds[rows$base]
  rows$transform <- vapply(kinds, `[[`, "", "transform")
  rows$lower <- vapply(seq_len(n), function(i) {
    b <- rows$base[i]
    if (b %in% names(defaults$lower)) defaults$lower[[b]] else kinds[[i]]$lower
  }, 0)
  rows$upper <- vapply(kinds, `[[`, 0, "upper")
  rows$free <- free
  rows$value <- value
  for (i in seq_len(n)) check_table_value(lapply(rows, `[[`, i), kinds[[i]])
  rows$eta_lower <- rows$eta_upper <- rep(NA_real_, n)
  f <- rows$free
  eta0 <- to_eta(rows$value[f], rows$transform[f])
  rows$eta_lower[f] <- pmax(eta0 - search_reach, to_eta(rows$lower[f], rows$transform[f]))
  rows$eta_upper[f] <- pmin(eta0 + search_reach, to_eta(rows$upper[f], rows$transform[f]))
  rows <- search_ranges(rows, utils::modifyList(as.list(defaults$search), as_bounds(bounds, rows)))
  rows <- rows[c("name", "base", "period", "transform", "lower", "upper", "free", "value",
                 "eta_lower", "eta_upper")]
  structure(rows, class = "data.frame", row.names = seq_len(n))
}

# Search ranges on the natural scale, by base or full parameter name; they
# narrow the default range and must contain the start.
as_bounds <- function(bounds, rows) {
  if (is.null(bounds)) return(list())
  unnamed <- length(bounds) && (is.null(names(bounds)) || any(!nzchar(names(bounds))))
  if (!is.list(bounds) || unnamed) {
    arg_error("bounds", "a named list of search ranges c(lower, upper)", show_value(bounds))
  }
  for (nm in names(bounds)) {
    if (!nm %in% c(rows$base, rows$name)) {
      arg_error("bounds", sprintf("named after parameters of the model (%s)",
                                  paste(unique(c(rows$base, rows$name)), collapse = ", ")), nm)
    }
    b <- check_number(bounds[[nm]], paste0("bounds$", nm), len = 2L, finite = FALSE)
    if (b[1] >= b[2]) arg_error(paste0("bounds$", nm),
                                "a range c(lower, upper) with lower < upper", show_value(b))
  }
  bounds
}

search_ranges <- function(rows, ranges) {
  for (nm in names(ranges)) {
    i <- which((rows$base == nm | rows$name == nm) & rows$free)
    r <- ranges[[nm]]
    for (j in i) {
      lo <- max(rows$eta_lower[j], to_eta(max(r[1], rows$lower[j]), rows$transform[j]))
      hi <- min(rows$eta_upper[j], to_eta(min(r[2], rows$upper[j]), rows$transform[j]))
      v <- rows$value[j]
      if (!(v > from_eta(lo, rows$transform[j]) && v < from_eta(hi, rows$transform[j]))) {
        arg_error(paste0("start$", rows$name[j]),
                  sprintf("inside its search range (%s, %s)",
                          format(from_eta(lo, rows$transform[j])),
                          format(from_eta(hi, rows$transform[j]))), format(v))
      }
      rows$eta_lower[j] <- lo
      rows$eta_upper[j] <- hi
    }
  }
  rows
}

# A fixed value must be one the likelihood takes; a start value must lie
# strictly inside the range, where the transform is finite.
check_table_value <- function(row, kind) {
  v <- row$value
  if (row$free) {
    arg <- paste0("start$", row$name)
    ok <- v > row$lower && v < row$upper
    if (!ok) {
      arg_error(arg, sprintf(paste("%s (it is estimated on the %s scale;",
                                   "to hold it at a bound, put it in 'fixed')"),
                             range_text(row$lower, row$upper, TRUE, TRUE), row$transform),
                format(v))
    }
  } else {
    arg <- paste0("fixed$", row$name)
    lo_open <- isTRUE(kind$lower_open)
    ok <- (if (lo_open) v > row$lower else v >= row$lower) && v <= row$upper
    if (!ok) arg_error(arg, range_text(row$lower, row$upper, lo_open, FALSE), format(v))
  }
}

range_text <- function(lower, upper, lower_open, upper_open) {
  lo <- sprintf("%s %s", if (lower_open) ">" else ">=", format(lower))
  if (is.finite(upper)) {
    paste("a number", lo, "and", sprintf("%s %s", if (upper_open) "<" else "<=", format(upper)))
  } else {
    paste("a number", lo)
  }
}

to_eta <- function(theta, transform) {
  logit <- rep_len(transform == "logit", length(theta))
  out <- log(theta)
  out[logit] <- stats::qlogis(theta[logit])
  out
}

from_eta <- function(eta, transform) {
  logit <- rep_len(transform == "logit", length(eta))
  out <- exp(eta)
  out[logit] <- stats::plogis(eta[logit])
  out
}

# d theta / d eta, for the delta method.
eta_slope <- function(theta, transform) {
  logit <- rep_len(transform == "logit", length(theta))
  out <- theta
  out[logit] <- theta[logit] * (1 - theta[logit])
  out
}

# The bounds of free parameter rows that the likelihood can take (a removal
# or sampling rate of 0, rho of 0 or 1, N equal to the number of lineages),
# NA where the bound is open or infinite; on the transformed scale the
# optimiser can only creep towards them.
closed_lower <- function(tab) {
  open <- vapply(par_kinds[tab$base], function(s) isTRUE(s$lower_open), TRUE)
  ifelse(open, NA_real_, tab$lower)
}
closed_upper <- function(tab) ifelse(is.finite(tab$upper), tab$upper, NA_real_)

# The size of a parameter against which nearness to a bound is judged: the
# largest rate of the model for a rate (a removal rate far below the
# transmission rate acts as 0), the width of [0, 1] for a probability, the
# number of lineages for N; never less than the distance of its start from
# the bound.
par_scale <- function(tab, i, bound) {
  scale <- par_kinds[[tab$base[i]]]$scale
  rates <- vapply(par_kinds[tab$base], function(k) isTRUE(k$rate), TRUE)
  s <- if (identical(scale, "unit")) 1 else if (identical(scale, "lower")) tab$lower[i] else
    max(tab$value[rates])
  start <- if (is.null(tab$start)) tab$value[i] else tab$start[i]
  max(s, abs(start - bound), .Machine$double.xmin)
}

# For each row of `tab` (free rows), the closed bound that theta lies next
# to, NA where it lies next to none.
bound_next_to <- function(tab, theta) {
  out <- rep(NA_real_, length(theta))
  lo <- closed_lower(tab)
  hi <- closed_upper(tab)
  for (i in seq_along(theta)) {
    for (b in c(lo[i], hi[i])) {
      if (!is.na(b) && abs(theta[i] - b) <= 1e-6 * par_scale(tab, i, b)) {
        out[i] <- b
        break
      }
    }
  }
  out
}

# The free rows of a parameter table as a list of its columns: what the
# fitter's helpers read from them, without the cost of subsetting a data
# frame (that of several closed-form evaluations).
free_rows <- function(tab) lapply(unclass(tab), `[`, tab$free)

# The values of a table as the likelihood takes them: one entry per base,
# a single number or one per rate period.
base_values <- function(tab, value = tab$value) {
  out <- lapply(split(value, factor(tab$base, levels = unique(tab$base))), unname)
  out
}
