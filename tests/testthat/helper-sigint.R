# Ctrl-C from outside: a child R process loads the package, runs `setup`,
# says when it starts the long call `long`, and is sent SIGINT `delay`
# seconds later. The child catches the interrupt, notes when it did, then
# evaluates `after` (the next call, whose value must be right) and saves
# everything. The child runs under a time limit and a cap on its address
# space, so that a call that ignores the signal (or grows without end) is
# ended by the harness rather than by the machine.
#
# Under AddressSanitizer (its runtime preloaded, as tools/sanitize does) the
# children reserve a vast address space of their own, so only the time
# limit applies to them.
#
# Returns a list: `outcome` ("interrupted", "finished", "error: ...", or
# "no answer" when the child was killed), `latency` (seconds from the
# signal to the moment the child caught it) and `after` (the value of
# `after`).
# The latency the interrupt tests accept, in seconds. The polls answer
# within about 0.1 s (the figures are measured by bench/interrupts); the
# rest is headroom for a child slowed down by a loaded machine, so that the
# bound tells a call that polls from one that does not.
interrupt_latency_bound <- 2

sigint_child <- function(long, after = NULL, setup = NULL, delay = 0.5,
                         limit = 15, mem_mb = 3000) {
  dir <- tempfile("sigint")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  f <- function(name) file.path(dir, name)
  lib <- dirname(find.package("dravolin"))
  script <- c(
    sprintf("suppressMessages(library(dravolin, lib.loc = %s))", deparse(lib)),
    deparse(setup),
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(f("started"))),
    "outcome <- tryCatch({",
    deparse(long),
    "  'finished'",
    "}, interrupt = function(e) 'interrupted',",
    "   error = function(e) paste('error:', conditionMessage(e)))",
    "stopped <- as.numeric(Sys.time())",
    sprintf("after <- %s", paste(deparse(after), collapse = "\n")),
    sprintf("saveRDS(list(outcome = outcome, stopped = stopped, after = after), %s)",
            deparse(f("out.tmp"))),
    sprintf("file.rename(%s, %s)", deparse(f("out.tmp")), deparse(f("out.rds"))))
  writeLines(script, f("child.R"))
  cmd <- sprintf("%sexec timeout -k 2 %d %s --vanilla %s > %s 2>&1",
                 address_cap(mem_mb), as.integer(limit),
                 shQuote(file.path(R.home("bin"), "Rscript")),
                 shQuote(f("child.R")), shQuote(f("log")))
  system2("sh", c("-c", shQuote(cmd)), wait = FALSE)
  deadline <- Sys.time() + limit
  while (!file.exists(f("started")) && Sys.time() < deadline) Sys.sleep(0.02)
  pid <- NA_integer_
  while (is.na(pid) && Sys.time() < deadline) {
    pid <- suppressWarnings(as.integer(readLines(f("started"), warn = FALSE)[1]))
    if (is.na(pid)) Sys.sleep(0.02)
  }
  Sys.sleep(delay)
  signalled <- as.numeric(Sys.time())
  if (!is.na(pid)) tools::pskill(pid, tools::SIGINT)
  while (!file.exists(f("out.rds")) && Sys.time() < deadline) Sys.sleep(0.02)
  if (!file.exists(f("out.rds"))) {
    log <- if (file.exists(f("log"))) readLines(f("log"), warn = FALSE) else character(0)
    return(list(outcome = "no answer", latency = NA_real_, after = NULL,
                log = tail(log, 5)))
  }
  out <- readRDS(f("out.rds"))
  list(outcome = out$outcome, latency = out$stopped - signalled, after = out$after)
}

# Runs `expr` in a child R process with the package loaded, under the same
# limits; returns the message of its error, or "no error".
run_child_r <- function(expr, limit = 60, mem_mb = 3000) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  lib <- dirname(find.package("dravolin"))
  writeLines(c(sprintf("suppressMessages(library(dravolin, lib.loc = %s))", deparse(lib)),
               "msg <- tryCatch({",
               deparse(expr),
               "  'no error' }, error = function(e) conditionMessage(e))",
               "cat(msg, '\\n')"), script)
  cmd <- sprintf("%sexec timeout -k 2 %d %s --vanilla %s 2>&1",
                 address_cap(mem_mb), as.integer(limit),
                 shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
  paste(suppressWarnings(system2("sh", c("-c", shQuote(cmd)), stdout = TRUE)), collapse = "\n")
}

sanitized <- function() grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE)

# The shell's cap on a child's address space, none under the sanitizer.
address_cap <- function(mem_mb) {
  if (sanitized()) "" else sprintf("ulimit -v %d; ", as.integer(mem_mb * 1024))
}
