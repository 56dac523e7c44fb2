# The epidemiological coordinates of the rates: the reproduction number
# R0 = beta / (mu + psi), the rate of becoming uninfectious delta = mu + psi
# (1 / delta is the infectious period) and the sampling proportion
# s = psi / (mu + psi); rho and N are the same in both sets. A fit in these
# coordinates has its own parameter table (bases R0, delta, s), and its
# likelihood maps the table's values to rates before each evaluation, so
# that starts, `fixed`, bounds and profiles are all in R0, delta and s.
# Per rate period, an R0 per period is the effective reproduction number
# through time.

# The rates each epidemiological coordinate takes the place of, in order.
epi_of_rates <- c(beta = "R0", mu = "delta", psi = "s")

# The parameters of a model in either set: bases in the model's order and
# those that may change between rate periods.
model_bases <- function(bases, by_period, parameters) {
  if (parameters == "rates") return(list(bases = bases, by_period = by_period))
  swap <- function(x) ifelse(x %in% names(epi_of_rates), epi_of_rates[x], x)
  list(bases = unname(swap(bases)), by_period = unname(swap(by_period)))
}

# Rates from the epidemiological coordinates, element by element.
rates_from_epi <- function(R0, delta, s) {
  list(beta = R0 * delta, mu = delta * (1 - s), psi = delta * s)
}

# Epidemiological coordinates from rates, element by element; with
# mu + psi = 0 they are undefined (NaN).
epi_from_rates <- function(beta, mu, psi) {
  delta <- mu + psi
  list(R0 = beta / delta, delta = delta, s = psi / delta)
}

# Start values and defaults in the fit's coordinates: the rate defaults
# moved to R0, delta and s.
epi_defaults <- function(defaults, parameters) {
  if (parameters == "rates") return(defaults)
  st <- defaults$start
  defaults$start <- c(st[setdiff(names(st), names(epi_of_rates))],
                      epi_from_rates(st$beta, st$mu, st$psi))
  defaults
}

# The rates of parameters given by base (a list as the likelihood takes it,
# each entry one value or one per period), R0, delta and s replaced by
# beta, mu and psi.
epi_list_to_rates <- function(p) {
  r <- rates_from_epi(p$R0, p$delta, p$s)
  c(p[setdiff(names(p), epi_of_rates)], r)
}

# A model of rates made a model in the epidemiological coordinates: its
# likelihood takes R0, delta and s and calls the rates' one. `bases` are
# the model's bases in the epidemiological set, in order (R0, delta and s
# stand where beta, mu and psi stood); P is the number of rate periods.
epi_model <- function(model, bases, P) {
  lik <- model$lik
  model$lik <- function(tree, p) lik(tree, epi_list_to_rates(p))
  if (!is.null(model$lik_v)) {
    lik_v <- model$lik_v
    i <- match("R0", bases)
    model$lik_v <- function(tree, v) {
      r <- rates_from_epi(v[[i]], v[[i + 1L]], v[[i + 2L]])
      v[i:(i + 2L)] <- c(r$beta, r$mu, r$psi)
      lik_v(tree, v)
    }
  }
  if (!is.null(model$prepare)) {
    prepare <- model$prepare
    model$prepare <- function(trees, tab) {
      map <- epi_rates_map(tab, P)
      lik <- prepare(trees, map$rates)
      function(theta) lik(map$fun(theta))
    }
  }
  model
}

# For a prepared likelihood over rates: a rates table of the same periods
# (every rate per period, all rows free) and the function that takes the
# free values of the epidemiological table `tab` to the values of its rows.
epi_rates_map <- function(tab, P) {
  per <- if (P > 1L) seq_len(P) else NA_integer_
  rows_of <- function(b) {
    vapply(seq_along(per), function(p) {
      i <- which(tab$base == b & (is.na(tab$period) | tab$period %in% per[p]))
      i[1]
    }, 0L)
  }
  iR <- rows_of("R0")
  iD <- rows_of("delta")
  iS <- rows_of("s")
  rest <- which(!tab$base %in% epi_of_rates)
  n <- length(per)
  rates <- list(base = c(rep(c("beta", "mu", "psi"), each = n), tab$base[rest]),
                period = c(rep(per, 3L), tab$period[rest]))
  rates$free <- rep(TRUE, length(rates$base))
  value <- tab$value
  free <- tab$free
  fun <- function(theta) {
    value[free] <- theta
    r <- rates_from_epi(value[iR], value[iD], value[iS])
    c(r$beta, r$mu, r$psi, value[rest])
  }
  rates$value <- fun(tab$value[tab$free])
  list(rates = rates, fun = fun)
}

