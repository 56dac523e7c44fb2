# Runs f(arg) in a fresh R process with this session's library paths, under
# a time limit, so that an input that used to crash R fails its test instead
# of ending the whole run. Returns the value of f(arg), or a string that says
# how the child process ended. `f` is run without its enclosing environment:
# it sees only `arg` and the attached dravolin package.
in_child <- function(f, arg = NULL, timeout = 60) {
  environment(f) <- globalenv()
  input <- tempfile(fileext = ".rds")
  output <- tempfile(fileext = ".rds")
  on.exit(unlink(c(input, output)), add = TRUE)
  saveRDS(list(f = f, arg = arg, lib = .libPaths()), input)
  code <- sprintf(paste0("a <- readRDS('%s'); .libPaths(a$lib); ",
                         "suppressPackageStartupMessages(library(dravolin)); ",
                         "saveRDS(a$f(a$arg), '%s')"), input, output)
  status <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                     c("--vanilla", "-e", shQuote(code)),
                                     stdout = FALSE, stderr = FALSE, timeout = timeout))
  if (!file.exists(output)) return(sprintf("the child R process ended with status %s", status))
  readRDS(output)
}
