# The maximum of the closed form over beta1, beta2, mu1, mu2 (psi = 0, rho
# fixed, survival conditioning), from a grid of starts on the natural scale
# where a removal rate of 0 is an ordinary point of the box: nlminb on the
# likelihood itself, none of the fitter's transforms, starts or checks.
shift_reference_max <- function(phy, rho) {
  f <- function(x) {
    v <- suppressWarnings(loglik_bds(phy, beta = x[1:2], mu = x[3:4], psi = 0, rho = rho,
                                     shifts = 1, survival = TRUE))
    if (is.finite(v)) -v else 1e10
  }
  starts <- expand.grid(b1 = 1, b2 = c(2, 8), m1 = c(0, 0.5, 2), m2 = c(0, 1))
  best <- -Inf
  for (i in seq_len(nrow(starts))) {
    r <- stats::nlminb(unlist(starts[i, ]), f, lower = c(1e-6, 1e-6, 0, 0), upper = rep(100, 4),
                       control = list(iter.max = 500, eval.max = 1000, rel.tol = 1e-14))
    best <- max(best, -r$objective)
  }
  best
}

test_that("rate-shift fits of trees sampled at the present reach the maximum over 20 trees", {
  skip_if_not_installed("ape")
  # Removal rates estimated at or near 0 on some of these trees used to end
  # the search there, up to 0.3 log-likelihood units short.
  short <- vapply(1:20, function(seed) {
    phy <- shift_phylo(seed, tips = c(40, 120))
    fit <- fit_bds(phy, fixed = list(psi = 0, rho = 0.5), shifts = 1, vary = c("beta", "mu"),
                   survival = TRUE)
    expect_identical(fit$convergence, 0L)
    shift_reference_max(phy, 0.5) - fit$loglik
  }, 0)
  expect_lt(max(short), 1e-4)
})

test_that("a removal rate starts from the transmission rate on a tree without serial samples", {
  skip_if_not_installed("ape")
  phy <- shift_phylo(9, tips = c(40, 120))
  fit <- fit_bds(phy, fixed = list(psi = 0, rho = 0.5), survival = TRUE)
  st <- fit$table$start[fit$table$free]
  names(st) <- names(coef(fit))
  expect_equal(st[["mu"]], st[["beta"]] / 2)
  # Further starts spread a removal rate over orders of magnitude.
  many <- fit_bds(phy, fixed = list(psi = 0, rho = 0.5), survival = TRUE, starts = 8)
  expect_gt(diff(range(log10(many$starts$start_mu))), 2)
  expect_lt(diff(range(log10(many$starts$start_beta))), 1.3)
})

test_that("a search stopped at its iteration limit warns, and print says so without a note on identifiability", {
  tr <- fit_tree(3)
  expect_warning(fit <- fit_bds(tr, control = list(iter.max = 2)), "stopped at its iteration limit")
  expect_false(fit$convergence == 0)
  out <- capture.output(print(fit))
  expect_true(any(grepl("stopped at its iteration limit", out)))
  expect_false(any(grepl("does not separate|identifiable", out)))
  expect_true(any(grepl("^Stopped at the iteration limit",
                        capture.output(print(summary(fit, method = "wald"))))))
})
