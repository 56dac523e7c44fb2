# The six native entry points are registered with their argument counts, and
# the calls by name that existing callers make keep working beside the
# registered symbols.

test_that("every entry point is registered with its number of arguments", {
  r <- getDLLRegisteredRoutines("dravolin")
  counts <- function(x) vapply(x, function(s) s$numParameters, 0L)
  expect_equal(counts(r$.Call)[c("infTreeEval", "dravolinEval", "RSimEpi", "RNewick")],
               c(infTreeEval = 4L, dravolinEval = 4L, RSimEpi = 4L, RNewick = 6L))
  expect_identical(counts(r$.Call)[["RNewickText"]], 7L)
  expect_equal(counts(r$.C)[c("rDravolin", "RSimTrees")],
               c(rDravolin = 14L, RSimTrees = 10L))
})

test_that("calls by name and by registered symbol give the same value", {
  pars <- c(10, 2, 0.5, 0.5, 0)
  times <- c(0, 0.3, 1)
  codes <- c(0L, 0L, 1L)
  by_name <- .Call("dravolinEval", pars, times, codes, 0L, PACKAGE = "dravolin")
  by_symbol <- .Call(dravolin:::C_dravolinEval, pars, times, codes, 0L)
  expect_identical(by_name, by_symbol)
  expect_identical(.Call("infTreeEval", pars[2:5], times, codes, 0L, PACKAGE = "dravolin"),
                   .Call(dravolin:::C_infTreeEval, pars[2:5], times, codes, 0L))
  out <- .C("rDravolin", 10, 1L, 2, 0.5, 0.5, 2L, 1L, c(0.3, 1), c(0L, 1L),
            c(0, rep(0.5, 10)), 0, 1L, 0L, 1L, PACKAGE = "dravolin")
  expect_length(out[[10]], 11)
  expect_true(all(is.finite(out[[10]][3:11])))  # two lineages: k >= 2
})

test_that("a call with the wrong number of arguments is an R error, not a crash", {
  expect_error(.Call("dravolinEval", 1, 2, PACKAGE = "dravolin"), "expecting 4")
  expect_error(.C("RSimTrees", 1L, PACKAGE = "dravolin"), "expecting 10")
})
