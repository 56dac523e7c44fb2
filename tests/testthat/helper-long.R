# Tests that take more than a few seconds (distribution checks over hundreds
# of replicates) run in `make test` and CI; DRAVOLIN_QUICK=1 skips them in a
# quick loop.
skip_if_quick <- function() {
  skip_if(nzchar(Sys.getenv("DRAVOLIN_QUICK")), "DRAVOLIN_QUICK is set: long test")
  skip_on_cran()
}