# Parameters that only combinations of are identifiable, in R0, delta and
# s (see bds_ridges): without sampling at the present and with survival
# conditioning, beta - mu - psi = delta (R0 - 1) and beta psi = R0 delta^2 s;
# without serial sampling (s = 0), beta rho and beta - mu = delta (R0 - 1).
epi_ridges <- function(tab, survival) {
  if (!survival || any(!is.na(tab$period))) return(list())
  free <- tab$name[tab$free]
  val <- stats::setNames(tab$value, tab$name)
  out <- list()
  if (val[["rho"]] == 0 && !"rho" %in% free && all(c("R0", "delta", "s") %in% free)) {
    out[[1]] <- list(pars = c("R0", "delta", "s"),
                     why = "without sampling at the present and with survival conditioning",
                     combos = list("delta * (R0 - 1)" = quote(delta * (R0 - 1)),
                                   "R0 * delta^2 * s" = quote(R0 * delta^2 * s)))
  }
  if (val[["s"]] == 0 && !"s" %in% free && all(c("R0", "delta", "rho") %in% free)) {
    out[[length(out) + 1L]] <- list(pars = c("R0", "delta", "rho"),
                                    why = "without serial sampling and with survival conditioning",
                                    combos = list("R0 * delta * rho" = quote(R0 * delta * rho),
                                                  "delta * (R0 - 1)" = quote(delta * (R0 - 1))))
  }
  out
}

# The coordinates a fit was made in.
fit_parameters <- function(fit) {
  if (is.null(fit$model$parameters)) "rates" else fit$model$parameters
}

# The values of a fit's table in the other set of coordinates, named as a
# table in that set would name them (a name per period where an input of
# the value changes between periods), and whether each depends on a free
# parameter of the fit. `value` replaces the table's values.
convert_table <- function(tab, to, value = tab$value) {
  P <- max(1L, tab$period, na.rm = TRUE)
  at <- function(b, p) {
    i <- which(tab$base == b & (is.na(tab$period) | tab$period == p))
    i[1]
  }
  inputs <- if (to == "epi") c("beta", "mu", "psi") else unname(epi_of_rates)
  outputs <- if (to == "epi") unname(epi_of_rates) else names(epi_of_rates)
  # Which inputs each output is made of.
  made_of <- if (to == "epi") list(R0 = inputs, delta = c("mu", "psi"), s = c("mu", "psi")) else
    list(beta = c("R0", "delta"), mu = c("delta", "s"), psi = c("delta", "s"))
  rows <- vapply(inputs, function(b) vapply(seq_len(P), function(p) at(b, p), 0L),
                 integer(P))
  rows <- matrix(rows, P, dimnames = list(NULL, inputs))
  v <- matrix(value[rows], P, dimnames = list(NULL, inputs))
  out <- if (to == "epi") epi_from_rates(v[, 1], v[, 2], v[, 3]) else
    rates_from_epi(v[, 1], v[, 2], v[, 3])
  per <- vapply(inputs, function(b) any(!is.na(tab$period[tab$base == b])), TRUE)
  vals <- numeric(0)
  free <- logical(0)
  bases <- character(0)
  periodic <- logical(0)
  for (o in outputs) {
    by_p <- any(per[made_of[[o]]])
    ps <- if (by_p) seq_len(P) else 1L
    nm <- if (by_p) paste0(o, ps) else o
    vals <- c(vals, stats::setNames(out[[o]][ps], nm))
    bases <- c(bases, rep(o, length(ps)))
    periodic <- c(periodic, rep(by_p, length(ps)))
    free <- c(free, vapply(ps, function(p) any(tab$free[rows[p, made_of[[o]]]]), TRUE))
  }
  rest <- !tab$base %in% inputs
  c_vals <- c(stats::setNames(value[rest], tab$name[rest]), vals)
  c_free <- c(tab$free[rest], free)
  list(value = c_vals, free = stats::setNames(c_free, names(c_vals)),
       base = c(tab$base[rest], bases), periodic = c(!is.na(tab$period[rest]), periodic))
}

# The requested coordinates of a fit, checked; NULL means the fit's own.
check_parameters <- function(parameters, fit) {
  if (is.null(parameters)) return(fit_parameters(fit))
  check_choice(parameters, "parameters", c("rates", "epi"))
}

