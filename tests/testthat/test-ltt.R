test_that("ltt counts the lineages just older than each event, from every kind of tree", {
  # Hand-worked: samples at 0 and 0.5, a branching at 1, the origin at 2:
  # one lineage below 0.5, two between 0.5 and 1, one up to the origin.
  tr <- dravolin_tree(c(0, 0.5, 1, 2), c(0L, 0L, 1L, 1L))
  expect_identical(ltt(tr), data.frame(age = c(0, 0, 0.5, 1, 2), lineages = c(0L, 1L, 2L, 1L, 0L)))
  # Lineages at the present start the count.
  phy <- ape::read.tree(text = "((A:1,B:1):1,C:2);")
  l <- ltt(phy)
  expect_identical(l$lineages[1], 3L)
  expect_identical(ltt(phy), ltt(as_dravolin_tree(phy)))
  set.seed(4)
  sim <- simulate_epidemic(beta = 2, mu = 0.3, psi = 0.4, max_samples = 25, min_samples = 25)
  expect_identical(ltt(sim), ltt(sim$tree))
  expect_equal(max(ltt(sim)$lineages), max(ape::ltt.plot.coords(ape::as.phylo(sim))[, 2]))
  # plot() of a tree draws and returns it.
  png(tempfile(fileext = ".png"))
  on.exit(grDevices::dev.off())
  expect_identical(plot(sim$tree), ltt(sim$tree))
})

test_that("ltt refuses what is not a tree, naming the argument", {
  expect_error(ltt("a"), "'tree'")
  expect_error(ltt(dravolin_tree(c(0, 1), c(0L, 1L)), tol = 1), "applies to \"phylo\" trees only")
})

test_that("the gamma statistic is Pybus and Harvey's on trees sampled at the present", {
  # Reference: ape::gammaStat, written from the same paper independently.
  for (seed in 1:4) {
    set.seed(seed)
    phy <- ape::rcoal(15 + 5 * seed)
    tr <- as_dravolin_tree(phy)
    st <- dravolin:::tree_statistics(tr, ltt(tr), c(0.1, 0.2, 0.3))
    expect_equal(st[["gamma"]], ape::gammaStat(phy), tolerance = 1e-10)
    expect_equal(st[["height"]], max(ape::branching.times(phy)), tolerance = 1e-12)
    expect_identical(st[["tips"]], 15 + 5 * seed)
  }
})
