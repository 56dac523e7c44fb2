# loglik_finite where the probability vector spans more than a double's
# range (high prevalence) or where the Taylor series cancels (small
# populations with large rates), against the extended-range references
# written from the model's definition: uniformisation in long double
# (tools/finite-reference, tests/cpp/support/finite_reference.h; stored
# values) and in log space (helper-finite-logspace.R; run here).

# Relative tolerance of loglik_finite against a reference: the references
# are good to about 1e-11 on these trees (their own accuracy is stated
# where they are defined and checked below), a double-precision walk that
# keeps every entry to a few units of rounding per product to about 1e-11.
exact_tol <- 1e-9

read_fixture_tree <- function(name) {
  tr <- read.csv(test_path("fixtures", name))
  dravolin_tree(tr$times, tr$ttypes)
}

small_cases <- function() {
  source(test_path("fixtures", "finite-small-cases.R"), local = TRUE)$value
}

small_loglik <- function(cs, method) {
  suppressWarnings(loglik_finite(dravolin_tree(cs$times, cs$ttypes), N = cs$N, beta = cs$beta,
                                 mu = cs$mu, psi = cs$psi, rho = cs$rho,
                                 shifts = if (length(cs$shifts)) cs$shifts,
                                 survival = cs$survival, method = method))
}

small_reference <- function(cs) {
  ls_loglik_finite(cs$times, cs$ttypes, cs$N, cs$beta, cs$mu, cs$psi, cs$rho,
                   if (length(cs$shifts)) cs$shifts, cs$survival)
}

test_that("the log-space reference agrees with the dense exponential and the long-double reference", {
  # Dense: exp(dt A) by expm in double, accurate near the top of the vector
  # only (its far tail loses digits, which is why it is not the reference
  # there). Long double: values printed by tools/finite-reference.
  skip_if_not_installed("expm")
  set.seed(5)
  for (i in 1:12) {
    P <- sample(1:2, 1)
    pars <- cbind(c(sample(10:30, 1) + (i %% 2) * 0.5, if (P > 1) sample(5:30, 1)),
                  runif(P, 0.5, 3), runif(P, 0, 1), runif(P, 0.1, 1), runif(1, 0.05, 0.95))
    tr <- fin_random_tree(sample(1:8, 1), sample(0:2, 1), shifts = P - 1)
    keep <- tr$ttypes != 3
    d <- fin_reference(pars, tr$times, tr$ttypes, c(0L, 0L, 1L, 0L, 1L, 1L))
    l <- ls_loglik_finite(tr$times[keep], tr$ttypes[keep], pars[, 1], pars[, 2], pars[, 3],
                          pars[, 4], pars[1, 5], tr$times[!keep])
    d <- d[seq_along(l)]
    near <- is.finite(l) & l > max(l) - 20
    expect_identical(is.finite(d), is.finite(l), info = i)
    expect_lt(max(abs(d[near] - l[near]) / pmax(1, abs(l[near]))), 1e-10, label = i)
  }
  # The t20 tree at k = 1, 2, 5, 20, 34, plain and conditioned on survival:
  # tools/finite-reference --rho 0.96 [--survival] --infected 1,2,5,20,34
  # t20.csv 34 19 0.0047 0.043 (the long-double reference, about 1e-13).
  t20 <- small_cases()[[1]]
  ld <- list(c(-171.658713120882, -172.432100863451, -173.433050744396,
               -174.932538564622, -175.504863876389),
             c(-171.658458815149, -172.432100796780, -173.433050744396,
               -174.932538564622, -175.504863876388))
  for (surv in 0:1) {
    t20$survival <- surv == 1
    expect_equal(small_reference(t20)[c(1, 2, 5, 20, 34) + 1], ld[[surv + 1]], tolerance = 1e-12)
  }
})

test_that("high-prevalence trees: default and full walks match the long-double reference", {
  # Trees of set.seed(1); simulate_epidemic(beta = 2, mu = 0.5, psi = 0.1,
  # N, max_samples = n, min_samples = n), evaluated with one infected host
  # at the root and at other entries (fixtures/high-prevalence-reference.csv,
  # which says how its values were computed and how accurate they are).
  ref <- read.csv(test_path("fixtures", "high-prevalence-reference.csv"), comment.char = "#")
  cases <- list()
  for (N in unique(ref$N)) {
    tree <- read_fixture_tree(sprintf("high-prevalence-N%d.csv", N))
    r <- ref[ref$N == N, ]
    for (method in c("window", "full")) {
      got <- loglik_finite(tree, N, 2, 0.5, 0.1, infected = r$infected, method = method)
      # The window is certified for the entries within 230 log-units of the
      # largest; those far below may lie outside it (-Inf).
      use <- method == "full" | r$reference >= max(r$reference) - 230
      if (method == "window") expect_true(all(got[!use] == -Inf | got[!use] < max(got) - 230))
      cases[[length(cases) + 1]] <- list(got = unname(got)[use], ref = r$reference[use],
                                         tol = exact_tol, info = sprintf("N = %d, %s", N, method))
    }
  }
  expect_exact_walk(cases, "the high-prevalence trees")
})

