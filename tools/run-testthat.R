# Runs the testthat suite against the package installed in the library given
# as the first argument; writes "passed failed skipped" (counted in tests) to
# the file given as the second, and lists every skip with its reason.
# A skip because a package cannot be loaded counts as a failure: the test
# set-up installs every package that DESCRIPTION names, so such a skip means a
# package is missing, not that a platform lacks an optional feature.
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
skip_reason <- vapply(res, function(t) {
  skips <- Filter(function(e) inherits(e, "expectation_skip"), t$results)
  if (length(skips)) conditionMessage(skips[[1]]) else NA_character_
}, "")
missing_package <- !is.na(skip_reason) & grepl("cannot be loaded", skip_reason)
bad <- df$failed > 0 | df$error | missing_package
skipped <- df$skipped & !bad
for (i in which(!is.na(skip_reason))) {
  cat(sprintf("%s %s: %s: %s\n", if (missing_package[i]) "FAILED (missing package)" else "skipped",
              df$file[i], df$test[i], sub("^Reason: ", "", skip_reason[i])))
}
writeLines(paste(sum(!bad & !skipped), sum(bad), sum(skipped)), counts_file)
