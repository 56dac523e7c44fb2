# Time of loglik_bds with 1, 5 and 20 rate periods on trees of 100, 10^4 and
# 10^6 tips, side by side with the native routine alone on the same
# arguments, so that the share of the time spent in the R-level checks shows
# as a ratio measured in one run. Also the constant-rate entry point
# infTreeEval beside the skyline's one period.
# Usage: Rscript bench.R LIBDIR
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
native <- getNativeSymbolInfo("infSkylineEval", "dravolin")
constant <- getNativeSymbolInfo("infTreeEval", "dravolin")

# A valid serially sampled tree: two tips, then a branching and a tip in
# turn, the root branching and the origin; ages evenly spread over [0, 10].
bench_tree <- function(ntip) {
  codes <- c(0L, 0L, rep(c(1L, 0L), ntip - 2), 1L, 1L)
  dravolin_tree(seq(0, 10, length.out = length(codes)), codes)
}

# Median over rounds of the mean time of a batch of calls.
timed <- function(f, reps, rounds = 5) {
  median(vapply(seq_len(rounds), function(r) {
    t0 <- proc.time()[[3]]
    for (i in seq_len(reps)) f()
    (proc.time()[[3]] - t0) / reps
  }, 0))
}

cat(sprintf("%-8s %-7s %12s %12s %10s %14s\n", "tips", "periods", "loglik_bds", "native",
            "R share", "infTreeEval"))
for (ntip in c(100, 1e4, 1e6)) {
  tr <- bench_tree(ntip)
  reps <- max(5, round(1e6 / ntip))
  for (P in c(1, 5, 20)) {
    shifts <- if (P > 1) seq(0, 10, length.out = P + 1)[2:P] + 0.01 else NULL
    beta <- seq(1.5, 2.5, length.out = P)
    mu <- 0.3; psi <- 0.4
    full <- timed(function() loglik_bds(tr, beta, mu, psi, shifts = shifts), reps)
    pars <- cbind(c(0, shifts), beta, mu, psi, 0)
    flags <- c(0L, 0L, 0L, 0L)
    bare <- timed(function() .Call(native, pars, tr$times, tr$ttypes, flags), reps)
    one <- if (P == 1) {
      sprintf("%11.3f ms", 1e3 * timed(function() .Call(constant, c(1.5, mu, psi, 0), tr$times,
                                                       tr$ttypes, 0L), reps))
    } else ""
    cat(sprintf("%-8g %-7d %9.3f ms %9.3f ms %9.0f%% %14s\n", ntip, P, 1e3 * full, 1e3 * bare,
                100 * (full - bare) / full, one))
  }
}
