library(testthat)
library(dravolin)
test_check("dravolin")
