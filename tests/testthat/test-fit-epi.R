test_that("fits in R0, delta and s reach the rates' maximum, and each gives the other's estimates", {
  tr <- fit_tree(2)
  cases <- list(
    list(rates = list(), epi = list()),
    list(rates = list(shifts = 1), epi = list(shifts = 1)),
    list(rates = list(fixed = list(psi = 0.4, mu = 0.6)), epi = list(fixed = list(delta = 1, s = 0.4)))
  )
  for (cs in cases) {
    r <- do.call(fit_bds, c(list(tr), cs$rates))
    e <- do.call(fit_bds, c(list(tr, parameters = "epi"), cs$epi))
    expect_equal(e$loglik, r$loglik, tolerance = 1e-7)
    expect_equal(coef(r, parameters = "epi"), coef(e), tolerance = 1e-4)
    expect_equal(coef(e, parameters = "rates"), coef(r), tolerance = 1e-4)
  }
  # An R0 per period: the effective reproduction number through time.
  e <- fit_bds(tr, shifts = 1, parameters = "epi")
  expect_named(coef(e), c("R01", "R02", "delta", "s"))
  # The rates from the definitions, at the epidemiological estimates.
  cf <- coef(e)
  expect_equal(e$loglik, loglik_bds(tr, beta = cf[1:2] * cf[["delta"]],
                                    mu = cf[["delta"]] * (1 - cf[["s"]]),
                                    psi = cf[["delta"]] * cf[["s"]], shifts = 1))
})

test_that("the finite model fits in R0, delta and s to the same maximum", {
  tr <- fit_tree(4, samples = 20, N = 60)
  r <- fit_finite(tr, fixed = list(N = 60, psi = 0.5))
  e <- fit_finite(tr, fixed = list(N = 60), start = list(s = 0.4), parameters = "epi")
  # psi fixed is no fixed coordinate of (R0, delta, s): the epi fit has one
  # more free parameter, and its maximum can only be higher.
  expect_gte(e$loglik, r$loglik - 1e-7)
  e2 <- fit_finite(tr, fixed = list(N = 60), parameters = "epi")
  r2 <- fit_finite(tr, fixed = list(N = 60))
  expect_equal(e2$loglik, r2$loglik, tolerance = 1e-6)
  expect_equal(coef(e2, parameters = "rates"), coef(r2), tolerance = 1e-3)
})

test_that("the profile interval of R0 is the one from R0 held on a grid, the others re-estimated", {
  tr <- fit_tree(3)
  fit <- fit_bds(tr, parameters = "epi")
  ci <- confint(fit, "R0")
  # Brute force: a fresh fit at each R0 of a grid around each end of the
  # interval, the crossing of the 95 % drop interpolated between the points.
  cut <- fit$loglik - qchisq(0.95, 1) / 2
  brute <- function(r0) fit_bds(tr, fixed = list(R0 = r0), parameters = "epi")$loglik - cut
  ends <- vapply(1:2, function(k) {
    g <- seq(ci[k] * 0.9, ci[k] * 1.1, length.out = 9)
    v <- vapply(g, brute, 0)
    i <- which(diff(sign(v)) != 0)[1]
    g[i] - v[i] * (g[i + 1] - g[i]) / (v[i + 1] - v[i])
  }, 0)
  expect_equal(unname(ci[1, ]), ends, tolerance = 2e-3)
  # The same interval from the fit in rates, all of them free.
  expect_equal(confint(fit_bds(tr), "R0", parameters = "epi"), ci, tolerance = 1e-4)
})

test_that("epidemiological coordinates take starts, fixed values and bounds, and refuse rates", {
  tr <- fit_tree(2)
  fit <- fit_bds(tr, fixed = list(s = 0.5, delta = 0.8), bounds = list(R0 = c(1, 10)),
                 parameters = "epi")
  expect_named(coef(fit), "R0")
  expect_equal(fit$fixed[c("delta", "s")], c(delta = 0.8, s = 0.5))
  expect_error(fit_bds(tr, start = list(beta = 2), parameters = "epi"),
               "'start' must be named after parameters of the model \\(R0, delta, s, rho\\)")
  expect_error(fit_bds(tr, fixed = list(s = 1.5), parameters = "epi"), "'fixed\\$s' must be")
  expect_error(fit_bds(tr, parameters = "R0"), "'parameters' must be \"rates\" or \"epi\"")
  expect_error(coef(fit, parameters = "both"), "'parameters' must be")
  # With R0 alone free, beta alone moves: its profile interval is R0's
  # times the fixed delta.
  expect_equal(unname(confint(fit, parameters = "rates")), unname(confint(fit) * 0.8),
               tolerance = 1e-4)
  # A constraint that fixes no coordinate of the other set has no profile
  # there: Wald intervals, said so.
  fit <- fit_bds(tr, fixed = list(s = 0.5), parameters = "epi")
  expect_warning(ci <- confint(fit, parameters = "rates"), "Wald intervals")
  expect_equal(rownames(ci), c("beta", "mu", "psi"))
  expect_true(all(ci[, 1] < coef(fit, parameters = "rates") & coef(fit, parameters = "rates") < ci[, 2]))
})

test_that("a ridge of the closed form is reported in R0, delta and s", {
  # Survival conditioning without sampling at the present: only
  # beta - mu - psi = delta (R0 - 1) and beta psi = R0 delta^2 s are
  # identifiable, whichever coordinates the fit is in.
  tr <- fit_tree(2)
  r <- fit_bds(tr, survival = TRUE)
  e <- fit_bds(tr, survival = TRUE, parameters = "epi")
  expect_equal(e$loglik, r$loglik, tolerance = 1e-6)
  expect_equal(unname(e$combinations), unname(r$combinations), tolerance = 1e-4)
  expect_named(e$combinations, c("delta * (R0 - 1)", "R0 * delta^2 * s"))
  expect_output(print(e), "only delta \\* \\(R0 - 1\\) and R0 \\* delta\\^2 \\* s are identifiable")
})
