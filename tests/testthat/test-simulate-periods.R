# Rate periods, sampling at shift times and the exact end at max_time, checked
# against the independent replay of helper-simulation.R (which follows the
# model event by event in R) and against the runs without periods.

test_that("periods, shift sampling and the exact end agree with the replay", {
  # N, beta, mu, psi of the first period; the shifts (time, N, beta, mu,
  # psi, rho); maxSamples, maxTime; end_rho (NULL: no exact end)
  cases <- list(
    list(c(0, 2, 0.4, 0.3), rbind(c(1.5, 0, 0.6, 0.4, 0.5, 0)), 1000L, 4, 0),
    list(c(0, 2, 0.4, 0.3), rbind(c(1.5, 0, 0.6, 0.4, 0.5, 0.3)), 1000L, 4, 0.5),
    list(c(40, 3, 0.2, 0.2), rbind(c(1, 10, 3, 0.2, 0.2, 0),    # N shrinks below I
                                  c(2.5, 60, 1, 0.2, 0.6, 1)), 1000L, 5, 1),
    list(c(0, 2.5, 0.3, 0), rbind(c(2, 0, 2.5, 0.3, 0, 0.2)), 1000L, 3.5, 0.4),  # rho only
    list(c(0, 2, 0.2, 0.4), rbind(c(1, 0, 0, 0, 0, 0)), 1000L, 3, 0.5),  # standing still
    list(c(0, 2, 0.4, 0.3), rbind(c(9, 0, 0.6, 0.4, 0.5, 0.5)), 12L, 20, 0.5),  # by samples
    list(c(0, 2, 0.4, 0.3), NULL, 1000L, 3, 0)                             # exact end only
  )
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    pars <- structure(cs[[1]], shifts = cs[[2]], end_rho = cs[[5]])
    set.seed(40 + i); a <- sim_epi(pars, cs[[3]], 3L, cs[[4]]); after_a <- runif(1)
    set.seed(40 + i)
    r <- replay_epi(cs[[1]][1], cs[[1]][2], cs[[1]][3], cs[[1]][4], cs[[3]], 3, cs[[4]],
                    shifts = cs[[2]], end_rho = cs[[5]])
    expect_identical(a, r, info = paste("case", i))
    # Both leave R's generator at the same point of its stream.
    expect_identical(after_a, runif(1), info = paste("case", i))
    expect_gt(length(a$id), 3)
  }
})

test_that("a run stopped by max_time is the unlimited run observed up to then", {
  # Same seed, same draws: the exact end drops the event drawn past
  # max_time and nothing else.
  for (seed in 1:6) {
    set.seed(seed); full <- sim_epi(c(0, 2, 0.4, 0.3), 1000L, 0L, 3)
    set.seed(seed)
    sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.3, max_time = 3, max_samples = 1000,
                             min_samples = 0, max_tries = 1)
    T <- full$itimes[1]
    if (T <= 3) {                         # died out first: nothing to cut
      expect_identical(sim$end_time, T)
      next
    }
    expect_identical(sim$end_time, 3)
    h <- sim$hosts
    clock_inf <- 3 - h$infection_age
    full_inf <- T - full$itimes
    keep <- full_inf <= 3
    expect_equal(clock_inf, full_inf[keep], tolerance = 1e-12)
    full_end <- ifelse(full$dtypes == 1L | T - full$dtimes > 3, NA, T - full$dtimes)[keep]
    expect_equal(3 - h$end_age, full_end, tolerance = 1e-12)
    expect_true(all(c(h$end_age, sim$tree$times) >= 0, na.rm = TRUE))
    # a host whose end was the dropped event is still infected
    expect_equal(sum(h$status == "infected"), sum(is.na(full_end)))
  }
})

test_that("constant-rate runs through simulate_epidemic draw as the simulator does", {
  for (seed in 1:4) {
    set.seed(seed); native <- sim_epi(c(50, 2, 0.4, 0.5), 15L, 0L, -1)
    set.seed(seed)
    sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.5, N = 50, max_samples = 15,
                             min_samples = 0, max_tries = 1)
    expect_identical(sim$hosts$infection_age, native$itimes)
    expect_identical(sort(sim$tree$times), sort(native$times))
  }
})

