# The finite-population likelihood of a small tree: for every number of
# infected hosts at the root, the log-likelihood of the tree.

cat("Finite-population log-likelihood of a four-tip tree (N = 20 hosts)\n")
# ages: tips at 0, 0.3, 0.9, 1.2; branchings at 0.5, 1.4, 1.6; the root at 2.1
times <- c(0, 0.3, 0.5, 0.9, 1.2, 1.4, 1.6, 2.1)
ttypes <- c(0L, 0L, 1L, 0L, 0L, 1L, 1L, 1L)
pars <- c(N = 20, beta = 1.5, mu = 0.3, psi = 0.4, rho = 0.5)
ll <- .Call("dravolinEval", pars, times, ttypes, c(0L, 0L, 1L, 0L), PACKAGE = "dravolin")
cat(sprintf("  beta = %g, mu = %g, psi = %g, rho = %g\n", pars[2], pars[3], pars[4], pars[5]))
for (k in 1:8) cat(sprintf("  %2d infected at the root: log L = %.10f\n", k, ll[k + 1]))
best <- which.max(ll) - 1
cat(sprintf("  most likely: %d infected at the root (log L = %.10f)\n", best, max(ll)))

# Two rate periods: the population shrinks to 12 hosts at age 1.0 (code 3).
pars2 <- rbind(c(20, 1.5, 0.3, 0.4, 0.5), c(12, 2.0, 0.2, 0.3, 0.5))
times2 <- c(0, 0.3, 0.5, 0.9, 1.0, 1.2, 1.4, 1.6, 2.1)
ttypes2 <- c(0L, 0L, 1L, 0L, 3L, 0L, 1L, 1L, 1L)
ll2 <- .Call("dravolinEval", pars2, times2, ttypes2, 0L, PACKAGE = "dravolin")
cat(sprintf("  with a shift to 12 hosts at age 1.0: log L(k = 3) = %.10f\n", ll2[4]))
