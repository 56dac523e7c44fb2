# Profiles in the tests run without a time budget, so that no result depends
# on the speed of the machine (the budget itself is tested with explicit
# values in test-profile-budget.R).
options(dravolin.profile_budget = Inf)

# Small serially sampled trees for the fitters, the same in every run.
fit_tree <- function(seed, samples = 40, N = Inf) {
  set.seed(seed)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = N, max_samples = samples,
                           min_samples = samples)
  as_dravolin_tree(sim)
}

# A dated ultrametric tree with a root edge from ape, its tips sampled at
# the present with probability 1.
yule_phylo <- function(seed, n = 60) {
  set.seed(seed)
  phy <- ape::rcoal(n)
  phy$edge.length <- phy$edge.length * 3
  phy
}
