# Builds every vignette against the package installed in the library given as
# the first argument, into the folder given as the second; writes "passed
# failed" (counted in vignettes) to the file given as the third.
args <- commandArgs(trailingOnly = TRUE)
lib <- normalizePath(args[[1]])
out <- args[[2]]
counts_file <- args[[3]]
.libPaths(c(lib, .libPaths()))
dir.create(out, recursive = TRUE, showWarnings = FALSE)
out <- normalizePath(out)
passed <- 0L
failed <- 0L
for (f in sort(list.files("vignettes", pattern = "\\.Rmd$", full.names = TRUE))) {
  # Knitting happens in a scratch folder so that no figure or cache lands in
  # the sources.
  scratch <- tempfile("vignette")
  dir.create(scratch)
  ok <- tryCatch({
    rmarkdown::render(f, output_dir = out, intermediates_dir = scratch,
                      knit_root_dir = scratch, envir = new.env(), quiet = TRUE)
    TRUE
  }, error = function(e) {
    message(basename(f), ": ", conditionMessage(e))
    FALSE
  })
  unlink(scratch, recursive = TRUE)
  cat(sprintf("%s %s\n", if (ok) "ok    " else "FAILED", basename(f)))
  if (ok) passed <- passed + 1L else failed <- failed + 1L
}
writeLines(paste(passed, failed), counts_file)
