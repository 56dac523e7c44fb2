test_that("a grid gives identical values under every future plan", {
  skip_if_not_installed("future.apply")
  grid <- expand.grid(beta = c(0.8, 1.6), N = c(6, 9, 12))
  fixed <- list(tree = small_df, mu = 0.2, psi = 0.4, infected = 1)
  run <- function() do.call(loglik_grid, c(list(loglik_finite, grid), fixed))
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  future::plan(future::sequential)
  ref <- run()
  expect_identical(ref$loglik, vapply(seq_len(nrow(grid)), function(i) {
    unname(do.call(loglik_finite, c(fixed, N = grid$N[i], beta = grid$beta[i])))
  }, 0))
  future::plan(future::multisession, workers = 2)
  expect_identical(run(), ref)
  cl <- future::makeClusterPSOCK(2, rscript_libs = .libPaths())
  on.exit(parallel::stopCluster(cl), add = TRUE)
  future::plan(future::cluster, workers = cl)
  expect_identical(run(), ref)
  # cores = n is a local plan for one call and leaves the user's in force.
  expect_identical(do.call(loglik_grid, c(list(loglik_finite, grid), fixed, cores = 2)), ref)
  expect_true(inherits(future::plan(), "cluster"))
})

test_that("a user's function takes what it refers to along to the workers", {
  skip_if_not_installed("future")
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  future::plan(future::multisession, workers = 2)
  # A function of the global environment, and a tree it finds there.
  assign(".grid_test_tree", small_df, envir = globalenv())
  on.exit(rm(".grid_test_tree", envir = globalenv()), add = TRUE)
  f <- eval(quote(function(beta) loglik_bds(.grid_test_tree, beta, 0.1, 0.5)), globalenv())
  want <- vapply(1:5, f, 0)
  # Fewer sets than workers, as many, and more (chunks of uneven size).
  for (n in c(1L, 2L, 5L)) {
    expect_identical(loglik_grid(f, data.frame(beta = seq_len(n)), progress = FALSE)$loglik,
                     want[seq_len(n)], info = n)
  }
})
