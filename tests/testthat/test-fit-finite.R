test_that("the finite-population fit finds the maximum that a plain optim over the likelihood finds", {
  tr <- fit_tree(4, 20, N = 60)
  fit <- fit_finite(tr, fixed = list(mu = 0.5, N = 60))
  raw <- function(p) loglik_finite(tr, N = 60, beta = exp(p[1]), mu = 0.5, psi = exp(p[2]),
                                   infected = 1)
  ref <- optim(log(c(2, 0.5)), raw, control = list(fnscale = -1, reltol = 1e-14, maxit = 5000))
  expect_equal(unname(coef(fit)), exp(ref$par), tolerance = 1e-4)
  expect_equal(fit$loglik, ref$value, tolerance = 1e-9)
  expect_equal(nobs(fit), 20)
  # Several starts agree; the fixed parameters stay.
  fit3 <- fit_finite(tr, fixed = list(mu = 0.5, N = 60), starts = 3)
  expect_equal(fit3$starts$loglik, rep(fit$loglik, 3), tolerance = 1e-8)
  expect_identical(coef(fit3, complete = TRUE)[c("N", "mu", "rho")], c(N = 60, mu = 0.5, rho = 0))
  # Fits of both models compare by AIC on the same tree.
  fb <- fit_bds(tr, fixed = list(mu = 0.5))
  expect_equal(AIC(fit, fb)$AIC, c(-2 * fit$loglik + 2 * fit$df, -2 * fb$loglik + 2 * fb$df))
})

test_that("a free N below the lineages counts as -Inf instead of stopping the search", {
  tr <- fit_tree(4, 20, N = 60)
  lin <- dravolin:::trees_info(list(tr), 0L)$lineages
  # Started just above the bound, where steps go below it.
  fit <- fit_finite(tr, fixed = list(mu = 0.5), start = list(N = lin + 0.5))
  expect_equal(fit$convergence, 0)
  expect_gte(coef(fit)[["N"]], lin)
  again <- fit_finite(tr, fixed = list(mu = 0.5), start = list(N = 3 * lin))
  expect_equal(fit$loglik, again$loglik, tolerance = 1e-6)
  expect_error(fit_finite(tr, fixed = list(N = lin - 1)),
               sprintf("'fixed\\$N' must be a number >= %d \\(got %d\\)", lin, lin - 1))
  expect_error(fit_finite(tr, start = list(N = 100), bounds = list(N = c(20, 50))),
               "'start\\$N' must be inside its search range")
})

test_that("the infected at the root are checked against the tree and the population", {
  tr <- fit_tree(4, 20, N = 60)
  # Two sampled tips joined above the root: two lineages below it.
  two <- dravolin_tree(c(0.3, 0.5, 0.6), c(0, 0, 0))
  cases <- list(
    list(quote(fit_finite(tr, infected = 0)), "'infected' must be at least 1, the lineage just below the root of the tree \\(got 0\\)"),
    list(quote(fit_finite(two, root_lineages = 3, infected = 1)), "'infected' must be at least 2, the lineages just below"),
    list(quote(fit_finite(list(tr, two), root_lineages = 3)), "at least [0-9]+, the lineages just below the root of some tree"),
    list(quote(fit_finite(tr, fixed = list(N = 60), infected = 61)), "'infected' must be at most 60, the population size N at the root \\(got 61\\)"),
    list(quote(fit_finite(tr, fixed = list(N = c(80, 60)), shifts = 1, infected = 70)), "at most 60, the population size N2 at the root"),
    list(quote(fit_finite(tr, infected = 1.5)), "'infected' must be a whole number"))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]])
  # With N free its search starts above the infected.
  fit <- fit_finite(tr, fixed = list(mu = 0.5, beta = 2, psi = 0.5), infected = 70)
  expect_gte(coef(fit)[["N"]], 70)
})

test_that("rates vary between periods by name, by length or through 'vary'", {
  tr <- fit_tree(4, 20, N = 60)
  fixed <- list(mu = 0.5, N = 60)
  a <- fit_finite(tr, fixed = fixed, shifts = 1.5)
  expect_named(coef(a), c("beta1", "beta2", "psi"))
  cf <- coef(a)
  expect_equal(a$loglik, unname(loglik_finite(tr, N = 60, beta = cf[1:2], mu = 0.5, psi = cf[[3]],
                                              shifts = 1.5, infected = 1)))
  b <- fit_finite(tr, fixed = c(fixed, beta2 = 2), shifts = 1.5)
  expect_named(coef(b), c("beta1", "psi"))
  expect_identical(coef(b, complete = TRUE)[["beta2"]], 2)
  c2 <- fit_finite(tr, fixed = fixed, start = list(psi = c(0.4, 0.6)), shifts = 1.5, vary = character(0))
  expect_named(coef(c2), c("beta", "psi1", "psi2"))
  expect_error(fit_finite(tr, fixed = fixed, shifts = 1.5, vary = "rho"), "'vary' must be names of parameters")
  expect_error(fit_finite(tr, fixed = list(beta = 1:3), shifts = 1.5), "'fixed\\$beta' must be a single number or one per rate period \\(2\\)")
})

test_that("several starts and intervals give identical results under every future plan", {
  skip_if_not_installed("future.apply")
  tr <- fit_tree(4, 20, N = 60)
  run <- function() {
    fit <- fit_finite(tr, fixed = list(mu = 0.5, N = 60), starts = 2)
    list(fit$starts, confint(fit))
  }
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  future::plan(future::sequential)
  ref <- run()
  future::plan(future::multisession, workers = 2)
  expect_identical(run(), ref)
  expect_identical(confint(fit_finite(tr, fixed = list(mu = 0.5, N = 60), starts = 2), cores = 2), ref[[2]])
})

test_that("profiles with N free reach the unbounded-population limit of the closed form", {
  tr <- fit_tree(4, 20, N = 60)
  fit <- fit_finite(tr, fixed = list(mu = 0.5))
  # N's interval is open above when the closed form, the limit as N grows,
  # lies within the cut.
  limit <- fit_bds(tr, fixed = list(mu = 0.5))$loglik
  expect_gt(limit, fit$loglik - qchisq(0.95, 1) / 2)
  ci <- confint(fit, "N")
  expect_identical(ci[1, 2], Inf)
  expect_gt(ci[1, 1], dravolin:::trees_info(list(tr), 0L)$lineages)
  # Where lowering beta sends N past its search range, the profile is the
  # closed form with beta held: the supremum over N includes the limit.
  pr <- profile(fit, "beta", steps = 4)
  far <- which(is.infinite(pr$beta$N))
  expect_gt(length(far), 0)
  for (i in far) {
    expect_equal(pr$beta$loglik[i], fit_bds(tr, fixed = list(mu = 0.5, beta = pr$beta$value[i]))$loglik,
                 tolerance = 1e-10)
  }
})
