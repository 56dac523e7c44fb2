# One batch of fuzz calls in a fresh R process. Call i of a run is drawn
# after set.seed(seed, i), so any call can be made again on its own.
#   Rscript child.R LIB SEED FIRST COUNT OUTDIR TAG [ENTRY,ENTRY,...]
# Before each call the call itself is saved to OUTDIR/current-TAG.rds, so
# that when the process dies or hangs the parent knows which call did it.
# At the end OUTDIR/result-TAG.rds holds the counts and the failed checks.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
seed <- as.integer(args[[2]])
first <- as.integer(args[[3]])
count <- as.integer(args[[4]])
outdir <- args[[5]]
tag <- args[[6]]
only <- if (length(args) >= 7 && nzchar(args[[7]])) strsplit(args[[7]], ",")[[1]] else NULL

here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "entry-points.R"))
library(dravolin, lib.loc = lib)
dll <- "dravolin"

available <- Filter(function(ep) is.loaded(ep$name, PACKAGE = dll), entry_points)
if (!is.null(only)) available <- Filter(function(ep) ep$name %in% only, available)
if (length(available) == 0) {
  saveRDS(list(calls = 0L, per_entry = integer(0), failures = list(), slowest = 0),
          file.path(outdir, paste0("result-", tag, ".rds")))
  quit(save = "no", status = 0)
}

call_seed <- function(i) (seed * 1000003 + i) %% .Machine$integer.max

invoke <- function(ep, a) {
  if (ep$convention == "Call") {
    do.call(.Call, c(list(ep$name), a, list(PACKAGE = dll)), quote = TRUE)
  } else {
    do.call(.C, c(list(ep$name), a, list(NAOK = TRUE, PACKAGE = dll)), quote = TRUE)
  }
}

current <- file.path(outdir, paste0("current-", tag, ".rds"))
per_entry <- setNames(integer(length(available)), vapply(available, `[[`, "", "name"))
failures <- list()
slowest <- 0
null_out <- file(nullfile(), open = "w")
slow_limit <- as.numeric(Sys.getenv("FUZZ_SLOW", "10"))

for (i in seq.int(first, length.out = count)) {
  set.seed(call_seed(i))
  ep <- available[[sample.int(length(available), 1)]]
  call <- tryCatch(ep$make(), error = function(e) e)
  if (inherits(call, "error")) {  # a fault of the fuzzer, not of the library
    failures[[length(failures) + 1]] <- list(entry = ep$name, index = i, seed = seed,
      problem = paste("the call could not be drawn:", conditionMessage(call)))
    next
  }
  call$entry <- ep$name
  call$index <- i
  call$seed <- seed
  saveRDS(call, current)
  # A marker on stderr, so that a sanitizer report that follows it can be
  # put down to this call.
  cat(sprintf("@@ call %d %s\n", i, ep$name), file = stderr())
  # The entry points use R's generator too (the simulations); start them
  # from a state fixed by the call as well.
  set.seed(call_seed(i) + 1L)
  problem <- NULL
  sink(null_out)
  started <- proc.time()[["elapsed"]]
  res <- tryCatch(
    withCallingHandlers(invoke(ep, call$args),
      warning = function(w) {
        problem <<- c(problem, paste("warning:", conditionMessage(w)))
        invokeRestart("muffleWarning")
      }),
    error = function(e) { problem <<- c(problem, paste("error:", conditionMessage(e))); NULL })
  elapsed <- proc.time()[["elapsed"]] - started
  sink()
  slowest <- max(slowest, elapsed)
  if (is.null(problem))
    problem <- tryCatch(ep$check(res, call),
                        error = function(e) paste("the check itself failed:", conditionMessage(e)))
  if (elapsed > slow_limit) problem <- c(problem, sprintf("slow: %.1f s", elapsed))
  per_entry[[ep$name]] <- per_entry[[ep$name]] + 1L
  if (!is.null(problem)) {
    call$problem <- paste(problem, collapse = "; ")
    failures[[length(failures) + 1]] <- call
  }
}
close(null_out)
saveRDS(list(calls = as.integer(count), per_entry = per_entry, failures = failures,
             slowest = slowest),
        file.path(outdir, paste0("result-", tag, ".rds")))
