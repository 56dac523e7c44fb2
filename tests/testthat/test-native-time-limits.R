# A time limit (setTimeLimit) reached inside native work is the error R
# raises for it in R code, caught by tryCatch(error = ), and it ends the
# whole call: the fitters and profiles do not take it for a failed
# evaluation and go on. Each case runs in a child process (helper-sigint.R)
# that reports the message of the error its tryCatch(error = ) caught; a
# limit turned into an interrupt would pass that handler by and end the
# child's script.

test_that("a time limit inside native work is a catchable error that ends the call", {
  skip_on_cran()
  skip_on_os("windows")
  # The child's own tryCatch(error = ) must catch the limit; what it caught
  # comes out as the message of a final error.
  limited <- function(long) bquote({
    caught <- tryCatch({
      setTimeLimit(elapsed = 1, transient = TRUE)
      .(long)
      "nothing"
    }, error = function(e) conditionMessage(e))
    stop("caught: ", caught)
  })
  cases <- list(
    list(what = "a plain R loop (the control)", long = quote(repeat {})),
    list(what = "the finite-population likelihood at N = 20000",
         long = quote(loglik_finite(data.frame(times = c(0, 10, 20, 30), ttypes = c(0, 0, 1, 1)),
                                    N = 20000, beta = 2, mu = 0.5, psi = 0.5, method = "full"))),
    list(what = "a runaway simulation",
         long = quote(simulate_epidemic(beta = 2, mu = 0, psi = 1e-9, max_samples = 10))),
    # Minutes of profiles along the ridge of the rates: every evaluation the
    # limit stops inside must end the summary, not count as a failure.
    list(what = "the summary of a finite-population fit",
         long = quote({
           set.seed(3)
           sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 100, max_samples = 40)
           summary(fit_finite(sim, starts = 2))
         })))
  for (cs in cases) {
    took <- system.time(msg <- run_child_r(limited(cs$long), limit = 40))[["elapsed"]]
    expect_match(msg, "caught: reached elapsed time limit", fixed = TRUE, label = cs$what)
    expect_lt(took, 20, label = cs$what)
  }
})
