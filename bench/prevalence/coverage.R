# Coverage of the prevalence bands on simulated epidemics: the true number
# infected at a few ages (fractions of the root age) against the 95 % band
# of prevalence() at the true rates. The bands are quantiles of a count, so
# they cover at least 95 % in the long run (more where the counts are few).
# The sharper check is the randomised probability integral transform of the
# truth, P(I < truth) + U P(I = truth), U uniform: uniform on (0, 1) exactly
# when the posterior is right, so that it falls in (0.025, 0.975) in 95 %
# of the epidemics. Over `runs` epidemics both shares should lie in the
# binomial range printed beside them (the band's at or above it).
# Usage: Rscript coverage.R LIBDIR [runs]
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
runs <- if (length(args) > 1) as.integer(args[2]) else 400L
fractions <- c(0, 0.1, 0.25, 0.5, 0.75)
settings <- list(
  list(beta = 2, mu = 0.5, psi = 0.5, N = 100, samples = 30),
  list(beta = 3, mu = 0.4, psi = 0.3, N = 60, samples = 25),
  list(beta = 2, mu = 0.5, psi = 0.2, N = 500, samples = 150))
set.seed(20261225)
true_count <- function(sim, ages) {
  h <- sim$hosts
  T <- sim$end_time
  vapply(ages, function(a) {
    # hosts infected at or before age a and not yet ended at it
    sum(h$infection_age >= a & (is.na(h$end_age) | h$end_age < a))
  }, 0)
}
for (s in settings) {
  inside <- central <- matrix(NA, 0, length(fractions))
  widths <- numeric(0)
  while (nrow(inside) < runs) {
    sim <- simulate_epidemic(beta = s$beta, mu = s$mu, psi = s$psi, N = s$N,
                             max_samples = s$samples, min_samples = s$samples)
    tr <- as_dravolin_tree(sim)
    # Only epidemics that reached the sample count end at a sample (an
    # observed time); one that died out first ends where nobody looks.
    if (sum(tr$ttypes %in% c(0L, 2L)) < s$samples) next
    ages <- fractions * max(tr$times)
    x <- prevalence(sim, ages, N = s$N, beta = s$beta, mu = s$mu, psi = s$psi,
                    distribution = TRUE)
    truth <- true_count(sim, ages)
    d <- attr(x, "distribution")
    below <- vapply(seq_along(ages), function(j) sum(d[j, seq_len(truth[j])]), 0)
    pit <- below + runif(length(ages)) * d[cbind(seq_along(ages), truth + 1)]
    inside <- rbind(inside, truth >= x$lower & truth <= x$upper)
    central <- rbind(central, pit > 0.025 & pit < 0.975)
    widths <- c(widths, mean(x$upper - x$lower))
  }
  lo <- qbinom(0.025, runs, 0.95) / runs
  hi <- qbinom(0.975, runs, 0.95) / runs
  cat(sprintf("beta %g, mu %g, psi %g, N %d, %d samples; %d epidemics; binomial 95%% range of the share at 0.95: %.3f-%.3f\n",
              s$beta, s$mu, s$psi, s$N, s$samples, runs, lo, hi))
  cat(sprintf("  age / root age %5.2f: inside the 95%% band %.3f; transform in (0.025, 0.975) %.3f\n",
              fractions, colMeans(inside), colMeans(central)), sep = "")
  cat(sprintf("  mean band width %.1f hosts\n", mean(widths)))
}
