# Where a search starts and when it may stop. On the log scale a rate that
# can be 0 (a removal or sampling rate) has a likelihood that flattens out
# towards 0: a quasi-Newton search that drifts that way stops there with a
# small gradient and reports convergence, even when the likelihood has an
# interior maximum. So the starts of such rates spread over orders of
# magnitude, an estimate next to a bound is compared with searches started
# inside the range next to it, and a search that ran out of iterations goes
# on from where it stopped.

# How far further starts spread around the first on the transformed scale,
# each way: a factor of 4 for a rate bounded away from 0 (beta, N), two
# orders of magnitude for a rate that may reach 0, and 2 on the logit scale.
start_spread <- function(ftab) {
  to_zero <- ftab$transform == "log" & !is.na(closed_lower(ftab)) & ftab$lower == 0
  ifelse(ftab$transform == "logit", 2, ifelse(to_zero, log(100), log(4)))
}

# Fractions of a parameter's scale (see par_scale) at which searches start
# inside the range next to a bound that an estimate lies on.
inside_steps <- c(0.3, 0.03)

# How close to a bound an estimate must be, as a fraction of the scale, for
# the bound to be checked against the inside.
near_bound <- 1e-3

# Searches that stopped at the optimiser's iteration or evaluation limit go
# on from their end, at most this many times, unless the caller set the
# limit.
continue_runs <- 3L

# Whether a run stopped because it ran out of iterations or evaluations
# (nlminb's "iteration limit reached", "function evaluation limit
# reached"; optim's code 1).
at_limit <- function(run) {
  run$convergence != 0 && (run$convergence == 1L || grepl("limit", run$message))
}

# The best run, continued while it ends at the limit of the optimiser's
# iterations. Evaluations are added up.
continue_search <- function(obj, guard_free, best, lower, upper, method, control) {
  own <- c("iter.max", "eval.max", "maxit")
  if (any(own %in% names(control))) return(best)
  for (i in seq_len(continue_runs)) {
    if (!at_limit(best)) break
    obj$calls$n <- 0
    r <- tryCatch(maximise_guarded(obj, guard_free, best$eta, lower, upper, method, control),
                  error = unless_time_limit(function(e) NULL))
    if (is.null(r) || !(r$loglik >= best$loglik)) break
    r$evaluations <- best$evaluations + obj$calls$n
    best <- r
  }
  best
}

# An estimate next to a bound of its range that the likelihood can take
# (a rate of 0, rho of 0 or 1, N at the number of lineages) is only kept
# after searches started inside the range next to the bound, at fractions
# `inside_steps` of the parameter's scale away from it, found nothing
# higher.
check_bounds_inside <- function(obj, guard_free, tab, best, lower, upper, method, control) {
  ft <- free_rows(tab)
  ft$start <- ft$value
  theta <- from_eta(best$eta, ft$transform)
  lo <- closed_lower(ft)
  hi <- closed_upper(ft)
  for (j in seq_along(theta)) {
    for (b in c(lo[j], hi[j])) {
      if (is.na(b)) next
      scale <- par_scale(ft, j, b)
      if (abs(theta[j] - b) > near_bound * scale) next
      inward <- if (b == lo[j]) 1 else -1
      for (s in inside_steps) {
        v <- b + inward * s * scale
        if (!(v > ft$lower[j] && v < ft$upper[j])) next
        e0 <- best$eta
        e0[j] <- min(max(to_eta(v, ft$transform[j]), lower[j]), upper[j])
        obj$calls$n <- 0
        r <- tryCatch(maximise_guarded(obj, guard_free, e0, lower, upper, method, control),
                      error = unless_time_limit(function(e) NULL))
        n <- obj$calls$n
        if (!is.null(r) && is.finite(r$loglik) && r$loglik > best$loglik + 1e-8) {
          r$evaluations <- best$evaluations + n
          best <- continue_search(obj, guard_free, r, lower, upper, method, control)
        } else {
          best$evaluations <- best$evaluations + n
        }
      }
    }
  }
  best
}

# A fit whose best search did not converge is not known to be a maximum:
# the user is told at once, and print() and summary() say it again.
warn_not_converged <- function(best) {
  if (best$convergence == 0) return(invisible(FALSE))
  warning(not_converged_text(best), call. = FALSE)
  invisible(TRUE)
}

not_converged_text <- function(x) {
  sprintf(paste("the optimiser %s (%s): the estimates may be short of the maximum; refit",
                "from them (start = as.list(coef(fit))) or with more 'starts'"),
          if (at_limit(x)) "stopped at its iteration limit" else "did not converge", x$message)
}

# The log-likelihood at the start values, which must be finite: a mistake
# there is the user's and is reported as it is, not turned into -Inf. Where
# the likelihood warned why it is -Inf (tips sampled through psi with psi
# held at 0, lineages at the present with rho at 0), the fault lies in the
# tree or the fixed values, and the error carries that warning's remedy
# rather than asking for other start values.
start_loglik <- function(obj, tab, model) {
  said <- character(0)
  ll0 <- tryCatch(withCallingHandlers(obj$value(tab$value), warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  }), error = unless_time_limit(function(e) {
    stop("the log-likelihood at the start values failed: ", conditionMessage(e), call. = FALSE)
  }))
  if (is.finite(ll0)) {
    for (w in said) warning(w, call. = FALSE)
    return(ll0)
  }
  where <- sprintf("the log-likelihood is %s at the start values (%s%s)", format(ll0),
                   values_text(tab$value, tab$name),
                   if (is.null(model$settings$infected)) "" else
                     sprintf("; infected = %d", model$settings$infected))
  if (length(said)) stop(sprintf("%s: %s", where, said[1]), call. = FALSE)
  stop(sprintf("%s; give other values in 'start'", where), call. = FALSE)
}
