# loglik_finite at the edges of its input: the period in force at the
# youngest event, the youngest event's own code, a tip at the root age,
# trees too short for the survival conditioning, rates near the smallest
# double, population sizes beyond the workspace, and quiet calls.

test_that("without lineages at the present the walk starts at age 0, in every period", {
  tr <- data.frame(times = c(1, 2), ttypes = c(0, 1))
  plain <- loglik_finite(tr, N = 10, beta = 1.5, mu = 0.3, psi = 0.4)
  # A shift before the youngest event with the same rates changes nothing,
  # in either form; with other rates there, the interval before the
  # youngest event counts under them.
  per <- data.frame(start = c(0, 0.5), N = 10, beta = 1.5, mu = 0.3, psi = 0.4)
  expect_equal(loglik_finite(tr, N = 10, beta = 1.5, mu = 0.3, psi = 0.4, shifts = 0.5),
               plain, tolerance = 1e-13)
  expect_equal(loglik_finite(tr, periods = per), plain, tolerance = 1e-13)
  cases <- list(
    list(beta = c(9, 1.5), mu = c(2, 0.3), psi = c(3, 0.4), rho = 0, shifts = 0.5),
    list(beta = c(9, 7, 1.5), mu = 0.3, psi = c(3, 2, 0.4), rho = 0.3, shifts = c(0.2, 0.9)),
    # a shift at the youngest event's age takes effect after it
    list(beta = c(1.5, 2), mu = 0.3, psi = c(0.4, 9), rho = 0.5, shifts = 1))
  for (cs in cases) {
    P <- length(cs$shifts) + 1
    pars <- cbind(10, rep(cs$beta, length.out = P), rep(cs$mu, length.out = P),
                  rep(cs$psi, length.out = P), cs$rho)
    o <- order(c(tr$times, cs$shifts), rep(0:1, c(2, P - 1)))
    times <- c(tr$times, cs$shifts)[o]
    ttypes <- c(0L, 1L, rep(3L, P - 1))[o]
    got <- loglik_finite(tr, N = 10, beta = cs$beta, mu = cs$mu, psi = cs$psi, rho = cs$rho,
                         shifts = cs$shifts)
    ref <- fin_reference(pars, times, ttypes, c(0L, 0L, 1L, 0L, 1L, 1L))
    expect_equal(unname(got), ref, tolerance = 1e-10,
                 label = paste("shifts", paste(cs$shifts, collapse = " ")))
    expect_false(isTRUE(all.equal(got, plain)))
  }
})

test_that("the youngest event's code gives its own factor, and a tip at the root age no root correction", {
  times <- c(1, 1.5, 2, 2.5)
  for (rho in c(0, 0.3)) for (code in c(0L, 2L, 4L)) {
    pars <- c(10, 1.5, 0.3, 0.4, rho)
    codes <- c(code, 0L, 1L, 1L)
    expect_equal(unname(loglik_finite(dravolin_tree(times, codes), N = 10, beta = 1.5,
                                      mu = 0.3, psi = 0.4, rho = rho)),
                 fin_reference(pars, times, codes, c(0L, 0L, 1L, 0L, 1L, 1L)),
                 tolerance = 1e-10, label = paste("youngest code", code, "rho", rho))
  }
  # A lineage entering at the present has no factor, a sampling there psi.
  at0 <- function(code) dravolin_tree(c(0, 1, 1.5, 2), c(code, 0L, 1L, 1L))
  expect_equal(loglik_finite(at0(4L), 10, 1.5, 0.3, 0.4),
               loglik_finite(at0(0L), 10, 1.5, 0.3, 0.4) - log(0.4), tolerance = 1e-13)
  # A tip that shares the root age: the limit of a tip just below it.
  at <- loglik_finite(dravolin_tree(c(1, 1), c(0L, 1L)), 10, 1.5, 0.3, 0.4)
  below <- loglik_finite(dravolin_tree(c(1 - 1e-9, 1), c(0L, 1L)), 10, 1.5, 0.3, 0.4)
  expect_equal(at, below, tolerance = 1e-8)
})

