# An epidemic simulated from a fixed seed, and the likelihoods of its tree.

cat("Epidemic with sampling in an unlimited population\n")
pars <- c(N = 0, beta = 2, mu = 0.4, psi = 0.5)
set.seed(2026)
sim <- .Call("RSimEpi", pars, 20L, 5L, -1, PACKAGE = "dravolin")
ns <- sum(sim$ttypes == 0L)
cat(sprintf("  beta = %g, mu = %g, psi = %g: %d hosts infected, %d sampled, end time %.4f\n",
            pars[2], pars[3], pars[4], length(sim$id), ns, sim$itimes[1]))

# The likelihoods read ages in non-decreasing order, the root last.
o <- order(sim$times)
times <- sim$times[o]
ttypes <- sim$ttypes[o]
ll <- .Call("infTreeEval", c(pars[2:4], rho = 0), times, ttypes, c(0L, 0L, 0L),
            PACKAGE = "dravolin")
cat(sprintf("  closed-form log-likelihood of its tree: %.10f\n", ll))
if (is.loaded("dravolinEval")) {
  # One rate period: N, beta, mu, psi, rho. Entry k of the result is the
  # log-likelihood given k infected at the root; the index case is alone.
  fin <- .Call("dravolinEval", cbind(500, pars[2], pars[3], pars[4], 0),
               times, ttypes, c(0L, 0L, 1L, 0L), PACKAGE = "dravolin")
  cat(sprintf("  finite-population log-likelihood (N = 500, one infected at the root): %.10f\n",
              fin[2]))
}
