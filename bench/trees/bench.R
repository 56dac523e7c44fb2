# The cost of checking a tree on its way in, beside the likelihood it goes
# to: a dravolin_tree is checked again on every call, so the check must stay
# a small fraction of even the closed form's time. Also the reading of
# "phylo" objects (structure and depths, without ape) against ape's own
# depths, and lossless against six-digit Newick text of a large epidemic.
#   Rscript bench/trees/bench.R LIB
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(dravolin))

# Median seconds per call over enough repeats to take about `budget` s.
per_call <- function(f, budget = 0.5) {
  f()
  reps <- 1L
  repeat {
    t <- system.time(for (i in seq_len(reps)) f())[["elapsed"]]
    if (t > budget / 5 || reps > 1e6) break
    reps <- reps * 4L
  }
  median(vapply(1:5, function(k) system.time(for (i in seq_len(reps)) f())[["elapsed"]], 0)) / reps
}

cat("| tips    | check (ms) | closed form, native (ms) | loglik_bds (ms) | check / native |\n")
cat("|---------|------------|--------------------------|-----------------|----------------|\n")
for (n in c(1e3, 1e4, 1e5)) {
  set.seed(1)
  tips <- sort(runif(n, 0, 2))
  br <- sort(runif(n - 1, 0.5, 3))
  s <- dravolin:::sort_events(c(tips, br, 3.5), c(rep(0L, n), rep(1L, n)))
  tr <- dravolin_tree(s$times, s$ttypes)
  flags <- c(0L, 0L, 0L)
  check <- per_call(function() as_dravolin_tree(tr))
  native <- per_call(function() .Call(dravolin:::C_infTreeEval, c(2, 0.5, 0.5, 0), tr$times,
                                      tr$ttypes, flags))
  full <- per_call(function() loglik_bds(tr, 2, 0.5, 0.5))
  cat(sprintf("| %7d | %10.3f | %24.3f | %15.3f | %14.2f |\n", as.integer(n), 1e3 * check,
              1e3 * native, 1e3 * full, check / native))
}

if (requireNamespace("ape", quietly = TRUE)) {
  cat("\n| phylo tips | read as tree (ms) | of which depths (ms) | ape depths (ms) |\n")
  cat("|------------|-------------------|----------------------|-----------------|\n")
  for (n in c(1e3, 1e4, 1e5)) {
    set.seed(2)
    phy <- ape::rcoal(n)
    conv <- per_call(function() as_dravolin_tree(phy))
    ours <- per_call(function() dravolin:::check_phylo(phy))
    theirs <- per_call(function() ape::node.depth.edgelength(phy))
    cat(sprintf("| %10d | %17.2f | %20.2f | %15.2f |\n", as.integer(n), 1e3 * conv, 1e3 * ours,
                1e3 * theirs))
  }
}

set.seed(3)
sim <- simulate_epidemic(beta = 2, mu = 0.3, psi = 0.2, N = 2e5, max_samples = 2e4,
                         min_samples = 1e4)
full <- per_call(function() newick(sim), budget = 2)
six <- per_call(function() newick(sim, digits = 6, quote = TRUE), budget = 2)
cat(sprintf("\nNewick text of %d hosts: lossless %.1f ms (%.1f MB), six digits %.1f ms (%.1f MB), ratio %.2f\n",
            nrow(sim$hosts), 1e3 * full, nchar(newick(sim)) / 1e6, 1e3 * six,
            nchar(newick(sim, digits = 6, quote = TRUE)) / 1e6, full / six))
