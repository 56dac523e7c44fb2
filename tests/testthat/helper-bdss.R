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
