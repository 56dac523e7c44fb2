# The log-likelihood of a fit as the optimiser sees it: a function of the
# free parameters on the transformed scale, summed over the trees, -Inf for
# values the likelihood cannot take (its argument checks stop with an error
# there, which must not stop the optimiser), and a count of evaluations.

make_objective <- function(model, trees, tab) {
  idx <- split(seq_len(nrow(tab)), factor(tab$base, levels = unique(tab$base)))
  free <- which(tab$free)
  transform <- tab$transform[free]
  calls <- new.env(parent = emptyenv())
  calls$n <- 0
  value_loglik <- function(value) {
    p <- lapply(idx, function(i) value[i])
    s <- 0
    for (tr in trees) {
      s <- s + model$lik(tr, p)
      if (is.na(s) || s == -Inf) return(-Inf)
    }
    s
  }
  # eta: the free parameters on the transformed scale; base: the full value
  # vector whose fixed entries are used.
  eta_loglik <- function(eta, base = tab$value) {
    calls$n <- calls$n + 1
    base[free] <- from_eta(eta, transform)
    # A warning of the likelihood explains a -Inf to a user who called it;
    # inside the optimiser it would only repeat, so the start values are
    # checked (with warnings shown) before the search.
    out <- tryCatch(suppressWarnings(value_loglik(base)), error = function(e) -Inf)
    if (is.na(out)) -Inf else out
  }
  list(eta = eta_loglik, value = value_loglik, calls = calls, free = free,
       transform = transform)
}

# Maximises f(eta) within the box [lower, upper] from eta0.
maximise <- function(f, eta0, lower, upper, method, control) {
  k <- length(eta0)
  if (method == "nlminb") {
    r <- stats::nlminb(eta0, function(e) -f(e), function(e) -gradient_at(f, e, lower, upper),
                       lower = lower, upper = upper, control = control)
    return(list(eta = r$par, loglik = -r$objective, convergence = r$convergence,
                message = r$message, iterations = r$iterations))
  }
  if (k == 1L) {
    # Nelder-Mead is unreliable in one dimension; the box is finite.
    r <- stats::optimize(f, c(lower, upper), maximum = TRUE,
                         tol = if (is.null(control$reltol)) 1e-10 else control$reltol)
    return(list(eta = r$maximum, loglik = r$objective, convergence = 0L,
                message = "golden-section search in the search range", iterations = NA_integer_))
  }
  inside <- function(e) if (any(e < lower | e > upper)) -Inf else f(e)
  r <- stats::optim(eta0, inside, method = "Nelder-Mead",
                    control = utils::modifyList(list(fnscale = -1, maxit = 2000, reltol = 1e-12),
                                                control, keep.null = TRUE))
  list(eta = r$par, loglik = f(r$par), convergence = r$convergence,
       message = if (is.null(r$message)) "Nelder-Mead" else r$message,
       iterations = r$counts[["function"]])
}

# First derivatives of f at eta by central differences, one-sided at the
# edge of the box or where one side cannot be evaluated. Central differences
# let the optimiser converge to well within the statistical error; the
# optimiser's own forward differences stop short of it.
gradient_at <- function(f, eta, lower, upper, h = 1e-5) {
  f0 <- NULL
  vapply(seq_along(eta), function(i) {
    up <- dn <- eta
    up[i] <- min(eta[i] + h, upper[i])
    dn[i] <- max(eta[i] - h, lower[i])
    fu <- f(up)
    fd <- f(dn)
    if (!is.finite(fu) || !is.finite(fd)) {
      if (is.null(f0)) f0 <<- f(eta)
      if (is.finite(fu)) return((fu - f0) / (up[i] - eta[i]))
      if (is.finite(fd)) return((f0 - fd) / (eta[i] - dn[i]))
      return(0)
    }
    (fu - fd) / (up[i] - dn[i])
  }, 0)
}

# Second derivatives of f at eta by central differences on the transformed
# scale. The step is large against rounding (the finite-population
# likelihood carries a relative error well above the unit roundoff) and
# small against the curvature of a log-likelihood on a log scale.
hessian_at <- function(f, eta, h = 1e-3) {
  k <- length(eta)
  H <- matrix(NA_real_, k, k)
  if (k == 0L) return(H)
  f0 <- f(eta)
  e <- diag(h, k)
  up <- vapply(seq_len(k), function(i) f(eta + e[, i]), 0)
  dn <- vapply(seq_len(k), function(i) f(eta - e[, i]), 0)
  diag(H) <- (up - 2 * f0 + dn) / h^2
  for (i in seq_len(k - 1L)) {
    for (j in (i + 1L):k) {
      v <- f(eta + e[, i] + e[, j]) - f(eta + e[, i] - e[, j]) -
        f(eta - e[, i] + e[, j]) + f(eta - e[, i] - e[, j])
      H[i, j] <- H[j, i] <- v / (4 * h^2)
    }
  }
  H
}
