# The constant between these log-likelihoods and ape's (trees without tip
# labels: a factor (n - 1)!, no factor 2 per branching), at ape's own
# estimates: n_b log 2 - log((n - 1)!), n_b the branchings that carry a
# rate factor (n - 2 on a crown tree, n - 1 on a stem tree). ?loglik_bds
# states it.
test_that("log-likelihoods differ from ape's by n_b log 2 - log((n - 1)!)", {
  skip_if_not_installed("ape")
  set.seed(3)
  phy <- ape::rcoal(40)
  phy$edge.length <- phy$edge.length * 3
  n <- ape::Ntip(phy)
  const <- function(nb) nb * log(2) - lfactorial(n - 1)
  bd <- ape::birthdeath(phy)
  a <- bd$para[["d/b"]]
  b <- bd$para[["b-d"]] / (1 - a)
  expect_equal(loglik_bds(phy, b, a * b, 0, rho = 1, survival = TRUE) + bd$dev / 2,
               const(n - 2), tolerance = 1e-10)
  y <- ape::yule(phy)
  expect_equal(loglik_bds(phy, y$lambda, 0, 0, rho = 1) - y$loglik, const(n - 2),
               tolerance = 1e-10)
  phy$root.edge <- 0.3
  y <- ape::yule(phy, use.root.edge = TRUE)
  expect_equal(loglik_bds(phy, y$lambda, 0, 0, rho = 1) - y$loglik, const(n - 1),
               tolerance = 1e-10)
})
