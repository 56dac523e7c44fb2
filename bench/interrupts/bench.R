# Seconds from SIGINT to the moment the interrupted call hands control back
# to R, for each kind of long native call, beside a plain R loop (the
# harness's own delay) measured in the same run; median and largest over a
# few rounds. The tests only bound these loosely (a loaded machine delays
# the child), so the figures themselves are read here.
# Usage: Rscript bench.R LIBDIR HELPER
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
source(args[2])
rounds <- 5
cases <- list(
  "plain R loop (control)" = quote(repeat {}),
  "runaway simulation" = quote(simulate_epidemic(beta = 2, mu = 0, psi = 1e-9,
                                                 max_samples = 10)),
  "finite likelihood, N = 50000" = quote(loglik_finite(
    data.frame(times = c(0, 1, 2, 3), ttypes = c(0, 0, 1, 1)),
    N = 50000, beta = 2, mu = 0.5, psi = 0.5, infected = 1, method = "full")),
  "Newick text of a chain of 3e6 hosts" = quote(
    for (i in 1:20) .Call("RNewick", 0L, chain$itime, chain$none, chain$none,
                          chain$parent, chain$end, PACKAGE = "dravolin")))
# The chain's host table is made before the signal's clock starts.
setup <- list("Newick text of a chain of 3e6 hosts" = quote({
  n <- 3e6
  chain <- list(itime = as.numeric(0:(n - 1)), none = rep(-1, n),
                parent = c(-1, 0:(n - 2)), end = n)
}))
cat(sprintf("%-38s %10s %10s %s\n", "call", "median (s)", "max (s)", "outcomes"))
for (what in names(cases)) {
  r <- lapply(seq_len(rounds), function(i) sigint_child(cases[[what]], setup = setup[[what]]))
  latency <- vapply(r, `[[`, 0, "latency")
  outcomes <- table(vapply(r, `[[`, "", "outcome"))
  cat(sprintf("%-38s %10.3f %10.3f %s\n", what, median(latency, na.rm = TRUE),
              max(latency, na.rm = TRUE),
              paste(names(outcomes), outcomes, sep = " x", collapse = ", ")))
}
