# Replays one call of tools/fuzz/regressions.R and checks its answer as the
# fuzzer checks random calls, then by the call's own `check` if it has one;
# the exit status says whether it passed.
#   Rscript replay.R LIB ID
# Calls through the package's R functions, an R expression `expr` (entry
# "R") or an exported function `fun` with `args`, must print nothing and
# warn of nothing, raise an error with `error` in its message when one is
# given (a fixed text for `expr`, a regular expression for `fun`) and none
# otherwise, and pass `check`.
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "entry-points.R"))
source(file.path(here, "regressions.R"))
library(dravolin, lib.loc = args[[1]])
reg <- Filter(function(r) r$id == args[[2]], regressions)[[1]]
set.seed(1)
problem <- NULL
note <- function(...) problem <<- c(problem, paste0(...))
failed <- NULL
run <- function(call) {
  printed <- capture.output(res <- tryCatch(withCallingHandlers(call(),
    warning = function(w) { note("warning: ", conditionMessage(w)); invokeRestart("muffleWarning") }),
    error = function(e) { failed <<- conditionMessage(e); NULL }))
  if (length(printed) && isTRUE(reg$quiet)) note("printed: ", printed[1])
  res
}
if (identical(reg$entry, "R") || !is.null(reg$fun)) {
  reg$quiet <- TRUE
  res <- run(if (is.null(reg$fun)) function() eval(reg$expr, globalenv())
             else function() do.call(getExportedValue("dravolin", reg$fun), reg$args))
  if (is.null(reg$error) && !is.null(failed)) note("error: ", failed)
  if (!is.null(reg$error) &&
      (is.null(failed) || !grepl(reg$error, failed, fixed = is.null(reg$fun))))
    note("expected the error '", reg$error, "', got ", if (is.null(failed)) "none" else failed)
} else {
  ep <- Filter(function(e) e$name == reg$entry, entry_points)[[1]]
  if (!is.loaded(ep$name, PACKAGE = "dravolin")) { cat("not built\n"); quit(status = 0) }
  res <- run(function()
    if (ep$convention == "Call") do.call(.Call, c(list(ep$name), reg$args, list(PACKAGE = "dravolin")), quote = TRUE)
    else do.call(.C, c(list(ep$name), reg$args, list(NAOK = TRUE, PACKAGE = "dravolin")), quote = TRUE))
  if (!is.null(failed)) note("error: ", failed)
  if (is.null(problem)) problem <- ep$check(res, reg)
}
if (is.null(problem) && is.null(failed) && is.function(reg$check)) problem <- reg$check(res)
if (!is.null(problem)) { cat(problem, sep = "\n"); quit(status = 1) }
