# The log-likelihood of a fit as the optimiser sees it: a function of the
# free parameters on the transformed scale, summed over the trees, -Inf for
# values the likelihood cannot take (its argument checks stop with an error
# there, which must not stop the optimiser), and a count of evaluations.

make_objective <- function(model, trees, tab) {
  idx <- split(seq_len(nrow(tab)), factor(tab$base, levels = unique(tab$base)))
  one_each <- all(lengths(idx) == 1L)
  bases <- names(idx)
  free <- which(tab$free)
  transform <- tab$transform[free]
  logit <- transform == "logit"
  any_logit <- any(logit)
  calls <- new.env(parent = emptyenv())
  calls$n <- 0
  # One value per parameter, in the model's order, goes to the model's
  # plain call where it has one (the common case, and the cheapest).
  lik_v <- if (one_each) model$lik_v
  value_loglik <- function(value) {
    if (!is.null(lik_v)) {
      s <- 0
      for (tr in trees) {
        s <- s + lik_v(tr, value)
        if (is.na(s) || s == -Inf) return(-Inf)
      }
      return(s)
    }
    p <- lapply(idx, function(i) value[i])
    s <- 0
    for (tr in trees) {
      s <- s + model$lik(tr, p)
      if (is.na(s) || s == -Inf) return(-Inf)
    }
    s
  }
  # A warning of the likelihood explains a -Inf to a user who called it;
  # inside the optimiser it would only repeat, so the start values are
  # checked (with warnings shown) before the search.
  muffle <- function(w) invokeRestart("muffleWarning")
  fail <- unless_time_limit(function(e) -Inf)
  # The log-likelihood at eta, the free parameters on the transformed scale
  # (the fixed ones from the table), without a guard: for a model whose
  # likelihood takes every value inside the search box (see
  # maximise_guarded). It runs once per evaluation, so each form is written
  # out for its case.
  prepared <- !is.null(model$prepare)
  eta_bare <- if (prepared) {
    # A prepared likelihood (the trees checked once, see bds_prepared)
    # neither stops with an error nor warns, so it needs no guard, and the
    # search pays little beyond the likelihood.
    lik <- model$prepare(trees, tab)
    function(eta) {
      calls$n <- calls$n + 1
      out <- lik(if (any_logit) from_eta(eta, transform) else exp(eta))
      if (is.na(out)) -Inf else out
    }
  } else if (length(trees) == 1L && !is.null(lik_v)) {
    # One tree with a plain call: one layer less.
    tree1 <- trees[[1L]]
    value0 <- tab$value
    function(eta) {
      calls$n <- calls$n + 1
      base <- value0
      base[free] <- if (any_logit) from_eta(eta, transform) else exp(eta)
      out <- lik_v(tree1, base)
      if (is.na(out)) -Inf else out
    }
  } else {
    function(eta) {
      calls$n <- calls$n + 1
      base <- tab$value
      theta <- exp(eta)
      if (any_logit) theta[logit] <- stats::plogis(eta[logit])
      base[free] <- theta
      out <- value_loglik(base)
      if (is.na(out)) -Inf else out
    }
  }
  eta_loglik <- if (prepared) eta_bare else function(eta) {
    tryCatch(withCallingHandlers(eta_bare(eta), warning = muffle), error = fail)
  }
  list(eta = eta_loglik, bare = eta_bare, value = value_loglik, calls = calls, free = free,
       transform = transform, muffle = muffle)
}

# The guard of every evaluation costs about a tenth of a closed-form
# likelihood. Where the model says its likelihood takes every value inside
# the box, the search runs without it, warnings muffled once around it; an
# error all the same runs the search again from its start with the guard,
# which gives the same path wherever the first run did not fail.
maximise_guarded <- function(obj, guard_free, eta0, lower, upper, method, control) {
  if (guard_free) {
    r <- tryCatch(withCallingHandlers(maximise(obj$bare, eta0, lower, upper, method, control),
                                      warning = obj$muffle),
                  error = unless_time_limit(function(e) NULL))
    if (!is.null(r)) return(r)
  }
  maximise(obj$eta, eta0, lower, upper, method, control)
}

# pmax(x, lower) and pmin(x, upper) for vectors of one length, at a tenth of
# their cost (about that of a closed-form evaluation).
at_least <- function(x, lower) {
  i <- which(x < lower)
  x[i] <- lower[i]
  x
}
at_most <- function(x, upper) {
  i <- which(x > upper)
  x[i] <- upper[i]
  x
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
  g <- numeric(length(eta))
  f0 <- NULL
  for (i in seq_along(eta)) {
    e <- eta
    up <- e[i] <- min(eta[i] + h, upper[i])
    fu <- f(e)
    dn <- e[i] <- max(eta[i] - h, lower[i])
    fd <- f(e)
    if (is.finite(fu) && is.finite(fd)) {
      g[i] <- (fu - fd) / (up - dn)
      next
    }
    if (is.null(f0)) f0 <- f(eta)
    g[i] <- if (is.finite(fu)) (fu - f0) / (up - eta[i]) else
      if (is.finite(fd)) (f0 - fd) / (eta[i] - dn) else 0
  }
  g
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

# Newton steps with the finite-difference curvature from where the optimiser
# stopped. A quasi-Newton search can stop short on a ridge that is nearly
# flat on the log scale (a removal rate much smaller than the transmission
# rate): its secant curvature there predicts too small a gain. The curvature
# of the last point is returned for the covariance.
newton_polish <- function(f, eta, value, lower, upper, steps = 3L) {
  if (!length(eta)) return(list(eta = eta, loglik = value, H = matrix(0, 0, 0)))
  H <- hessian_at(f, eta)
  for (it in seq_len(steps)) {
    if (any(!is.finite(H))) break
    g <- gradient_at(f, eta, lower, upper)
    e <- eigen(H, symmetric = TRUE, only.values = TRUE)$values
    if (any(!is.finite(g)) || max(e) >= 0) break
    # Negative eigenvalues can still leave H singular to working precision.
    step <- tryCatch(-solve(H, g), error = unless_time_limit(function(e) NULL))
    if (is.null(step)) break
    moved <- FALSE
    for (half in 0:4) {
      cand <- at_most(at_least(eta + step / 2^half, lower), upper)
      v <- f(cand)
      if (is.finite(v) && v > value) {
        moved <- value < v - 1e-12
        eta <- cand
        value <- v
        break
      }
    }
    if (!moved) break
    H <- hessian_at(f, eta)
  }
  list(eta = eta, loglik = value, H = H)
}
