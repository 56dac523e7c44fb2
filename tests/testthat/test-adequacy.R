test_that("adequacy sets the data's statistics and LTT among the simulations", {
  skip_if_not_installed("future.apply")
  tr <- fit_tree(5, samples = 30)
  f <- fit_bds(tr, fixed = list(mu = 0.5))
  set.seed(3)
  a <- adequacy(f, R = 40, progress = FALSE)
  st <- a$trees[[1]]$statistics
  expect_identical(st$statistic, c("height", "tips", "ltt_25", "ltt_50", "ltt_75", "gamma"))
  # The design keeps the sample size: every simulation has the data's 30 tips.
  expect_identical(a$trees[[1]]$simulated$tips, rep(30, 40))
  expect_identical(st$p_value[st$statistic == "tips"], 1)
  # The tail shares are those of the simulated values.
  sims <- a$trees[[1]]$simulated
  for (s in st$statistic) {
    obs <- st$observed[st$statistic == s]
    expect_equal(st$lower_tail[st$statistic == s], mean(sims[[s]] <= obs, na.rm = TRUE))
  }
  env <- a$trees[[1]]$envelope
  expect_true(all(env$lower <= env$median & env$median <= env$upper))
  expect_identical(env$age[1], 0)
  out <- capture.output(print(a))
  expect_match(out[1], "40 simulated data sets, 0 failed")
  png(tempfile(fileext = ".png"))
  on.exit(grDevices::dev.off())
  expect_silent(plot(a))
  expect_silent(plot(a, log = ""))
  expect_error(plot(a, tree = 2), "'tree' must be")
})

test_that("a tree far from the fitted model lies in the tails", {
  skip_if_not_installed("future.apply")
  # A tree from an epidemic that slowed down sharply halfway, fitted with
  # constant rates: its lineages pile up at the present, well past the
  # constant-rate envelope, and its height lies far out.
  set.seed(8)
  s <- simulate_epidemic(beta = c(4, 0.6), mu = 0.3, psi = c(0.05, 1.5), shift_times = 2,
                         max_time = 4, max_samples = Inf, min_samples = 40, rho = 0)
  f <- fit_bds(s, fixed = list(mu = 0.3))
  set.seed(1)
  a <- adequacy(f, R = 60, progress = FALSE)
  p <- a$trees[[1]]$statistics$p_value
  expect_lt(min(p), 0.05)
})
