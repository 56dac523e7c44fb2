# The rates of a likelihood call and their table of rate periods, read the
# same way by loglik_bds, loglik_finite and prevalence.

# The rates a call was given: one by one (the arguments `names` of the
# calling function, whose frame is `env`, with rate shifts) or as a table of
# `periods`, never both and never in part. Returns the named rates, all NULL
# when the table is given.
given_rates <- function(env, names, periods) {
  miss <- vapply(names, function(nm) eval(call("missing", as.name(nm)), env), TRUE)
  if (!is.null(periods) && !all(miss)) {
    listed <- paste(paste(names[-length(names)], collapse = ", "), "and", names[length(names)])
    either_or_error(paste("as", listed), "as 'periods'", what = "the rates ")
  }
  if (is.null(periods)) {
    if (any(miss)) {
      stop(sprintf("argument '%s' is missing (or give 'periods')", names[miss][1]),
           call. = FALSE)
    }
    return(mget(names, envir = env))
  }
  structure(vector("list", length(names)), names = names)
}

# The rate periods as one table: columns start, N, beta, mu, psi, one row per
# period, the first starting at the present (age 0).
# Without N (with_N = FALSE) the table has no N column: the closed form's
# periods.
rate_periods <- function(N, beta, mu, psi, shifts, periods, with_N = TRUE) {
  if (!is.null(periods)) {
    if (!is.null(shifts)) {
      either_or_error("as 'shifts'", "as the 'start' column of 'periods'",
                      what = "the rate shifts ")
    }
    if (!(is.data.frame(periods) || is.matrix(periods) && is.numeric(periods))) {
      arg_error("periods", "a data frame or numeric matrix of rate periods",
                show_value(periods))
    }
    cols <- colnames(periods)
    need <- c(if (with_N) "N", "beta", "mu", "psi")
    if (!all(need %in% cols)) {
      arg_error("periods", sprintf("a table with columns %s (and start)",
                                   paste(need, collapse = ", ")),
                paste("columns", paste(cols, collapse = ", ")))
    }
    P <- nrow(periods)
    if (P < 1) arg_error("periods", "a table with at least one rate period", "no rows")
    col <- function(nm) check_number(periods[, nm], paste0("periods$", nm), len = P)
    start <- if ("start" %in% cols) col("start") else if (P == 1) 0 else
      arg_error("periods", "a table with a 'start' column when it has several rows")
    out <- list(arg = "periods$", start = start, N = if (with_N) col("N"), beta = col("beta"),
                mu = col("mu"), psi = col("psi"))
    if (out$start[1] != 0) {
      arg_error("periods$start", "0 in the first row (the period at the present)",
                show_value(out$start[1]))
    }
  } else {
    if (is.null(shifts)) shifts <- numeric(0)
    if (!is.numeric(shifts)) {
      arg_error("shifts", "a numeric vector of shift ages", show_value(shifts))
    }
    P <- length(shifts) + 1L
    vec <- function(x, nm) {
      if (is.numeric(x) && length(x) == 1) x <- rep(x, P)
      if (is.numeric(x) && length(x) != P) {
        arg_error(nm, sprintf("a single number or one number per rate period (%d)", P),
                  paste("length", length(x)))
      }
      check_number(x, nm, len = P)
    }
    if (length(shifts)) check_number(shifts, "shifts", len = NULL, lower = 0, lower_open = TRUE)
    out <- list(arg = "", start = c(0, shifts), N = if (with_N) vec(N, "N"),
                beta = vec(beta, "beta"),
                mu = vec(mu, "mu"), psi = vec(psi, "psi"))
  }
  a <- out$arg
  if (P > 1 && any(diff(out$start) <= 0)) {
    arg_error(if (nzchar(a)) "periods$start" else "shifts",
              "strictly increasing ages of the rate shifts", show_value(out$start[-1]))
  }
  if (with_N) {
    check_number(out$N, paste0(a, "N"), len = P, lower = 1,
                 what = "at least 1 (a population of one host or more)")
  }
  check_number(out$beta, paste0(a, "beta"), len = P, lower = 0, lower_open = TRUE)
  check_number(out$mu, paste0(a, "mu"), len = P, lower = 0)
  check_number(out$psi, paste0(a, "psi"), len = P, lower = 0)
  out
}
