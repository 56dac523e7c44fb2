# Calls that once misbehaved, found by the sanitizer builds and the fuzzers.

test_that("root lineage counts at the ends of the integer range count exactly", {
  pars <- c(1.5, 0.3, 0.4, 0.5)
  times <- c(0.1, 0.2)
  ttypes <- c(0L, 1L)  # one tip, one branching: the count ends where it began
  base <- inf_eval(pars, times, ttypes, c(0L, 0L, 0L))
  # NA (INT_MIN) lineages at the root: no rho term, as for any count <= 0.
  expect_identical(inf_eval(pars, times, ttypes, c(0L, 0L, NA)), base)
  # .Machine$integer.max lineages and one more branching than tips: the count
  # at the present is 2^31 (it used to wrap round to a negative number).
  expect_equal(inf_eval(pars, c(times, 0.3), c(ttypes, 1L), c(0L, 0L, .Machine$integer.max)),
               inf_eval(pars, c(times, 0.3), c(ttypes, 1L), c(0L, 0L, 0L)) + 2^31 * log(0.5))
})
