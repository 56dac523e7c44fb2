# Parametric bootstrap and the designs it simulates.

test_that("the simulation design follows the data: its sample size, or its age, shifts and rho", {
  tr <- fit_tree(1, samples = 30)
  f <- fit_bds(tr, fixed = list(mu = 0.5))
  d <- dravolin:::fit_designs(f)[[1]]
  expect_equal(c(d$max_samples, d$min_samples), c(30, 30))
  expect_null(d$max_time)
  set.seed(5)
  s <- simulate_epidemic(beta = c(2.5, 1), mu = 0.3, psi = 0.3, shift_times = 2.5, max_time = 4.5,
                         max_samples = Inf, rho = 0.3, min_samples = 30)
  g <- fit_bds(s, fixed = list(mu = 0.3, psi = 0.3, rho = 0.3), shifts = s$shift_ages)
  d <- dravolin:::fit_designs(g)[[1]]
  root <- max(as_dravolin_tree(s)$times)
  expect_identical(d$max_time, root)
  expect_equal(d$shift_times, root - s$shift_ages)
  # Periods run forward in the simulator: the oldest (the fit's period 2) first.
  expect_equal(d$beta, unname(coef(g)[c("beta2", "beta1")]))
  expect_identical(d$rho, 0.3)
  # The simulated data sets have that design.
  set.seed(9)
  sims <- simulate(g, nsim = 3)
  for (x in sims) expect_equal(max(x$times), root, tolerance = 1e-12)
  expect_true(all(vapply(simulate(f, nsim = 3), function(x) sum(x$ttypes == 0L), 0) == 30))
  # A crown tree sampled at the present: two epidemics from its root, both
  # reaching the present, joined there as a crown tree of the same age.
  phy <- yule_phylo(3, n = 30)
  h <- fit_bds(phy, fixed = list(psi = 0, rho = 1), survival = TRUE)
  set.seed(4)
  for (x in simulate(h, nsim = 4)) {
    n <- length(x$times)
    expect_true(dravolin:::is_crown(x))
    expect_equal(x$times[n], max(as_dravolin_tree(phy)$times))
    expect_identical(dravolin:::tree_lineages(x)$present, sum(x$ttypes == 1L))  # all at the present
    expect_identical(sum(x$ttypes == 0L), 0L)
  }
})

test_that("bootstrap refits through the fit's call, reproducibly under any plan", {
  skip_if_not_installed("future.apply")
  tr <- fit_tree(2, samples = 40)
  fx <- list(mu = 0.5)
  f <- fit_bds(tr, fixed = fx)
  rm(fx)  # the call's arguments are evaluated where bootstrap() is called
  fx <- list(mu = 0.5)
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  set.seed(11); b <- bootstrap(f, R = 12, progress = FALSE)
  expect_identical(dim(b$replicates), c(12L, 2L))
  expect_identical(colnames(b$replicates), c("beta", "psi"))
  expect_identical(nrow(b$failed), 0L)
  # The same seed, the same replicates; and under forked workers too.
  set.seed(11); b_again <- bootstrap(f, R = 12, progress = FALSE)
  expect_identical(b_again$replicates, b$replicates)
  if (future::supportsMulticore()) {
    future::plan(future::multicore, workers = 2)
    set.seed(11)
    expect_identical(bootstrap(f, R = 12, progress = FALSE)$replicates, b$replicates)
  }
  ci <- confint(b)
  expect_identical(dimnames(ci), list(c("beta", "psi"), c("2.5 %", "97.5 %")))
  expect_true(all(ci[, 1] <= ci[, 2]))
  expect_identical(confint(b, "psi", level = 0.5)[1, ],
                   c(`25 %` = unname(quantile(b$replicates[, "psi"], 0.25, type = 6)),
                     `75 %` = unname(quantile(b$replicates[, "psi"], 0.75, type = 6))))
  out <- capture.output(print(b))
  expect_match(out[1], "12 replicates, 12 refitted, 0 failed")
})

test_that("bootstrap counts the replicates that failed and says why", {
  skip_if_not_installed("future.apply")
  f <- fit_bds(fit_tree(3, samples = 30), fixed = list(mu = 0.5))
  # A host budget below the data's size: no simulation can finish.
  set.seed(1)
  b <- bootstrap(f, R = 4, max_hosts = 5, progress = FALSE)
  expect_identical(nrow(b$failed), 4L)
  expect_true(all(b$failed$stage == "simulation"))
  expect_true(all(is.na(b$replicates)))
  out <- capture.output(print(b))
  expect_match(out[1], "4 replicates, 0 refitted, 4 failed")
  expect_true(any(grepl("4 x simulation: .*max_hosts", out)))
  expect_error(bootstrap("fit"), "'fit' must be a fit of fit_bds or fit_finite")
  expect_error(bootstrap(f, R = 0), "'R' must be")
  expect_error(bootstrap(f, nonsense = 1), "unknown argument 'nonsense'")
})

test_that("the bootstrap spread agrees with the curvature of the likelihood", {
  skip_if_quick()
  skip_if_not_installed("future.apply")
  # Independent of each other: the standard errors from the Hessian at the
  # maximum and the spread of 150 refits of simulated trees. With 150 tips
  # the two agree to within the Monte Carlo error of an SE from 150
  # replicates (about 6 %) and the departure from normality; 25 % is loose.
  tr <- fit_tree(7, samples = 150)
  f <- fit_bds(tr, fixed = list(mu = 0.5))
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  set.seed(21)
  b <- bootstrap(f, R = 150, progress = FALSE)
  se_boot <- apply(b$replicates, 2, sd)
  se_wald <- sqrt(diag(vcov(f)))
  expect_true(all(abs(se_boot / se_wald - 1) < 0.25), info = paste(se_boot / se_wald))
  # The percentile interval covers the estimate.
  ci <- confint(b)
  expect_true(all(ci[, 1] < coef(f) & coef(f) < ci[, 2]))
  png(tempfile(fileext = ".png"))
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(b), b)
})

test_that("a finite-population fit is bootstrapped in its own population", {
  skip_if_not_installed("future.apply")
  tr <- fit_tree(4, samples = 25, N = 60)
  f <- fit_finite(tr, fixed = list(mu = 0.5, N = 60, psi = 0.5))
  d <- dravolin:::fit_designs(f)[[1]]
  expect_identical(d$N, 60)
  set.seed(2)
  b <- bootstrap(f, R = 4, progress = FALSE)
  expect_identical(colnames(b$replicates), "beta")
  expect_identical(nrow(b$failed), 0L)
})
