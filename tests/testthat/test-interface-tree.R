test_that("a tree as data frame, list, tree object and phylo gives one likelihood", {
  skip_if_not_installed("ape")
  phy <- ape::read.tree(text = small_newick)
  forms <- list(small_df, as.list(small_df), unname(as.list(small_df)),
                dravolin_tree(small_df$times, small_df$ttypes), phy,
                list(time = small_df$times, type = small_df$ttypes))
  ref <- native_bds(c(1.2, 0.3, 0.6, 0.2), small_df, c(1L, 0L, 0L))
  for (f in forms) {
    tr <- as_dravolin_tree(f)
    expect_equal(tr$times, small_df$times, tolerance = 1e-14)
    expect_identical(tr$ttypes, small_df$ttypes)
    expect_equal(loglik_bds(f, 1.2, 0.3, 0.6, rho = 0.2, survival = TRUE), ref,
                 tolerance = 1e-13)
  }
  # and that value is the model's, from the backward equations
  expect_equal(ref, bdss_ode_loglik(1.2, 0.3, 0.6, 0.2, c(0, 0.3, 0.8), c(1.3, 2), 2.3,
                                    survival = TRUE), tolerance = 1e-8)
})

test_that("phylo objects: root edge, multifurcations, the present and its offset", {
  skip_if_not_installed("ape")
  # Without a root edge the tree starts at its root with two lineages: the
  # origin sits at the root age beside the root branching.
  tr <- as_dravolin_tree(ape::read.tree(text = "((A:1,B:0.5):0.7,C:2);"))
  expect_equal(tr$times, c(0, 0.3, 0.8, 1.3, 2, 2), tolerance = 1e-14)
  expect_identical(tr$ttypes, c(0L, 0L, 0L, 1L, 1L, 1L))
  # A node with three children is two branchings at its age.
  tr <- as_dravolin_tree(ape::read.tree(text = "(A:1,B:1.5,C:2):0.5;"))
  expect_equal(tr$times, c(0, 0.5, 1, 2, 2, 2.5), tolerance = 1e-14)
  expect_identical(tr$ttypes, c(0L, 0L, 0L, 1L, 1L, 1L))
  # The youngest tip need not be at the present.
  tr <- as_dravolin_tree(ape::read.tree(text = small_newick), youngest = 0.25)
  expect_equal(tr$times, small_df$times + 0.25, tolerance = 1e-14)
  # Tips at the present may be lineages sampled with probability rho.
  phy <- ape::read.tree(text = "((A:1,B:1):1,C:2):0.5;")
  tr <- as_dravolin_tree(phy, rho_sampled = TRUE)
  expect_equal(tr$times, c(1, 2, 2.5))
  expect_identical(tr$ttypes, c(1L, 1L, 1L))
  expect_equal(loglik_bds(tr, 1.5, 0.2, 0.3, rho = 0.4),
               bdss_ode_loglik(1.5, 0.2, 0.3, 0.4, numeric(0), c(1, 2), 2.5, present = 3),
               tolerance = 1e-8)
})

test_that("tree objects print and convert back to a data frame", {
  tr <- as_dravolin_tree(small_df)
  expect_s3_class(tr, "dravolin_tree")
  expect_output(print(tr), "6 events")
  expect_output(print(tr), "branching/origin +3")
  expect_identical(as.data.frame(tr), small_df)
})
