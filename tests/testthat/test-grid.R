test_that("the grid helper gives the same numbers on one core and on two", {
  grid <- expand.grid(beta = c(0.8, 1.2, 1.6), mu = c(0.1, 0.4))
  one <- loglik_grid(loglik_bds, grid, tree = small_df, psi = 0.5, rho = 0.2)
  two <- loglik_grid(loglik_bds, grid, tree = small_df, psi = 0.5, rho = 0.2, cores = 2)
  expect_identical(one, two)
  expect_equal(one[, 1:2], grid, ignore_attr = TRUE)
  for (i in seq_len(nrow(grid))) {
    expect_identical(one$loglik[i], loglik_bds(small_df, grid$beta[i], grid$mu[i], 0.5, 0.2))
  }
  # A list of parameter sets gives a plain vector.
  sets <- list(list(beta = 1, mu = 0.2), c(beta = 2, mu = 0.1))
  expect_identical(loglik_grid(loglik_bds, sets, tree = small_df, psi = 0.5, cores = 2),
                   c(loglik_bds(small_df, 1, 0.2, 0.5), loglik_bds(small_df, 2, 0.1, 0.5)))
})

test_that("a failing set gives NA with a warning naming it, and the rest of the grid stands", {
  grid <- data.frame(beta = c(1, -1, 2, -2))
  for (cores in 1:2) {
    expect_warning(g <- loglik_grid(loglik_bds, grid, tree = small_df, mu = 0.1, psi = 0.5, cores = cores),
                   paste("2 evaluations of 'grid' failed and give NA \\(set 2: 'beta' must be a number > 0",
                         ".*set 4: 'beta' must be a number > 0"))
    expect_identical(g$loglik[c(2, 4)], c(NA_real_, NA_real_))
    expect_identical(g$loglik[c(1, 3)], c(loglik_bds(small_df, 1, 0.1, 0.5), loglik_bds(small_df, 2, 0.1, 0.5)))
  }
  # Vector results keep NA in the failing rows.
  expect_warning(g <- loglik_grid(loglik_finite, data.frame(N = c(6, 1)), tree = small_df, beta = 1,
                                  mu = 0.2, psi = 0.4),
                 "set 2: 'N' must be at least the number of lineages")
  expect_identical(g$loglik[[2]], NA_real_)
  expect_length(g$loglik[[1]], 7)
  expect_error(loglik_grid(loglik_bds, grid, tree = small_df, beta = 1, mu = 0.1, psi = 0.5),
               "'beta' must be given either in 'grid' or as a fixed argument")
  # A misspelt name fails up front instead of in every set.
  expect_error(loglik_grid(loglik_bds, grid, tree = small_df, mu = 0.1, psi = 0.5, rh0 = 0.2),
               "unknown argument 'rh0'")
  expect_error(loglik_grid(loglik_bds, data.frame(bta = 1), tree = small_df, mu = 0.1, psi = 0.5),
               "unknown argument 'bta'")
  expect_error(loglik_grid(loglik_bds, 1:3, tree = small_df), "'grid' must be")
  expect_error(loglik_grid(loglik_bds, grid, tree = small_df, cores = 0), "'cores' must be")
})

test_that("an empty grid gives an empty result", {
  g <- loglik_grid(loglik_bds, data.frame(beta = numeric(0)), tree = small_df, mu = 0.1, psi = 0.5)
  expect_identical(nrow(g), 0L)
  expect_identical(g$loglik, numeric(0))
  expect_identical(loglik_grid(loglik_bds, list(), tree = small_df, mu = 0.1, psi = 0.5), numeric(0))
})

test_that("progress shows through progressr", {
  skip_if_not_installed("progressr")
  skip_if_not_installed("future.apply")
  out <- capture.output(g <- loglik_grid(loglik_bds, data.frame(beta = 1:3), tree = small_df,
                                         mu = 0.1, psi = 0.5, progress = TRUE), type = "message")
  expect_match(paste(out, collapse = ""), "100%")
  expect_identical(g$loglik, vapply(1:3, function(b) loglik_bds(small_df, b, 0.1, 0.5), 0))
})

test_that("finite-population results over a grid keep their vectors", {
  grid <- data.frame(beta = c(1, 2))
  fixed <- list(tree = small_df, N = 6, mu = 0.2, psi = 0.4)
  g1 <- do.call(loglik_grid, c(list(loglik_finite, grid), fixed))
  g2 <- do.call(loglik_grid, c(list(loglik_finite, grid), fixed, cores = 2))
  expect_identical(g1, g2)
  expect_identical(g1$loglik[[2]], do.call(loglik_finite, c(fixed, beta = 2)))
  g3 <- do.call(loglik_grid, c(list(loglik_finite, grid), fixed, infected = 1, cores = 2))
  expect_identical(g3$loglik, vapply(g1$loglik, `[[`, 0, "1"))
})
