# Estimated shift ages against TreePar's bd.shifts.optim (Stadler 2011), and
# the coverage of their profile intervals.
# Usage: Rscript bench.R LIBDIR PEERLIB TREES COVERAGE_TREES
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
peers <- args[2]
ntrees <- as.integer(args[3])
ncover <- as.integer(args[4])
dir.create(peers, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(peers, .libPaths()))
options(repos = c(CRAN = "https://cloud.r-project.org"))
have <- function(p) requireNamespace(p, quietly = TRUE)
if (!have("TreeSim") || !have("deSolve") || !have("subplex")) {
  try(utils::install.packages(c("subplex", "deSolve", "TreeSim"), lib = peers, quiet = TRUE))
}
if (!have("TreePar")) {
  # TreePar is archived on CRAN.
  try(utils::install.packages(paste0(getOption("repos")[["CRAN"]],
                                     "/src/contrib/Archive/TreePar/TreePar_3.3.tar.gz"),
                              repos = NULL, type = "source", lib = peers, quiet = TRUE))
}
if (!have("TreeSim") || !have("TreePar")) {
  cat("skipped: TreeSim and TreePar could not be installed\n")
  quit(status = 0)
}
suppressPackageStartupMessages({
  library(TreeSim)
  library(TreePar)
})

# Trees of 60 tips, complete sampling, the speciation rate 2 and extinction
# 0.3 since age 1, 0.6 and 0.1 before; crown trees (TreePar's convention).
shift_age <- 1
simulate_tree <- function(seed, n = 60) {
  set.seed(seed)
  phy <- sim.rateshift.taxa(n, 1, lambda = c(2, 0.6), mu = c(0.3, 0.1), frac = c(1, 1),
                            times = c(0, shift_age), complete = FALSE)[[1]]
  phy$root.edge <- NULL
  phy
}
ours <- function(phy) {
  fit_bds(phy, fixed = list(psi = 0, rho = 1), shifts = NA, vary = c("beta", "mu"),
          survival = TRUE)
}

# The maxima: TreePar's likelihood leaves out the 2^(n - 2) orderings of a
# crown tree's branchings that ours counts, so ours = TreePar's + (n - 2)
# log 2 (checked at fixed rates below). TreePar searches its own grid of 23
# shift ages over the tree's height, as in its examples.
cat(sprintf("%-5s %5s %12s %12s %10s %9s %9s %7s\n", "tree", "tips", "loglik", "TreePar",
            "difference", "ours (s)", "TreePar", "ratio"))
rows <- NULL
for (i in seq_len(ntrees)) {
  phy <- simulate_tree(i)
  n <- length(phy$tip.label)
  x <- sort(getx(phy), decreasing = TRUE)
  if (i == 1L) {
    r <- list(beta = c(1.5, 0.7), mu = c(0.2, 0.4))
    off <- loglik_bds(phy, beta = r$beta, mu = r$mu, psi = 0, rho = 1, shifts = 0.8,
                      survival = TRUE) +
      LikShifts(x, c(0, 0.8), r$beta, r$mu, c(1, 1), survival = 1)
    cat(sprintf("convention: ours - TreePar's at fixed rates = %.10f, (n - 2) log 2 = %.10f\n",
                off, (n - 2) * log(2)))
  }
  t_ours <- system.time(fit <- ours(phy))[["elapsed"]]
  st <- max(x)
  t_tp <- system.time(utils::capture.output(
    tp <- bd.shifts.optim(x, sampling = c(1, 1), grid = st / 24, start = st / 24,
                          end = 23 * st / 24, survival = 1)))[["elapsed"]]
  tp_ll <- -tp[[2]][[2]][1] + (n - 2) * log(2)
  rows <- rbind(rows, c(fit$loglik, tp_ll, t_ours, t_tp))
  cat(sprintf("%-5d %5d %12.4f %12.4f %10.4f %9.3f %9.3f %7.1f\n", i, n, fit$loglik, tp_ll,
              fit$loglik - tp_ll, t_ours, t_tp, t_tp / t_ours))
}
if (ntrees > 0) cat(sprintf(paste("\n%d trees: ours >= TreePar's maximum on %d (smallest difference %.2e);",
                  "time ours %.2f s, TreePar %.2f s in all: TreePar / ours = %.1f\n"),
            ntrees, sum(rows[, 1] >= rows[, 2] - 1e-6), min(rows[, 1] - rows[, 2]),
            sum(rows[, 3]), sum(rows[, 4]), sum(rows[, 4]) / sum(rows[, 3])))

# Coverage of the 95 % profile interval of the shift age (true age 1),
# counted as covered when the age lies in any segment of the interval, on
# trees whose extinction rate stays 0.2 and a fit with mu shared by the
# periods (the default vary = "beta"): with both rates of a period free the
# likelihood has spikes at event ages (see ?fit_bds), which the
# comparison above counts as maxima (the spike notes of those fits are
# counted below).
if (ntrees > 0) {
  spikes <- sum(vapply(seq_len(ntrees), function(i) length(ours(simulate_tree(i))$shift_notes) > 0,
                       TRUE))
  cat(sprintf("fits above whose maximum is a spike at an event age (noted by the fit): %d of %d\n",
              spikes, ntrees))
}
if (ncover > 0) {
  hit <- hull <- logical(ncover)
  width <- numeric(ncover)
  pieces <- integer(ncover)
  est <- numeric(ncover)
  for (i in seq_len(ncover)) {
    set.seed(10000 + i)
    phy <- sim.rateshift.taxa(60, 1, lambda = c(2, 0.6), mu = c(0.2, 0.2), frac = c(1, 1),
                              times = c(0, shift_age), complete = FALSE)[[1]]
    phy$root.edge <- NULL
    fit <- fit_bds(phy, fixed = list(psi = 0, rho = 1), shifts = NA, survival = TRUE)
    est[i] <- fit$shift_ages[[1]]
    ci <- confint(fit, "shift1")
    seg <- attr(ci, "segments")$shift1
    hit[i] <- any(seg[, 1] <= shift_age & shift_age <= seg[, 2])
    hull[i] <- ci[1, 1] <= shift_age && shift_age <= ci[1, 2]
    width[i] <- sum(seg[, 2] - seg[, 1])
    pieces[i] <- nrow(seg)
  }
  ci <- stats::binom.test(sum(hit), ncover)$conf.int
  cat(sprintf(paste("\ncoverage of the 95%% profile interval of the shift age over %d trees:",
                    "%.3f (binomial 95%% range %.3f-%.3f); median estimate %.3f, median",
                    "total length of the interval %.3f; %d disconnected\n"),
              ncover, mean(hit), ci[1], ci[2], stats::median(est), stats::median(width),
              sum(pieces > 1)))
  ci <- stats::binom.test(sum(hull), ncover)$conf.int
  cat(sprintf("coverage of its hull (confint's matrix): %.3f (binomial 95%% range %.3f-%.3f)\n",
              mean(hull), ci[1], ci[2]))
}
