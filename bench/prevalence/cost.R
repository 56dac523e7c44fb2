# Cost of prevalence() against one likelihood evaluation on the same tree,
# side by side in one run: a synthetic 200-tip tree (bench/finite), 100
# ages, rho = 0, N = 10^3 and 10^4. Each time is the median of `reps` runs.
# Usage: Rscript cost.R LIBDIR [reps]
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
reps <- if (length(args) > 1) as.integer(args[2]) else 3L
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "..", "finite", "synthetic_tree.R"))
set.seed(1)
tr <- synthetic_tree(200)
tree <- dravolin_tree(tr$times, tr$ttypes)
ages <- seq(0, max(tr$times), length.out = 100)
elapsed <- function(f) median(replicate(reps, system.time(f())[["elapsed"]]))
cat(sprintf("%-8s %12s %12s %7s %10s\n", "N", "likelihood", "prevalence", "ratio", "result MB"))
for (N in c(1e3, 1e4)) {
  lik <- elapsed(function() loglik_finite(tree, N = N, beta = 2, mu = 0.5, psi = 0.5, infected = 1))
  prev <- elapsed(function() prevalence(tree, ages, N = N, beta = 2, mu = 0.5, psi = 0.5))
  cat(sprintf("%-8g %11.3fs %11.3fs %7.1f %10.1f\n", N, lik, prev, prev / lik,
              8 * length(ages) * (N + 1) / 2^20))
}
