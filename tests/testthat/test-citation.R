test_that("citation() names the package and both methods, without warnings", {
  expect_silent(cit <- citation("dravolin"))
  expect_length(cit, 3)
  expect_setequal(unlist(cit$doi),
                  c("10.1016/j.jtbi.2010.09.010", "10.1137/100788860"))
})
