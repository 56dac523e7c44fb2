# Replays one call of tools/fuzz/regressions.R and checks its answer as the
# fuzzer checks random calls; the exit status says whether it passed.
#   Rscript replay.R LIB ID
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "entry-points.R"))
source(file.path(here, "regressions.R"))
library(dravolin, lib.loc = args[[1]])
reg <- Filter(function(r) r$id == args[[2]], regressions)[[1]]
if (!is.null(reg$fun)) {
  # A call of one of the package's R functions: it must come back, with the
  # R error that the record names.
  msg <- tryCatch({ do.call(getExportedValue("dravolin", reg$fun), reg$args); "no error" },
                  error = conditionMessage)
  if (!grepl(reg$error, msg)) { cat("expected an error matching", reg$error, "got:", msg, "\n"); quit(status = 1) }
  quit(status = 0)
}
ep <- Filter(function(e) e$name == reg$entry, entry_points)[[1]]
if (!is.loaded(ep$name, PACKAGE = "dravolin")) { cat("not built\n"); quit(status = 0) }
set.seed(1)
problem <- NULL
sink(file(nullfile(), open = "w"))
res <- tryCatch(withCallingHandlers(
  if (ep$convention == "Call") do.call(.Call, c(list(ep$name), reg$args, list(PACKAGE = "dravolin")), quote = TRUE)
  else do.call(.C, c(list(ep$name), reg$args, list(NAOK = TRUE, PACKAGE = "dravolin")), quote = TRUE),
  warning = function(w) { problem <<- c(problem, conditionMessage(w)); invokeRestart("muffleWarning") }),
  error = function(e) { problem <<- c(problem, conditionMessage(e)); NULL })
sink()
if (is.null(problem)) problem <- ep$check(res, reg)
if (!is.null(problem)) { cat(problem, sep = "\n"); quit(status = 1) }
