# summary() of the all-free finite-population fit of a 60-tip serially
# sampled tree (N, beta, mu, psi free): its profiles follow the beta-mu
# ridge towards rates and population sizes where one evaluation costs
# seconds, and must stay within their range and evaluation budget. Then the
# shortfall of the default closed-form fit with one rate shift (psi = 0,
# rho = 0.5) from the maximum found from many starts, over 20 simulated
# trees.
# Usage: Rscript bench.R LIBDIR ROOT
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
set.seed(1)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 200, max_samples = 60,
                         min_samples = 60)
tr <- as_dravolin_tree(sim)
t_fit <- system.time(fit <- fit_finite(tr, starts = 3))[["elapsed"]]
t_sum <- system.time(s <- summary(fit, progress = FALSE))[["elapsed"]]
cat(sprintf("all-free finite fit of 60 tips: fit %.2f s, summary() %.2f s (budget %g s per side)\n",
            t_fit, t_sum, formals(getS3method("summary", "dravolin_fit"))$budget))
print(s)

source(file.path(args[2], "tests", "testthat", "helper-shift-trees.R"))
reference <- function(phy) {
  f <- function(x) {
    v <- suppressWarnings(loglik_bds(phy, beta = x[1:2], mu = x[3:4], psi = 0, rho = 0.5,
                                     shifts = 1, survival = TRUE))
    if (is.finite(v)) -v else 1e10
  }
  st <- expand.grid(b1 = c(0.3, 1, 2, 4), b2 = c(1, 3, 8, 20), m1 = c(0, 0.1, 0.5, 2),
                    m2 = c(0, 0.3, 1, 5))
  max(vapply(seq_len(nrow(st)), function(i) {
    -stats::nlminb(unlist(st[i, ]), f, lower = c(1e-6, 1e-6, 0, 0), upper = rep(100, 4),
                   control = list(iter.max = 500, eval.max = 1000, rel.tol = 1e-14))$objective
  }, 0))
}
short <- vapply(1:20, function(seed) {
  phy <- shift_phylo(seed)
  fit <- suppressWarnings(fit_bds(phy, fixed = list(psi = 0, rho = 0.5), shifts = 1,
                                  vary = c("beta", "mu"), survival = TRUE))
  reference(phy) - fit$loglik
}, 0)
cat(sprintf("rate-shift fits of 20 trees (40-200 tips): largest shortfall %.2e, %d above 1e-4\n",
            max(short), sum(short > 1e-4)))