# The estimates of a fit in the other coordinates (those that depend on a
# free parameter) and their covariance by the delta method, the Jacobian
# taken by central differences on the natural scale.
converted_estimates <- function(fit, to) {
  tab <- fit$table
  cv <- convert_table(tab, to)
  keep <- cv$free
  est <- cv$value[keep]
  f <- which(tab$free)
  J <- matrix(0, length(est), length(f), dimnames = list(names(est), tab$name[f]))
  for (k in seq_along(f)) {
    h <- 1e-6 * max(abs(tab$value[f[k]]), 1e-8)
    up <- dn <- tab$value
    up[f[k]] <- up[f[k]] + h
    dn[f[k]] <- dn[f[k]] - h
    J[, k] <- (convert_table(tab, to, up)$value[keep] - convert_table(tab, to, dn)$value[keep]) /
      (2 * h)
  }
  V <- J %*% fit$vcov %*% t(J)
  list(estimates = est, vcov = V, fixed = cv$value[!cv$free], base = cv$base[keep])
}

# The fit made again in the other coordinates from its estimates, for
# profile intervals there; NULL when the fit's fixed values do not fix
# parameters of the other set (mu fixed at 0.5 fixes no one of R0, delta
# and s) and so its constraints cannot be written in that set.
refit_in <- function(fit, to) {
  cv <- convert_table(fit$table, to)
  if (sum(cv$free) != fit$df - length(fit$shift_ages)) return(NULL)
  s <- fit$model$settings
  vary <- unique(cv$base[cv$periodic])
  fitter <- if (fit$model$name == "bds") fit_bds else fit_finite
  fixed <- as.list(cv$value[!cv$free])
  # An estimate at the end of its range (mu = 0 makes s = 1) cannot start a
  # search, which works inside the range: it starts next to it.
  kinds <- par_kinds[cv$base[cv$free]]
  start <- Map(function(v, k) {
    if (k$transform == "logit") min(max(v, 1e-6), 1 - 1e-6) else max(v, 1e-8 * max(cv$value))
  }, cv$value[cv$free], kinds)
  # The fit from the default starts is the one a user would make in those
  # coordinates (its search ranges too); from the estimates only if that
  # one falls short of the fit's maximum.
  refit <- function(start) {
    args <- c(list(fit$trees, start = start, fixed = fixed, vary = vary, optimizer = fit$method,
                   control = fit$control, parameters = to), s)
    tryCatch(suppressWarnings(do.call(fitter, args)), error = unless_time_limit(function(e) NULL))
  }
  short <- function(re) is.null(re) || re$loglik < fit$loglik - 1e-6 * max(1, abs(fit$loglik))
  re <- refit(NULL)
  if (short(re)) re <- refit(start)
  if (short(re)) NULL else re
}

# Intervals in the other coordinates: profile intervals of the fit made
# again there, or Wald intervals from the delta method (on the log scale
# for rates and R0, the logit scale for s) where it cannot be, with a
# warning that says so.
converted_confint <- function(fit, to, parm, level, method) {
  if (method == "profile") {
    re <- refit_in(fit, to)
    if (!is.null(re)) {
      nm <- names(re$coefficients)
      parm <- if (is.null(parm)) nm else check_which(parm, nm, "parm")
      return(stats::confint(re, parm = parm, level = level, method = "profile"))
    }
  }
  ce <- converted_estimates(fit, to)
  nm <- names(ce$estimates)
  parm <- if (is.null(parm)) nm else check_which(parm, nm, "parm")
  if (method == "profile") {
    warning(sprintf(paste("the fit's fixed values do not fix parameters among %s, so it has no",
                          "profile in them: Wald intervals (delta method) are given"),
                    paste(nm[ce$base %in% c(names(epi_of_rates), epi_of_rates)],
                          collapse = ", ")), call. = FALSE)
  }
  tr <- vapply(par_kinds[ce$base[match(parm, nm)]], `[[`, "", "transform")
  th <- ce$estimates[parm]
  se <- sqrt(pmax(diag(ce$vcov)[parm], 0)) / eta_slope(th, tr)
  z <- stats::qnorm(1 - (1 - level) / 2)
  a <- (1 - level) / 2
  ci <- cbind(from_eta(to_eta(th, tr) - z * se, tr), from_eta(to_eta(th, tr) + z * se, tr))
  dimnames(ci) <- list(parm, sprintf("%s %%", format(100 * c(a, 1 - a), trim = TRUE, digits = 3)))
  ci
}
