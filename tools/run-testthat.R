# Runs the testthat suite against the package installed in the library given
# as the first argument; writes "passed failed" (counted in tests) to the file
# given as the second.
args <- commandArgs(trailingOnly = TRUE)
lib <- normalizePath(args[[1]])
counts_file <- args[[2]]
filter <- if (length(args) >= 3 && nzchar(args[[3]])) args[[3]] else NULL
.libPaths(c(lib, .libPaths()))
Sys.setenv(NOT_CRAN = "true")  # not a CRAN check: the slower tests run too
suppressPackageStartupMessages(library(testthat))
library(dravolin, lib.loc = lib)
res <- testthat::test_dir("tests/testthat", filter = filter,
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                          stop_on_failure = FALSE, package = "dravolin",
                          load_package = "installed")
df <- as.data.frame(res)
bad <- df$failed > 0 | df$error
writeLines(paste(sum(!bad & !df$skipped), sum(bad)), counts_file)