test_that("tiny trees and tiny rates give finite values or an error naming the argument", {
  # Survival conditioning of short trees: the survival probability, about
  # k psi t, is one minus a probability near 1 in the walk. The closed form
  # is the limit of a large population; at t = 1e-16 nothing of it is left
  # in the walk's value.
  for (t in c(1e-16, 1e-10, 1e-7, 1e-4)) {
    tr <- dravolin_tree(c(0, t), c(0L, 1L))
    expect_equal(loglik_finite(tr, 1e4, 1.5, 0.3, 0.4, survival = TRUE, infected = 1),
                 c("1" = loglik_bds(tr, 1.5, 0.3, 0.4, survival = TRUE)), tolerance = 1e-9,
                 label = paste("root age", t))
  }
  v <- loglik_finite(dravolin_tree(c(0, 1e-7), c(0L, 1L)), 10, 1.5, 0.3, 0.4,
                     survival = TRUE, infected = 1:3)
  plain <- loglik_finite(dravolin_tree(c(0, 1e-7), c(0L, 1L)), 10, 1.5, 0.3, 0.4,
                         infected = 1:3)
  expect_equal(v, plain - log((1:3) * 0.4 * 1e-7), tolerance = 1e-6)
  # Where the series does not reach (rate shifts below the root, or a tiny
  # sampling rate over a long tree) a survival probability without digits
  # is an error naming the argument, not +Inf.
  expect_error(loglik_finite(dravolin_tree(c(0, 1e-16), c(0L, 1L)), 10, c(1.5, 2), 0.3, 0.4,
                             shifts = 1e-17, survival = TRUE),
               "'survival' must be FALSE for this tree", fixed = TRUE)
  expect_error(loglik_finite(dravolin_tree(c(0, 1), c(0L, 1L)), 10, 1.5, 0.3, 1e-12,
                             survival = TRUE),
               "'survival' must be FALSE for this tree", fixed = TRUE)
  # The error names the first entry asked for whose survival is lost (a
  # crown tree's entry k conditions its k + 1 hosts after the root split);
  # entries not asked for do not count.
  crown <- data.frame(times = c(0.5, 0.7, 1, 1), ttypes = c(0L, 0L, 1L, 1L))
  expect_error(loglik_finite(crown, 10, 1.5, 0.3, 1e-12, survival = TRUE, infected = c(3, 1)),
               "given 4 infected at the root age 1, is below 1e-09", fixed = TRUE)
  expect_identical(loglik_finite(crown, 10, 1.5, 0.3, 1e-12, survival = TRUE, infected = 0),
                   c("0" = -Inf))
  # beta near the smallest double: the branching's factor 2 beta (1 - 1/N)
  # is subnormal, and the value shifts with log(beta) as it does for 1e-300.
  tr <- dravolin_tree(c(0.5, 1, 1.5, 2), c(0L, 0L, 1L, 1L))
  ref <- loglik_finite(tr, 3, 1e-300, 0.3, 0.4) - log(1e-300)
  for (b in c(1e-310, 1e-315)) {
    v <- loglik_finite(tr, 3, b, 0.3, 0.4)
    expect_true(all(is.finite(v[-1])))
    expect_equal(v - log(b), ref, tolerance = 1e-6, label = paste("beta", b))
  }
})

test_that("N beyond the workspace is an R error, at the native routine's own bound", {
  tr <- data.frame(times = c(1, 2), ttypes = c(0, 1))
  for (N in c(2^31, 1e308, dravolin:::finite_max_N + 1)) {
    expect_error(loglik_finite(tr, N = N, beta = 1.5, mu = 0.3, psi = 0.4),
                 "'N' must be at most 16777165", fixed = TRUE)
  }
  expect_error(loglik_finite(tr, periods = data.frame(start = c(0, 0.5), N = c(10, 2e7),
                                                      beta = 1, mu = 0, psi = 1)),
               "'periods$N' must be at most", fixed = TRUE)
  # The native routine sizes its result at the bound (illegal rates then
  # fill it with -Inf) and refuses one host more with a single -Inf.
  m <- dravolin:::finite_max_N
  expect_length(fin_eval(c(m, -1, 0, 0, 0), c(1, 2), c(0L, 1L), 0L), m + 1)
  expect_length(fin_eval(c(m + 1, -1, 0, 0, 0), c(1, 2), c(0L, 1L), 0L), 1)
})

test_that("quiet calls print nothing", {
  set.seed(2024)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 100, max_samples = 40,
                           min_samples = 20)
  # At N = 5000 the survival walk leaves p(0) a little above 1, which the
  # native code reports when verbose.
  expect_silent(v <- loglik_finite(sim, 5000, 3, 0.2, 0.8, survival = TRUE, infected = 1))
  expect_true(is.finite(v))
  expect_silent(loglik_finite(dravolin_tree(c(1, 2), c(0L, 1L)), 10, 1.5, 0.3, 0.4,
                              survival = TRUE))
})
