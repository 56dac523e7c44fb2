# Ctrl-C in the middle of parallel work stops the workers the call set
# going: the next call under the same plan gets free workers at once
# instead of waiting for the abandoned elements (4 s each here, 16 s a
# worker). Each case runs in a child process (helper-sigint.R); the child
# reports how long its next call took.

test_that("an interrupted parallel grid leaves no work running behind it", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not_installed("future")
  skip_if(sanitized(), "the workers would need the sanitizer runtime")
  slow <- function(cores) bquote(loglik_grid(
    loglik_finite, data.frame(N = rep(20000, 8)), cores = .(cores), progress = FALSE,
    tree = data.frame(times = c(0, 1, 2, 3), ttypes = c(0, 0, 1, 1)), beta = 2, mu = 0.5,
    psi = 0.5, method = "full"))
  quick <- function(cores) bquote(system.time(loglik_grid(
    loglik_finite, data.frame(N = c(10, 20, 30, 40)), cores = .(cores), progress = FALSE,
    tree = data.frame(times = c(0, 1, 2, 3), ttypes = c(0, 0, 1, 1)), beta = 2, mu = 0.5,
    psi = 0.5))[["elapsed"]])
  lib <- dirname(find.package("dravolin"))
  cases <- list(
    list(what = "a user's multisession plan",
         setup = bquote(future::plan(future::multisession, workers = 2,
                                     rscript_libs = c(.(lib), .libPaths()))),
         cores = NULL),
    list(what = "a user's multicore plan",
         setup = quote(future::plan(future::multicore, workers = 2)), cores = NULL),
    list(what = "cores = 2 (forked workers of the call)", setup = NULL, cores = 2))
  for (cs in cases) {
    r <- sigint_child(slow(cs$cores), after = quick(cs$cores), setup = cs$setup, delay = 2,
                      limit = 40)
    expect_identical(r$outcome, "interrupted", label = cs$what)
    expect_lt(r$after, 8, label = cs$what)
  }
})
