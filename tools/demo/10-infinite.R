# The closed-form birth-death-sampling likelihood of a small tree.

cat("Closed-form birth-death-sampling log-likelihood of a three-tip tree\n")
times <- c(0, 0.4, 0.9, 1.3, 2.0)   # ages: tips at 0, 0.4, 0.9; branchings at 1.3, 2.0
ttypes <- c(0L, 0L, 0L, 1L, 1L)
pars <- c(beta = 1.5, mu = 0.3, psi = 0.4, rho = 0.5)
ll <- .Call("infTreeEval", pars, times, ttypes, c(1L, 0L, 1L), PACKAGE = "dravolin")
cat(sprintf("  beta = %g, mu = %g, psi = %g, rho = %g: log L = %.10f\n",
            pars[1], pars[2], pars[3], pars[4], ll))
