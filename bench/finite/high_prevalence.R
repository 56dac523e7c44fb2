# The finite-population likelihood on high-prevalence trees, against the
# long-double reference (tools/finite-reference): the trees of
# tests/testthat/fixtures/high-prevalence-N*.csv, simulated with set.seed(1);
# simulate_epidemic(beta = 2, mu = 0.5, psi = 0.1, N, max_samples = n,
# min_samples = n), evaluated at beta = 2, mu = 0.5, psi = 0.1 with one
# infected host at the root. The reference is run anew (minutes at N = 2e4)
# unless BENCH_STORED_REFERENCE is set, which takes the stored values of
# high-prevalence-reference.csv instead.
#
# Usage: Rscript high_prevalence.R LIBDIR REFERENCE_BINARY
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
reference_bin <- args[2]
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
fixtures <- normalizePath(file.path(here, "..", "..", "tests", "testthat", "fixtures"))
stored <- read.csv(file.path(fixtures, "high-prevalence-reference.csv"), comment.char = "#")
stored <- stored[stored$infected == 1, ]
use_stored <- nzchar(Sys.getenv("BENCH_STORED_REFERENCE"))

elapsed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  value <- expr()
  list(value = value, secs = proc.time()[["elapsed"]] - start)
}

cat("Finite-population likelihood at high prevalence: loglik_finite(tree, N, 2, 0.5, 0.1, infected = 1)\n\n")
cat(sprintf("%7s %6s | %16s %8s | %16s %9s %8s | %16s %9s %8s\n", "N", "events", "reference",
            "time", "default", "error", "time", "full", "error", "time"))
for (N in stored$N) {
  file <- file.path(fixtures, sprintf("high-prevalence-N%d.csv", N))
  tr <- read.csv(file)
  tree <- dravolin_tree(tr$times, tr$ttypes)
  ref <- if (use_stored) {
    list(value = stored$reference[stored$N == N], secs = NA)
  } else {
    elapsed(function() {
      out <- system2(reference_bin, c(file, N, 2, 0.5, 0.1), stdout = TRUE, stderr = FALSE)
      as.numeric(strsplit(out[1], " ")[[1]][2])
    })
  }
  d <- elapsed(function() loglik_finite(tree, N, 2, 0.5, 0.1, infected = 1))
  f <- elapsed(function() loglik_finite(tree, N, 2, 0.5, 0.1, infected = 1, method = "full"))
  secs <- function(x) if (is.na(x)) "stored" else sprintf("%.2fs", x)
  cat(sprintf("%7d %6d | %16.9f %8s | %16.9f %9.2g %8s | %16.9f %9.2g %8s\n", N, nrow(tr),
              ref$value, secs(ref$secs), d$value, d$value - ref$value, secs(d$secs),
              f$value, f$value - ref$value, secs(f$secs)))
}
cat("\nreference: uniformisation in long double with an entrywise stopping rule, good to about\n")
cat("1e-12 (tests/cpp/support/finite_reference.h); error: loglik_finite minus the reference\n")