test_that("small cases where the double-precision walk failed: default and full match the log-space reference", {
  # Random trees and rates (N <= 60, rho, survival, rate shifts, lineages at
  # the present), every entry 0..N: fixtures/finite-small-cases.R says how
  # they were found.
  cases <- list()
  for (cs in small_cases()) {
    ref <- small_reference(cs)
    for (method in c("window", "full"))
      cases[[length(cases) + 1]] <- list(got = unname(small_loglik(cs, method)), ref = ref,
                                         tol = exact_tol, info = paste(cs$note, method))
  }
  expect_exact_walk(cases, "the small cases")
})

test_that("window and full agree within 1e-10 on every tree of the small-case table", {
  cases <- lapply(small_cases(), function(cs) {
    list(got = unname(small_loglik(cs, "window")), ref = unname(small_loglik(cs, "full")),
         tol = 1e-10, info = cs$note)
  })
  expect_exact_walk(cases, "window against full")
})

test_that("an interval beyond the walk's budget of products is an error that names the limit", {
  # beta = 1e7 on a tree of height 2.5 at N = 20 needs about 5e8 events of
  # the process; 3e6 (1.5e8 over the tree, below 2.1e7 per interval) is
  # still carried, and agrees with the smaller rates' value.
  d <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5), ttypes = c(0, 0, 0, 1, 1, 1))
  expect_error(loglik_finite(d, N = 20, beta = 1e7, mu = 0.3, psi = 0.4, infected = 1),
               "too long for its rates.*10\\^6 \\(N \\+ 1\\)")
  long <- transform(d, times = times * 4e6)
  expect_error(loglik_finite(long, N = 20, beta = 1, mu = 0.3, psi = 0.4, infected = 1),
               "too long for its rates")
  expect_equal(loglik_finite(d, N = 20, beta = 3e6, mu = 0.3, psi = 0.4, infected = 1),
               loglik_finite(d, N = 20, beta = 1e6, mu = 0.3, psi = 0.4, infected = 1),
               tolerance = 1e-5)
})

test_that("at high prevalence the walk on the pilot's windows is taken, and is exact", {
  # N = 5000 (1000 samples): the first walk gives up once its loss bound
  # cannot pass, and the walk on the pilot's windows is taken; its value is
  # held to the long-double reference in the test above. N = 4e4 (300
  # samples, lineages above 0.5% of the hosts): the pilot runs first.
  # Against the walk over every state (method = "full", which drops
  # nothing): the windows drop no weight that shows in 12 digits.
  tree <- read_fixture_tree("high-prevalence-N5000.csv")
  out <- capture.output(v <- loglik_finite(tree, 5000, 2, 0.5, 0.1, infected = 1, verbose = 2))
  expect_true(any(grepl("given up after", out)))
  expect_true(any(grepl("pilot's windows: .* taken", out)))
  # With a rate shift at age 1.5 to 4000 hosts and other rates (the pilot's
  # grid and the check cross the period's boundary).
  shifted <- function(method, verbose = 0) {
    loglik_finite(tree, c(5000, 4000), c(2, 2.5), 0.5, c(0.1, 0.15), shifts = 1.5,
                  infected = 1:3, method = method, verbose = verbose)
  }
  out <- capture.output(v <- shifted("window", verbose = 2))
  expect_true(any(grepl("pilot's windows: .* taken", out)))
  expect_lt(max(abs(v - shifted("full")) / abs(v)), 1e-12)
  skip_if_quick()
  set.seed(7)
  s <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.1, N = 4e4, max_samples = 300,
                         min_samples = 300)
  out <- capture.output(v <- loglik_finite(s$tree, 4e4, 2, 0.5, 0.1, infected = 1:5, verbose = 2))
  expect_false(any(grepl("^Exact walk 1", out)))
  expect_true(any(grepl("pilot's windows: .* taken", out)))
  full <- loglik_finite(s$tree, 4e4, 2, 0.5, 0.1, infected = 1:5, method = "full")
  expect_lt(max(abs(v - full) / abs(full)), 1e-12)
})
