# Wald intervals: on the transformed scale (log for rates and N, logit for
# rho), where the estimates are closer to normal and the interval stays
# within the parameter's range, and never beyond the values the parameter
# may take (N holds at least the lineages of the tree). The curvature gives
# no interval for an estimate on a bound of its range, where the maximum is
# not a stationary point, nor along a direction the tree does not
# determine: the interval of an estimate on a bound is one-sided, from the
# bound with its other end not given, and each such case is named in a
# warning.
wald_intervals <- function(object, parm, ci, level, warn = TRUE) {
  ft <- object$table[object$table$free, ]
  j <- match(parm, ft$name)
  tr <- ft$transform[j]
  eta_hat <- to_eta(ft$value[j], tr)
  se <- sqrt(diag(object$vcov_eta))[parm]
  z <- stats::qnorm(1 - (1 - level) / 2)
  ci[, 1] <- pmax(from_eta(eta_hat - z * se, tr), ft$lower[j])
  ci[, 2] <- pmin(from_eta(eta_hat + z * se, tr), ft$upper[j])
  on_bound <- ft$value[j] <= ft$lower[j] | ft$value[j] >= ft$upper[j]
  converged <- object$convergence == 0 && !isTRUE(object$not_maximum)
  why <- character(0)
  for (w in which(on_bound)) {
    at_lower <- ft$value[j[w]] <= ft$lower[j[w]]
    ci[w, ] <- if (at_lower) c(ft$lower[j[w]], NA) else c(NA, ft$upper[j[w]])
    why <- c(why, sprintf(paste("%s is estimated at %s, the end of its range: its Wald interval is",
                                "one-sided, from %s, and the curvature does not give its %s end"),
                          parm[w], format(ft$value[j[w]]), format(ft$value[j[w]]),
                          if (at_lower) "upper" else "lower"))
  }
  for (w in which(!on_bound & !is.finite(se))) {
    reason <- if (!converged) {
      "the fit is not a converged maximum"
    } else if (parm[w] %in% object$at_edge) {
      "it is at the edge of the search range"
    } else {
      "the tree does not separate it from other parameters"
    }
    why <- c(why, sprintf("%s has no standard error (%s): no Wald interval", parm[w], reason))
  }
  if (length(why) && warn) {
    warning(paste(c(why, "use method = \"profile\" for likelihood-ratio intervals"),
                  collapse = "; "), call. = FALSE)
  }
  attr(ci, "refused") <- if (length(why)) why
  ci
}

# An interval matrix to fill, one row per parameter, columns named after
# the tail probabilities as in stats::confint.
ci_matrix <- function(parm, level) {
  a <- (1 - level) / 2
  matrix(NA_real_, length(parm), 2L,
         dimnames = list(parm, sprintf("%s %%", format(100 * c(a, 1 - a), trim = TRUE,
                                                      digits = 3))))
}
