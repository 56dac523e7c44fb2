# make lint: the R code against the linters of .lintr, R/ and vignettes/ as
# they are and tests/testthat/ without the line length and the brace rules
# (tables of cases keep a case, compact blocks included, on one line). Prints every finding; exits non-zero when there is
# one.
#   Rscript tools/lint.R
suppressPackageStartupMessages(library(lintr))
settings <- read.dcf(".lintr", fields = "linters")[1, "linters"]
linters <- eval(parse(text = settings), envir = asNamespace("lintr"))
tests <- linters
tests$line_length_linter <- NULL
tests$brace_linter <- NULL
found <- c(lint_dir("R", linters = linters),
           lint_dir("vignettes", linters = linters, pattern = "\\.Rmd$"),
           lint_dir("tests/testthat", linters = tests))
if (length(found)) print(found)
cat(sprintf("lint: %d finding%s\n", length(found), if (length(found) == 1) "" else "s"))
quit(status = length(found) > 0)