test_that("the simulated object carries its periods and shift ages", {
  set.seed(3)
  sim <- simulate_epidemic(beta = c(2.5, 0.7), mu = 0.3, psi = c(0.2, 0.5), N = c(Inf, 500),
                           shift_times = 2, shift_rho = 0.1, rho = 0.3, max_time = 5,
                           max_samples = Inf, min_samples = 5)
  expect_identical(sim$end_time, 5)
  expect_equal(sim$shift_ages, 3)
  expect_equal(sim$shift_rho, 0.1)
  expect_equal(sim$periods$N, c(Inf, 500))
  tr <- as_dravolin_tree(sim)
  # The hosts sampled at the end are lineages at the present (rho), the
  # others sampling events, among them the samples at the shift.
  at_end <- sum(sim$hosts$status == "sampled" & sim$hosts$end_age == 0)
  expect_gt(at_end, 0)
  expect_false(any(tr$times == 0 & tr$ttypes == 0L))
  expect_gt(sum(abs(tr$times - 3) < 1e-12 & tr$ttypes == 0L), 0)
  ll <- loglik_bds(sim, beta = c(2.5, 0.7), mu = 0.3, psi = c(0.2, 0.5), rho = 0.3,
                   shifts = sim$shift_ages, shift_rho = sim$shift_rho)
  expect_true(is.finite(ll))
  out <- capture.output(print(sim))
  expect_true(any(grepl("rate periods", out)))
  expect_true(any(grepl("rho = 0.3 at the end", out)))
  expect_true(any(grepl("rate periods", capture.output(print(summary(sim))))))
})

test_that("period arguments are checked and named", {
  bad <- list(
    list(list(beta = c(1, 2)), "'beta' must be a single number"),
    list(list(beta = c(1, 2, 3), shift_times = 1), "'beta' must be one number, or one per rate period \\(2"),
    list(list(shift_times = c(2, 1), beta = 1), "'shift_times' must be strictly increasing"),
    list(list(shift_times = 0, beta = 1), "'shift_times' must be"),
    list(list(shift_times = 1, beta = 1, shift_rho = 2), "'shift_rho' must be"),
    list(list(beta = 1, shift_rho = 0.5), "'shift_rho' must be 0 when there are no rate shifts"),
    list(list(beta = 1, rho = 0.5, max_time = Inf), "'rho' must be 0 when 'max_time' is unlimited"),
    list(list(beta = 1, rho = 1.5, max_time = 2), "'rho' must be"),
    list(list(beta = c(1, 0), mu = 0, psi = 0, shift_times = 1), "some event must happen\\) in every period; period 2"),
    list(list(beta = 1, N = c(10, 2.5), shift_times = 1), "'N' must be a whole number")
  )
  for (b in bad) {
    args <- modifyList(list(beta = 1, mu = 0.2, psi = 0.3, max_time = 3), b[[1]])
    expect_error(do.call(simulate_epidemic, args), b[[2]])
  }
})

test_that("the simulator refuses malformed period attributes with the empty result", {
  ok <- rbind(c(1, 0, 1, 0.2, 0.3, 0))
  bad <- list(
    structure(c(0, 2, 0.3, 0.3), shifts = c(1, 2, 3)),                     # not 6 columns
    structure(c(0, 2, 0.3, 0.3), shifts = rbind(c(0, 0, 1, 0.2, 0.3, 0))), # shift at 0
    structure(c(0, 2, 0.3, 0.3), shifts = rbind(ok, ok)),                  # not increasing
    structure(c(0, 2, 0.3, 0.3), shifts = rbind(c(1, 0, -1, 0.2, 0.3, 0))),# negative rate
    structure(c(0, 2, 0.3, 0.3), shifts = rbind(c(1, 0, 1, 0.2, 0.3, 2))), # rho > 1
    structure(c(0, 2, 0.3, 0.3), shifts = rbind(c(1, NaN, 1, 0.2, 0.3, 0))),
    structure(c(0, 2, 0.3, 0.3), end_rho = -0.5),
    structure(c(0, 2, 0.3, 0.3), end_rho = "a")
  )
  for (p in bad) {
    res <- sim_epi(p, 10L, 0L, 3)
    expect_identical(lengths(res, use.names = FALSE), rep(0L, 7))
  }
})

test_that("fits of period simulations cover the generating rates at about the stated rate", {
  skip_if_quick()
  # The likelihood (loglik_bds with shifts, shift sampling and rho) is
  # written independently of the simulator: 95 % profile intervals of the
  # two transmission rates from 40 simulated trees should cover the truth
  # in about 38 of 40; 32 or fewer would happen with probability 0.003.
  truth <- c(beta1 = 0.8, beta2 = 2.2)   # the fit's periods count from the present
  covered <- matrix(NA, 40, 2, dimnames = list(NULL, names(truth)))
  set.seed(123)
  for (i in 1:40) {
    sim <- simulate_epidemic(beta = c(2.2, 0.8), mu = 0.3, psi = 0.4, shift_times = 2.5,
                             shift_rho = 0.2, rho = 0.3, max_time = 4.5, max_samples = Inf,
                             min_samples = 20)
    f <- fit_bds(sim, fixed = list(mu = 0.3, psi = 0.4, rho = 0.3),
                 shifts = sim$shift_ages, shift_rho = sim$shift_rho)
    ci <- confint(f)
    covered[i, ] <- ci[names(truth), 1] <= truth & truth <= ci[names(truth), 2]
  }
  expect_gt(sum(covered[, "beta1"]), 32)
  expect_gt(sum(covered[, "beta2"]), 32)
})
