# The reference is the exact profile of a pure-birth tree over the shift age
# (helper-shift-trees.R), evaluated on a grid of 20000 ages and just either
# side of every branching age (where the profile of a piece may peak): its
# maximum is exact to 1e-8 of the height at the ends of the pieces, its
# interval to the grid's resolution, 2e-4 of the height.

test_that("an estimated shift age reaches the exact profile's maximum and interval", {
  tr <- yule_shift_tree(7, rates = c(2, 0.8))
  fx <- list(mu = 0, psi = 0, rho = 1)
  fit <- fit_bds(tr, fixed = fx, shifts = NA)
  none <- fit_bds(tr, fixed = fx)
  root <- max(tr$times)
  offset <- none$loglik - yule_shift_profile(tr, root)
  b <- tr$times[tr$times < root]
  grid <- sort(c(seq(0, root, length.out = 20001)[-c(1, 20001)], b - 1e-8 * root,
                 b + 1e-8 * root))
  exact <- yule_shift_profile(tr, grid) + offset
  expect_named(coef(fit), c("beta1", "beta2", "shift1"))
  expect_equal(fit$loglik, max(exact), tolerance = 1e-6)
  expect_gte(fit$loglik, max(exact) - 1e-6)
  expect_lt(abs(coef(fit)[["shift1"]] - grid[which.max(exact)]), 1e-3)
  # The interval: the ages whose exact profile is within the drop.
  ci <- confint(fit, "shift1")
  inside <- grid[exact >= max(exact) - qchisq(0.95, 1) / 2]
  expect_equal(unname(ci[1, ]), range(inside), tolerance = 1e-3)
  # Counted as a parameter: one more than the rates.
  expect_equal(fit$df, 3)
  expect_equal(attr(logLik(fit), "df"), 3)
  expect_equal(anova(none, fit)[["Df diff"]][2], 2)
  expect_true(is.na(vcov(fit)["shift1", "shift1"]))
})

test_that("shift ages to estimate sit among fixed ones, named after their place", {
  tr <- yule_shift_tree(8, rates = c(2, 0.8))
  fx <- list(mu = 0, psi = 0, rho = 1)
  f1 <- fit_bds(tr, fixed = fx, shifts = c(NA, 2.5))
  expect_named(coef(f1), c("beta1", "beta2", "beta3", "shift1"))
  expect_true(coef(f1)[["shift1"]] > 0 && coef(f1)[["shift1"]] < 2.5)
  f2 <- fit_bds(tr, fixed = fx, shifts = c(0.5, NA), start = list(shift2 = 2))
  expect_named(coef(f2), c("beta1", "beta2", "beta3", "shift2"))
  expect_gt(coef(f2)[["shift2"]], 0.5)
  # Its maximum is at least the fixed-age fits' at the scan's points.
  at <- vapply(c(1, 1.5, 2, 2.5), function(s) {
    fit_bds(tr, fixed = fx, shifts = c(0.5, s))$loglik
  }, 0)
  expect_gte(f2$loglik, max(at) - 1e-6)
  expect_error(fit_bds(tr, fixed = fx, shifts = c(NA, 2.5), start = list(shift2 = 1)),
               "'start' must be naming shift ages to estimate")
  expect_error(fit_bds(tr, fixed = fx, shifts = c(NA, -1)), "'shifts' must be")
})

test_that("intervals that are disconnected or reach the end of the range are stated as such", {
  # A tree without a shift: the profile of the shift age is nearly flat,
  # with a peak near the present; at a level close to 1 its interval is
  # the whole range.
  tr <- yule_shift_tree(9, rates = c(1, 1))
  fit <- fit_bds(tr, fixed = list(mu = 0, psi = 0, rho = 1), shifts = NA)
  s <- summary(fit, level = 1 - 1e-12)
  expect_equal(unname(s$coefficients["shift1", 3:4]), c(0, max(tr$times)))
  expect_output(print(s), "Note: the interval of shift1 is one-sided: it reaches the lower end")
  ci <- confint(fit, "shift1")
  seg <- attr(ci, "segments")$shift1
  expect_gt(nrow(seg), 1L)
  expect_equal(unname(ci[1, ]), unname(c(seg[1, 1], seg[nrow(seg), 2])))
  expect_match(attr(ci, "notes"), "disconnected")
})

test_that("the finite-population fitter estimates a shift age too", {
  tr <- yule_shift_tree(7, rates = c(2, 0.8), height = 2.5)
  fx <- list(N = 400, mu = 0, psi = 0, rho = 1)
  fit <- fit_finite(tr, fixed = fx, shifts = NA)
  expect_named(coef(fit), c("beta1", "beta2", "shift1"))
  s <- coef(fit)[["shift1"]]
  near <- fit_finite(tr, fixed = fx, shifts = s)
  expect_equal(fit$loglik, near$loglik, tolerance = 1e-6)
  expect_gte(fit$loglik, fit_finite(tr, fixed = fx, shifts = s * 1.1)$loglik)
})
