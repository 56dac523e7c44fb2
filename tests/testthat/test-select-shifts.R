test_that("select_shifts tabulates fits with 0 to k estimated shifts and chooses one", {
  tr <- yule_shift_tree(7, rates = c(3, 0.6))
  sel <- select_shifts(tr, max_shifts = 2, fixed = list(mu = 0, psi = 0, rho = 1))
  tab <- sel$table
  expect_equal(tab$shifts, 0:2)
  expect_equal(tab$df, c(1, 3, 5))
  expect_equal(tab$loglik, vapply(sel$fits, `[[`, 0, "loglik"))
  expect_equal(tab$AIC, vapply(sel$fits, AIC, 0))
  # Each search starts from the ages of the one before: more shifts never
  # fit worse.
  expect_true(all(diff(tab$loglik) >= -1e-6))
  expect_equal(sel$chosen, which.min(tab$AIC) - 1L)
  expect_gte(sel$chosen, 1L)
  expect_output(print(sel), "Chosen by AIC")
  expect_error(select_shifts(tr, shifts = 1), "leave out 'shifts'")
})
