# The plots draw on a PNG device; what they show was checked by eye.
draws <- function(expr) {
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit({
    grDevices::dev.off()
    unlink(f)
  })
  force(expr)
}

test_that("a grid plots as a curve, a contour or a profile over the other columns", {
  grid <- expand.grid(beta = c(0.8, 1.2, 1.6, 2), psi = c(0.2, 0.5, 0.8), mu = c(0.1, 0.3))
  g <- loglik_grid(loglik_bds, grid, tree = small_df)
  expect_warning(d <- draws(plot(g, which = c("beta", "psi"))), "on its edge \\(psi = 0.2\\)")
  expect_equal(nrow(d), 12)
  # Each plotted point is the best over mu.
  best <- aggregate(loglik ~ beta + psi, data = as.data.frame(g), FUN = max)
  expect_equal(d$loglik[order(d$beta, d$psi)], best$loglik[order(best$beta, best$psi)])
  d1 <- draws(plot(g, which = "beta", relative = TRUE))
  expect_equal(max(d1$loglik), 0)
  expect_error(plot(g), "'which' must be one or two of the varying grid columns")
  expect_error(plot(g, which = "rho"), "'which' must be one or two of the varying grid columns \\(beta, psi, mu\\)")
  vec <- loglik_grid(loglik_finite, data.frame(beta = c(1, 2)), tree = small_df, N = 6, mu = 0.2, psi = 0.4)
  expect_error(plot(vec), "one log-likelihood per row")
  expect_warning(bad <- loglik_grid(loglik_bds, data.frame(beta = c(-1, -2)), tree = small_df, mu = 0.1, psi = 0.5))
  expect_error(plot(bad), "no finite log-likelihood")
})

test_that("a profile plots one panel per parameter", {
  fit <- fit_bds(fit_tree(3, 20), fixed = list(mu = 0.5))
  pr <- profile(fit, steps = 3)
  expect_s3_class(pr, "profile.dravolin_fit")
  expect_named(pr, c("beta", "psi"))
  expect_identical(draws(plot(pr)), pr)
  expect_error(plot(pr, which = "mu"), "'which' must be names of free parameters")
})

test_that("a fit plots the profiles of its free parameters", {
  fit <- fit_bds(fit_tree(3, 20), fixed = list(mu = 0.5))
  pr <- draws(plot(fit, steps = 3))
  expect_identical(pr, profile(fit, steps = 3))
  expect_named(draws(plot(fit, which = 2, steps = 3)), "psi")
  expect_error(plot(fit, which = "mu"), "'which' must be names of free parameters")
  expect_error(plot(fit, level = 2), "'level' must be")
  none <- fit_bds(fit_tree(3, 20), fixed = list(beta = 2, mu = 0.5, psi = 0.5))
  expect_error(plot(none), "no free parameters")
})

test_that("a grid's largest value on its edge is marked and warned about, one inside is not", {
  tr <- fit_tree(4, 25)
  grid <- expand.grid(beta = seq(1, 4, length.out = 7), psi = seq(0.1, 0.35, length.out = 6))
  g <- loglik_grid(loglik_bds, grid, tree = tr, mu = 0.5, progress = FALSE)
  expect_warning(draws(plot(g)), "lies on its edge \\(psi = 0.35\\)")
  inside <- loglik_grid(loglik_bds, expand.grid(beta = seq(1, 4, length.out = 7),
                                                psi = seq(0.1, 0.9, length.out = 6)),
                        tree = tr, mu = 0.5, progress = FALSE)
  expect_silent(draws(plot(inside)))
  expect_warning(draws(plot(g, which = "psi")), "on its edge \\(psi = 0.35\\)")
})
