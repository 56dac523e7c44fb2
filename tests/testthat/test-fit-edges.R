test_that("N at the top of its search range is reported as not bounded above, against the closed form", {
  tr <- fit_tree(1, 25)
  fit <- fit_finite(tr, fixed = list(mu = 0.5))
  raw <- fit$coefficients
  expect_identical(coef(fit)[["N"]], Inf)
  expect_identical(coef(fit, complete = TRUE)[["N"]], Inf)
  # The limit as N grows: the birth-death-sampling model at the same rates.
  limit <- loglik_bds(tr, beta = raw[["beta"]], mu = 0.5, psi = raw[["psi"]])
  expect_equal(fit$unbounded$limit, limit, tolerance = 1e-12)
  expect_equal(fit$unbounded$difference, limit - fit$loglik, tolerance = 1e-12)
  out <- capture.output(print(fit))
  expect_true(any(grepl("N not bounded above by the data: at N = 1000", out)))
  expect_false(any(grepl("at the edge of the search range", out)))
  # An estimate inside the range stays one.
  inner <- fit_finite(fit_tree(4, 25), fixed = list(mu = 0.5))
  expect_null(inner$unbounded)
  expect_true(is.finite(coef(inner)[["N"]]))
})

test_that("Wald intervals stay within the range, and are one-sided or refused with the reason", {
  # N's lower end on the log scale would be 0.32 here, below the 12
  # lineages that N must hold.
  tr <- fit_tree(7, 25)
  fit <- fit_finite(tr, fixed = list(mu = 0.5))
  w <- confint(fit, "N", method = "wald")
  expect_identical(w[1, 1], dravolin:::trees_info(list(tr), 0L)$lineages)
  expect_gt(w[1, 2], coef(fit)[["N"]])
  # A rate estimated at 0: from 0, the other end not given, and why.
  at0 <- fit_bds(fit_tree(1, 100))
  expect_warning(w <- confint(at0, method = "wald"),
                 "mu is estimated at 0, the end of its range: its Wald interval is one-sided")
  expect_identical(unname(w["mu", ]), c(0, NA))
  expect_true(all(is.finite(w[c("beta", "psi"), ])))
  out <- capture.output(print(summary(at0, method = "wald")))
  expect_true(any(grepl("Note: mu is estimated at 0.*one-sided", out)))
})

test_that("a profile interval that reaches a bound the likelihood takes ends there", {
  skip_if_not_installed("ape")
  phy <- shift_phylo(5, tips = c(40, 120))
  fit <- fit_bds(phy, fixed = list(psi = 0, rho = 0.5), shifts = 1, vary = c("beta", "mu"),
                 survival = TRUE)
  expect_gt(coef(fit)[["mu1"]], 0.1)
  ci <- confint(fit, "mu1", progress = FALSE)
  expect_identical(ci[1, 1], 0)
  expect_null(attr(ci, "open"))
  # The profile at mu1 = 0, by a plain maximisation over the other rates,
  # lies within the cut.
  at0 <- function(x) {
    -suppressWarnings(loglik_bds(phy, beta = x[1:2], mu = c(0, x[3]), psi = 0, rho = 0.5,
                                 shifts = 1, survival = TRUE))
  }
  best <- -stats::nlminb(c(1, 3, 0.5), at0, lower = c(1e-6, 1e-6, 0))$objective
  expect_gt(best, fit$loglik - qchisq(0.95, 1) / 2)
})

test_that("with psi at 0 and serially sampled tips the fit's error names the remedy", {
  tr <- fit_tree(3)
  err <- tryCatch(fit_bds(tr, fixed = list(psi = 0)), error = conditionMessage)
  expect_match(err, "the log-likelihood is -Inf at the start values")
  expect_match(err, "rho_sampled = TRUE", fixed = TRUE)
  expect_match(err, "larger 'tol'", fixed = TRUE)
  expect_false(grepl("give other values", err))
})
