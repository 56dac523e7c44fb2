# Seconds of one fit_finite (beta and psi free, N and mu fixed) and of its
# summary() on a simulated tree of 200 samples, at the population sizes
# given; summaries beyond ten minutes are reported as such. To compare two
# builds, run it with each library in turn.
# Usage: Rscript finite_cost.R LIBDIR 1e3,1e4[,1e5]
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
set.seed(11)
sim <- simulate_epidemic(beta = 1.5, mu = 0.3, psi = 0.4, N = 1e5, max_samples = 200, min_samples = 200)
Ns <- as.numeric(strsplit(args[2], ",")[[1]])
for (N in Ns) {
  t1 <- system.time(fit <- fit_finite(sim, fixed = list(N = N, mu = 0.3)))[["elapsed"]]
  t2 <- tryCatch({
    setTimeLimit(elapsed = 600, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf))
    system.time(s <- summary(fit))[["elapsed"]]
  }, error = function(e) NA)
  setTimeLimit(elapsed = Inf)
  cat(sprintf("N = %g: fit %.1f s (loglik %.6f, beta %.5f, psi %.5f), summary %s s\n", N, t1,
              fit$loglik, coef(fit)[["beta"]], coef(fit)[["psi"]], if (is.na(t2)) "> 600" else sprintf("%.1f", t2)))
}
