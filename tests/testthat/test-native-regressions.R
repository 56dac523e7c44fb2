# Calls that once misbehaved, found by the sanitizer builds and the fuzzers.

test_that("root lineage counts at the ends of the integer range count exactly", {
  pars <- c(1.5, 0.3, 0.4, 0.5)
  times <- c(0.1, 0.2)
  ttypes <- c(0L, 1L)  # one tip, one branching: the count ends where it began
  base <- inf_eval(pars, times, ttypes, c(0L, 0L, 0L))
  # NA (INT_MIN) lineages at the root: a count that is no number is refused.
  expect_identical(inf_eval(pars, times, ttypes, c(0L, 0L, NA)), -Inf)
  # .Machine$integer.max lineages and one more branching than tips: the count
  # at the present is 2^31 (it used to wrap round to a negative number).
  expect_equal(inf_eval(pars, c(times, 0.3), c(ttypes, 1L), c(0L, 0L, .Machine$integer.max)),
               inf_eval(pars, c(times, 0.3), c(ttypes, 1L), c(0L, 0L, 0L)) + 2^31 * log(0.5))
})

# The calls below answer with the documented shape in any build; built with
# the sanitizers (make sanitize) they also show that no undefined behaviour
# happens on the way.
test_that("population sizes that cannot be sized are refused with a single -Inf", {
  tr <- list(times = c(0.1, 0.5, 1, 1.5), ttypes = c(0L, 0L, 1L, 1L))
  for (N in c(Inf, -Inf, NaN, 2^31, 1e300)) {
    got <- .Call("dravolinEval", c(N, 1.5, 0.3, 0.4, 0.5), tr$times, tr$ttypes, 0L,
                 PACKAGE = "dravolin")
    expect_identical(got, -Inf, info = paste("N =", N))
  }
})

test_that("extreme lineage counts at the root give a real vector of the documented length", {
  tr <- list(times = c(0.1, 0.5, 1, 1.5), ttypes = c(0L, 0L, 1L, 1L))
  for (L in c(NA, -.Machine$integer.max, .Machine$integer.max)) {
    got <- .Call("dravolinEval", c(10, 1.5, 0.3, 0.4, 0.5), tr$times, tr$ttypes,
                 c(0L, 0L, 1L, L), PACKAGE = "dravolin")
    expect_type(got, "double")
    expect_true(length(got) %in% c(1L, 11L), info = paste("L =", L))
  }
})
