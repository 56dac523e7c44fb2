# The period simulator against TreeSim's sim.bdsky.stt, an independent
# simulator of the same process (TreeSim's birth rate is beta, its death
# rate mu + psi and its sampling probability at death psi / (mu + psi); its
# times run forward from the origin, like shift_times). Both are
# conditioned on the same event: at least two hosts sampled with rho at
# the end of the run (tips tied at the greatest depth, which serial samples
# never are). The statistics come from ape on both sides, and are compared
# with two-sample Kolmogorov-Smirnov tests over 300 seeded replicates; the
# statistics are discrete in part, so the p-values are approximate, and
# each is held to 0.001 (some 0.6 % of such checks would fail by chance
# across the table if the two agreed, and a fixed seed makes it the same
# every run).

treesim_stats <- function(phy) {
  d <- ape::node.depth.edgelength(phy)
  n <- ape::Ntip(phy)
  depth <- max(d[seq_len(n)])
  at_present <- sum(abs(d[seq_len(n)] - depth) < 1e-9)
  if (at_present < 2) return(NULL)
  co <- ape::ltt.plot.coords(phy)
  ltt_at <- function(a) {   # lineages at age a before the present
    i <- findInterval(-a, co[, 1])
    if (i == 0) 0 else unname(co[i, 2])
  }
  c(tips = n, present = at_present, height = depth, ltt_05 = ltt_at(0.5),
    ltt_1 = ltt_at(1), ltt_2 = ltt_at(2))
}

replicate_stats <- function(reps, draw) {
  out <- list()
  while (length(out) < reps) {
    s <- draw()
    if (!is.null(s)) out[[length(out) + 1L]] <- s
  }
  do.call(rbind, out)
}

test_that("rate periods, shift sampling and rho at the end match TreeSim's sim.bdsky.stt", {
  skip_if_quick()
  skip_if_not_installed("TreeSim")
  cases <- list(
    list(beta = c(2, 0.8), mu = c(0.3, 0.3), psi = c(0.3, 0.3), shift = 2, rho = 0.5, end = 4),
    list(beta = c(0.9, 2.4), mu = c(0.2, 0.5), psi = c(0.4, 0.2), shift = 1.5, rho = 0.3, end = 3.5)
  )
  reps <- 300
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    set.seed(70 + k)
    ours <- replicate_stats(reps, function() {
      sim <- simulate_epidemic(beta = cs$beta, mu = cs$mu, psi = cs$psi,
                               shift_times = cs$shift, rho = cs$rho, max_time = cs$end,
                               max_samples = Inf, min_samples = 0, max_tries = 1)
      if (sum(sim$hosts$status == "sampled") < 2) return(NULL)
      treesim_stats(ape::as.phylo(sim))
    })
    set.seed(80 + k)
    theirs <- replicate_stats(reps, function() {
      out <- NULL
      utils::capture.output(out <- TreeSim::sim.bdsky.stt(
        0, lambdasky = cs$beta, deathsky = cs$mu + cs$psi, timesky = c(0, cs$shift),
        sampprobsky = cs$psi / (cs$mu + cs$psi), rho = cs$rho, timestop = cs$end)[[1]])
      if (!inherits(out, "phylo") || ape::Ntip(out) < 2) return(NULL)
      treesim_stats(out)
    })
    for (s in colnames(ours)) {
      p <- suppressWarnings(stats::ks.test(ours[, s], theirs[, s], exact = FALSE)$p.value)
      expect_gt(p, 0.001, label = sprintf("case %d, %s: KS p-value", k, s))
    }
  }
})
