# Inputs that once made an evaluation or a simulation run without end (or
# overflow integer arithmetic on the way): each must now come back at once
# with the documented refusal.

finite_eval <- function(parameters, times, ttypes, flags) {
  .Call("dravolinEval", parameters, times, ttypes, flags, PACKAGE = "dravolin")
}

r_dravolin <- function(N, ki, t0, p = c(0, rep(0.4, N))) {
  .C("rDravolin", as.double(N), as.integer(ki), 1.5, 0.3, 0.4, 3L, 1L,
     c(0.5, 1, 1.5), c(0L, 1L, 1L), as.double(p), as.double(t0), 1L, 0L, 1L,
     NAOK = TRUE, PACKAGE = "dravolin")[[10]]
}

test_that("absurd rates or lineage counts give -Inf instead of a runaway integration", {
  times <- c(0.1, 0.5, 1, 1.5)
  codes <- c(0L, 0L, 1L, 1L)
  # psi = 2^53: some 1e15 Taylor steps per interval.
  expect_identical(finite_eval(c(5, 1, 0, 2^53, 0.5), times, codes, 0L), rep(-Inf, 6))
  expect_output(finite_eval(c(5, 1, 0, 2^53, 0.5), times, codes, c(0L, 2L)),
                "Interval too long for the rates", fixed = TRUE)
  # Lineages at the root NA (the most negative int), or beyond 2^30.
  for (root in c(NA, 2^30, -2^30)) {
    out <- capture.output(v <- finite_eval(c(10, 1.5, 0.3, 0.4, 0.5), times, codes,
                                           c(0L, 1L, 1L, root)))
    expect_identical(v, rep(-Inf, 11))
    msg <- if (is.na(root)) "lineages at the root must not be NA" else "lineage counts beyond 2^30"
    expect_true(any(grepl(msg, out, fixed = TRUE)), info = root)
  }
  # An infinite population size is refused before anything is sized.
  expect_identical(finite_eval(c(Inf, 1.5, 0.3, 0.4, 0.5), times, codes, 0L), -Inf)
})

test_that("the .C integration refuses an unrepresentable lineage count and an endless interval", {
  expect_identical(r_dravolin(10, NA, 0.1), rep(-Inf, 11))
  expect_identical(r_dravolin(10, 2^30, 0.1), rep(-Inf, 11))
  expect_identical(r_dravolin(10, 1L, -2^31), rep(-Inf, 11))
  # The same call with an ordinary start time is a likelihood.
  expect_true(all(is.finite(r_dravolin(10, 1L, 0.1)[2:11])))
})

test_that("the simulator refuses negative rates without drawing", {
  set.seed(5)
  seed <- .Random.seed
  for (pars in list(c(0, 1.372, -0.947, 0.847), c(0, -1, 0, 0), c(10, 2, 0, -0.5))) {
    res <- .Call("RSimEpi", pars, 5L, 1L, Inf, PACKAGE = "dravolin")
    expect_identical(names(res), c("times", "ttypes", "itimes", "dtimes", "dtypes", "id", "parent"))
    expect_true(all(lengths(res) == 0))
    out <- .C("RSimTrees", as.integer(pars[1]), pars[2], pars[3], pars[4], 5L, 1L,
              1, 10L, rep(-7, 10), rep(-7L, 10), PACKAGE = "dravolin")
    expect_identical(out[[9]], rep(-7, 10))
    expect_identical(out[[10]], rep(-7L, 10))
  }
  expect_identical(.Random.seed, seed)
})
