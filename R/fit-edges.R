# A population size at the top of its search range is no estimate: the
# likelihood is still rising, or flat, towards the unbounded population,
# whose limit is the birth-death-sampling model at the same rates. Such a
# fit reports N as not bounded above by the data (Inf in coef() and print),
# with its log-likelihood's distance to that limit.
finite_unbounded <- function(fit) {
  tab <- fit$table
  i <- which(tab$free & tab$base == "N")
  if (length(i) != 1L || any(!is.na(tab$period))) return(fit)
  if (to_eta(tab$value[i], "log") < tab$eta_upper[i] - 1e-4) return(fit)
  s <- fit$model$settings
  v <- stats::setNames(tab$value, tab$name)
  limit <- sum(vapply(fit$trees, function(tr) {
    suppressWarnings(loglik_bds(tr, v[["beta"]], v[["mu"]], v[["psi"]], v[["rho"]],
                                survival = s$survival, root_lineages = s$root_lineages))
  }, 0))
  fit$unbounded <- list(parameter = tab$name[i], at = tab$value[i], limit = limit,
                        difference = limit - fit$loglik)
  fit
}

# The estimates as reported: N not bounded above is Inf.
reported_coefficients <- function(x) {
  co <- x$coefficients
  if (!is.null(x$unbounded)) co[[x$unbounded$parameter]] <- Inf
  co
}

unbounded_note <- function(x) {
  u <- x$unbounded
  if (is.null(u)) return(character(0))
  sprintf(paste("%s not bounded above by the data: at %s = %s, the end of its search range, the",
                "log-likelihood is %s %s its limit as %s grows without bound (the",
                "birth-death-sampling model at the same rates, %s)"),
          u$parameter, u$parameter, format(u$at, digits = 4),
          format(abs(u$difference), digits = 3), if (u$difference >= 0) "below" else "above",
          u$parameter, format(u$limit, digits = 7))
}
