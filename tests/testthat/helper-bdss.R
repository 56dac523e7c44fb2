# Reference for the birth-death-sampling likelihood, computed without the
# closed form: the backward equations of the model,
#   p0' = mu - (beta + mu + psi) p0 + beta p0^2,   p0(0) = 1 - rho,
#   g'  = (-(beta + mu + psi) + 2 beta p0) g,      g(0)  = 1,
# integrated from the present with a classical Runge-Kutta scheme. p0(t) is
# the probability that a lineage alive at age t leaves no sampled descendant,
# g(t) the density of a lineage from age t to the present. A tip sampled at
# age y contributes psi / g(y), a branching at age x contributes 2 beta g(x),
# the origin g(x) (the first branching factor of the closed form cancels its
# leading -log(2 beta)), every lineage sampled at the present rho.
bdss_ode <- function(beta, mu, psi, rho, ages, h = 1e-4) {
  rhs <- function(y) {
    c(mu - (beta + mu + psi) * y[1] + beta * y[1]^2,
      (-(beta + mu + psi) + 2 * beta * y[1]) * y[2])
  }
  ages <- sort(unique(ages))
  out <- matrix(NA_real_, length(ages), 2)
  y <- c(1 - rho, 1)
  t <- 0
  for (i in seq_along(ages)) {
    steps <- ceiling((ages[i] - t) / h)
    if (steps > 0) {
      dt <- (ages[i] - t) / steps
      for (s in seq_len(steps)) {
        k1 <- rhs(y); k2 <- rhs(y + dt / 2 * k1)
        k3 <- rhs(y + dt / 2 * k2); k4 <- rhs(y + dt * k3)
        y <- y + dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
      }
    }
    t <- ages[i]
    out[i, ] <- y
  }
  list(ages = ages, p0 = out[, 1], g = out[, 2])
}

# Log-likelihood of a tree given by sampled-tip ages, branching ages and the
# origin age, with `present` lineages sampled at age 0.
bdss_ode_loglik <- function(beta, mu, psi, rho, tips, branchings, origin,
                            present = 0, survival = FALSE) {
  sol <- bdss_ode(beta, mu, psi, rho, c(tips, branchings, origin))
  g <- function(a) sol$g[match(a, sol$ages)]
  ll <- sum(log(psi / g(tips))) + sum(log(2 * beta * g(branchings))) +
    log(g(origin)) + if (present > 0) present * log(rho) else 0
  if (survival) ll <- ll - log(1 - sol$p0[match(origin, sol$ages)])
  ll
}

inf_eval <- function(pars, times, ttypes, flags) {
  .Call("infTreeEval", pars, times, ttypes, flags, PACKAGE = "dravolin")
}

# The same backward equations carried in log space for rates and ages where
# g leaves the double range: p0 and log g by classical Runge-Kutta with steps
# of hr / (beta + mu + psi); once a step leaves p0 unchanged (in double
# precision), p0 sits at its fixed point and log g grows linearly from there, so the rest of the way is
# taken in one step. Not for the critical case, where p0 never settles.
bdss_ode_log <- function(beta, mu, psi, rho, ages, hr = 0.01) {
  tot <- beta + mu + psi
  h <- hr / tot
  f <- function(p) c(mu - tot * p + beta * p^2, -tot + 2 * beta * p)
  ages <- sort(unique(ages))
  p <- 1 - rho; lg <- 0; t <- 0; steady <- FALSE
  out <- matrix(NA_real_, length(ages), 2)
  for (i in seq_along(ages)) {
    while (t < ages[i]) {
      if (steady) {
        lg <- lg + (-tot + 2 * beta * p) * (ages[i] - t)
        t <- ages[i]
        break
      }
      dt <- min(h, ages[i] - t)
      k1 <- f(p); k2 <- f(p + dt / 2 * k1[1]); k3 <- f(p + dt / 2 * k2[1]); k4 <- f(p + dt * k3[1])
      step <- dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
      steady <- dt == h && p + step[1] == p
      p <- p + step[1]; lg <- lg + step[2]; t <- t + dt
    }
    out[i, ] <- c(p, lg)
  }
  list(ages = ages, p0 = out[, 1], log_g = out[, 2])
}

# Log-likelihood from bdss_ode_log, for a tree of tip ages, branching ages
# and an origin (stem tree), as bdss_ode_loglik.
bdss_ode_log_loglik <- function(beta, mu, psi, rho, tips, branchings, origin,
                                survival = FALSE) {
  sol <- bdss_ode_log(beta, mu, psi, rho, c(tips, branchings, origin))
  lg <- function(a) sol$log_g[match(a, sol$ages)]
  ll <- sum(log(psi) - lg(tips)) + sum(log(2 * beta) + lg(branchings)) + lg(origin)
  if (survival) ll <- ll - log1p(-sol$p0[match(origin, sol$ages)])
  ll
}

# The backward equations with piecewise-constant rates: period j holds from
# start[j] (start[1] = 0) to the next start; rho[1] is the sampling
# probability at the present, rho[j] (j > 1) the probability that a lineage
# alive at age start[j] is sampled there. At a shift p0 and g are multiplied
# by 1 - rho[j] (a lineage passes unsampled). Returns p0 and g just below
# (younger than) and just above each requested age; ages must not lie
# strictly between a shift and the step that reaches it, which the steps
# ensure by stopping at every shift.
bdss_ode_skyline <- function(start, beta, mu, psi, rho, ages, h = 1e-4) {
  rhs <- function(y, j) {
    c(mu[j] - (beta[j] + mu[j] + psi[j]) * y[1] + beta[j] * y[1]^2,
      (-(beta[j] + mu[j] + psi[j]) + 2 * beta[j] * y[1]) * y[2])
  }
  stops <- sort(unique(c(ages, start[-1])))
  y <- c(1 - rho[1], 1); t <- 0; j <- 1
  below <- above <- matrix(NA_real_, length(stops), 2)
  for (i in seq_along(stops)) {
    steps <- ceiling((stops[i] - t) / h)
    if (steps > 0) {
      dt <- (stops[i] - t) / steps
      for (s in seq_len(steps)) {
        k1 <- rhs(y, j); k2 <- rhs(y + dt / 2 * k1, j)
        k3 <- rhs(y + dt / 2 * k2, j); k4 <- rhs(y + dt * k3, j)
        y <- y + dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
      }
    }
    t <- stops[i]
    below[i, ] <- y
    if (j < length(start) && t == start[j + 1]) {
      j <- j + 1
      y <- y * (1 - rho[j])
    }
    above[i, ] <- y
  }
  k <- match(ages, stops)
  list(p0_below = below[k, 1], g_below = below[k, 2], p0_above = above[k, 1],
       g_above = above[k, 2])
}
