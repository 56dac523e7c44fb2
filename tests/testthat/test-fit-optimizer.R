# The fitters' optimiser has its own argument, `optimizer`; `method` is the
# likelihood's, and an optimiser's name given as `method` keeps its old
# meaning.

test_that("optimizer chooses the optimiser and method reaches the likelihood", {
  set.seed(5)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 60, max_samples = 20)
  fixed <- list(mu = 0.5, N = 60)
  base <- fit_finite(sim, fixed = fixed)
  cases <- list(
    list(args = list(method = "full"), optimizer = "nlminb", walk = "full"),
    list(args = list(method = "window"), optimizer = "nlminb", walk = "window"),
    list(args = list(optimizer = "Nelder-Mead", method = "full"), optimizer = "Nelder-Mead", walk = "full"),
    list(args = list(method = "Nelder-Mead"), optimizer = "Nelder-Mead", walk = NULL),
    list(args = list(method = "nlminb"), optimizer = "nlminb", walk = NULL),
    list(args = list(method = "Nelder"), optimizer = "Nelder-Mead", walk = NULL))
  for (cs in cases) {
    f <- do.call(fit_finite, c(list(sim, fixed = fixed), cs$args))
    info <- paste(names(cs$args), unlist(cs$args), collapse = ", ")
    expect_identical(f$method, cs$optimizer, info = info)
    expect_identical(f$model$settings$method, cs$walk, info = info)
    # Both walks give one likelihood to rounding: the same estimates.
    expect_equal(coef(f), coef(base), tolerance = 1e-4, info = info)
  }
  # The full walk is the one the fit evaluates.
  full <- fit_finite(sim, fixed = fixed, method = "full")
  expect_equal(logLik(full)[[1]],
               loglik_finite(sim, N = 60, beta = coef(full)[["beta"]], mu = 0.5,
                             psi = coef(full)[["psi"]], method = "full")[[2]], tolerance = 1e-10)
})

test_that("an optimiser in both arguments, or a likelihood method the model lacks, is an error", {
  tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5), ttypes = c(0, 0, 0, 1, 1, 1))
  cases <- list(
    list(quote(fit_finite(tr, optimizer = "nlminb", method = "Nelder-Mead")), "not an optimiser in both"),
    list(quote(fit_finite(tr, optimizer = "BFGS")), "'optimizer' must be \"nlminb\" or \"Nelder-Mead\""),
    list(quote(fit_finite(tr, method = "exact")),
         "'method' must be \"window\" or \"full\" (the walk of loglik_finite), or the name of an optimiser"),
    list(quote(fit_bds(tr, method = "full")), "'method' must be \"nlminb\" or \"Nelder-Mead\" (got \"full\")"))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = deparse(cs[[1]])[1])
})
