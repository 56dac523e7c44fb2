# The exact walk of the finite-population likelihood against the native
# routine's double-precision walk, side by side in one run: seconds of one
# evaluation, the ratio, and the largest difference of the log-likelihoods
# over the entries within 30 log-units of the most likely (where the
# double-precision walk is right; at high prevalence it is not, and the
# column says by how much the two differ at one infected host).
#
# Usage: Rscript exact.R LIBDIR [FIXTURES_DIR]
#   BENCH_EXACT_LARGE=1 adds N = 1e6 and the high-prevalence tree at
#   N = 2e5 with 5000 samples (minutes).
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
fixtures <- if (length(args) >= 2) args[2] else file.path(here, "../../tests/testthat/fixtures")
source(file.path(here, "synthetic_tree.R"))
large <- nzchar(Sys.getenv("BENCH_EXACT_LARGE"))

walk <- function(cs, exact, threads = 1L) {
  flags <- c(0L, 0L, 1L, 0L, 1L, cs$from_present, exact, threads)
  function() .Call("dravolinEval", cs$pars, cs$times, cs$ttypes, flags, PACKAGE = "dravolin")
}
timed <- function(f, min_time = 0.3) {
  reps <- 0; start <- proc.time()[["elapsed"]]
  repeat {
    val <- f(); reps <- reps + 1
    el <- proc.time()[["elapsed"]] - start
    if (el >= min_time || reps >= 10) break
  }
  list(value = val, secs = el / reps)
}

cases <- list()
set.seed(42)
tr200 <- synthetic_tree(200)
for (rho in c(0, 0.05)) {
  for (N in c(1e3, 1e4, 1e5, if (large) 1e6)) {
    cases[[length(cases) + 1]] <- list(label = sprintf("synthetic 200 tips, rho %g%s", rho, if (rho > 0) ", from 0" else ""),
                                       N = N, pars = c(N, 1.5, 0.3, 0.4, rho), times = tr200$times,
                                       ttypes = tr200$ttypes, from_present = as.integer(rho > 0))
  }
}
for (ntips in c(50, 1000)) {
  set.seed(42)
  tr <- synthetic_tree(ntips)
  cases[[length(cases) + 1]] <- list(label = sprintf("synthetic %d tips", ntips), N = 1e4,
                                     pars = c(1e4, 1.5, 0.3, 0.4, 0), times = tr$times,
                                     ttypes = tr$ttypes, from_present = 0L)
}
for (N in c(1000, 5000, 10000, 20000)) {
  tr <- read.csv(file.path(fixtures, sprintf("high-prevalence-N%d.csv", N)))
  cases[[length(cases) + 1]] <- list(label = "high prevalence", N = N, pars = c(N, 2, 0.5, 0.1, 0),
                                     times = tr$times, ttypes = tr$ttypes, from_present = 1L)
}
if (large) {
  set.seed(1)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.1, N = 2e5, max_samples = 5000,
                           min_samples = 5000)
  tr <- as_dravolin_tree(sim)
  cases[[length(cases) + 1]] <- list(label = "high prevalence, 5000 samples", N = 2e5,
                                     pars = c(2e5, 2, 0.5, 0.1, 0), times = tr$times,
                                     ttypes = tr$ttypes, from_present = 1L)
}

cat("Finite-population likelihood: the exact walk against the double-precision walk\n\n")
cat(sprintf("%-32s %7s %6s | %9s %9s %9s | %7s %7s | %10s %10s\n", "tree", "N", "events",
            "double", "exact", "exact 2t", "ex/dbl", "1t/2t", "max|dll|", "dll at 1"))
for (cs in cases) {
  d <- timed(walk(cs, 0L))
  e <- timed(walk(cs, 1L))
  e2 <- timed(walk(cs, 1L, 2L))
  stopifnot(identical(e$value, e2$value))
  top <- max(d$value)
  use <- is.finite(d$value) & d$value > top - 30 & is.finite(e$value)
  cat(sprintf("%-32s %7.0f %6d | %8.3fs %8.3fs %8.3fs | %7.2f %7.2f | %10.1e %10.3g\n",
              cs$label, cs$N, length(cs$times), d$secs, e$secs, e2$secs, e$secs / d$secs,
              e$secs / e2$secs, max(abs(d$value[use] - e$value[use])), e$value[2] - d$value[2]))
}
cat("\ndouble: the native routine without the exact flag (the earlier walk); exact: the\n")
cat("exact walk on one thread, exact 2t on two (the same bits, checked); ratios of times\n")
cat("taken in this run. dll at 1: exact minus double at one infected host at the root.\n")
