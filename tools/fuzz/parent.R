# Drives the fuzzing of the R entry points: runs batches of calls in child R
# processes (child.R) under a time limit and collects what went wrong. A
# child that dies, or does not finish in time, is put down to the call it
# had saved last; the run goes on after that call. With the sanitizer
# runtimes loaded into the children, every report in their error stream is
# put down to the call whose marker precedes it.
env <- function(name, default) {
  v <- Sys.getenv(name, "")
  if (nzchar(v)) v else default
}
lib <- normalizePath(env("FUZZ_LIB", "build/Rlib"))
seed <- as.integer(env("FUZZ_SEED", "1"))
total <- as.integer(env("FUZZ_CALLS", "2000"))
batch <- as.integer(env("FUZZ_BATCH", "250"))
limit <- as.integer(env("FUZZ_TIMEOUT", "300"))
entries <- env("FUZZ_ENTRIES", "")
outdir <- env("FUZZ_OUT", "build/fuzz-r")
preload <- env("FUZZ_PRELOAD", "")
# Children under valgrind's memory checker (slow: use few calls); its
# reports share the error stream with the call markers.
valgrind <- env("FUZZ_VALGRIND", "0") == "1"
if (valgrind) Sys.setenv(FUZZ_SLOW = "1e9")
dir.create(outdir, recursive = TRUE, showWarnings = FALSE)
outdir <- normalizePath(outdir)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
child <- normalizePath(file.path(here, "child.R"))
san_pattern <- paste0("runtime error:|Sanitizer|==[0-9]+==ERROR|",
  "==[0-9]+== (Invalid (read|write|free)|Mismatched free|Conditional jump or move depends on uninitialised|",
  "Use of uninitialised|Syscall param .* uninitialised|Source and destination overlap)")

failures <- list()
per_entry <- integer(0)
calls <- 0L
slowest <- 0
add_failure <- function(call, problem) {
  call$problem <- problem
  failures[[length(failures) + 1]] <<- call
}

# Sanitizer reports in a child's error stream, each with the call before it.
scan_reports <- function(errfile) {
  lines <- readLines(errfile, warn = FALSE)
  marker <- grepl("^@@ call ", lines)
  owner <- cumsum(marker)
  idx <- as.integer(sub("^@@ call ([0-9]+) .*", "\\1", lines[marker]))
  who <- sub("^@@ call [0-9]+ ", "", lines[marker])
  hits <- which(grepl(san_pattern, lines) & !marker)
  for (h in hits[!duplicated(owner[hits])]) {
    call <- if (owner[h] > 0) list(entry = who[owner[h]], index = idx[owner[h]], seed = seed)
            else list(entry = "?", index = NA, seed = seed)
    add_failure(call, paste("sanitizer:", lines[h]))
  }
}

envs_for <- function() {
  if (nzchar(preload)) c(
    paste0("LD_PRELOAD=", preload),
    "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:hard_rss_limit_mb=4000",
    "UBSAN_OPTIONS=print_stacktrace=1") else character(0)
}

# Runs a child under a time limit and, without the sanitizers (which reserve
# a large address space of their own and cap the resident size instead),
# under a limit of 4 GB of address space, so that a runaway call cannot take
# the machine's memory.
run_child <- function(limit, cmd, stdout, stderr) {
  line <- paste(c("timeout", "-k", "10", limit, cmd), collapse = " ")
  if (!nzchar(preload) && !valgrind) line <- paste("ulimit -v 4000000;", line)
  system2("sh", c("-c", shQuote(line)), stdout = stdout, stderr = stderr, env = envs_for())
}

next_call <- 1L
tag <- 0L
while (next_call <= total) {
  tag <- tag + 1L
  n <- min(batch, total - next_call + 1L)
  result <- file.path(outdir, sprintf("result-%d.rds", tag))
  current <- file.path(outdir, sprintf("current-%d.rds", tag))
  errfile <- file.path(outdir, sprintf("stderr-%d.txt", tag))
  unlink(c(result, current))
  child_args <- c(lib, seed, next_call, n, outdir, tag, shQuote(entries))
  cmd <- if (valgrind) c("R", "-d", shQuote("valgrind --log-fd=2 --track-origins=yes --leak-check=full --show-leak-kinds=definite --num-callers=30"),
                         "--vanilla", "--no-echo", paste0("--file=", child), "--args", child_args)
         else c("Rscript", "--vanilla", child, child_args)
  status <- run_child(limit, cmd, stdout = FALSE, stderr = errfile)
  if (valgrind) {  # leaks of the package's own allocations, found at exit
    leaks <- system2("awk", c("-f", shQuote(file.path(here, "..", "valgrind-scan.awk")), shQuote(errfile)),
                     stdout = TRUE)
    if (!is.null(attr(leaks, "status")))
      add_failure(list(entry = "?", index = NA, seed = seed),
                  paste(c("valgrind: in calls", next_call, "to", next_call + n - 1, leaks), collapse = "\n    "))
  }
  if (status == 0 && file.exists(result)) {
    r <- readRDS(result)
    calls <- calls + r$calls
    for (nm in names(r$per_entry)) per_entry[nm] <- sum(per_entry[nm], r$per_entry[[nm]], na.rm = TRUE)
    slowest <- max(slowest, r$slowest)
    for (f in r$failures) failures[[length(failures) + 1]] <- f
    scan_reports(errfile)
    next_call <- next_call + n
  } else {
    last <- if (file.exists(current)) readRDS(current) else list(entry = "?", index = next_call, seed = seed)
    what <- if (status %in% c(124L, 137L)) sprintf("hang: no answer within %d s", limit)
            else sprintf("crash: the R process ended with status %d", status)
    err <- readLines(errfile, warn = FALSE)
    tail_err <- tail(err[!grepl("^@@ call ", err)], 15)
    add_failure(last, paste(c(what, tail_err), collapse = "\n    "))
    scan_reports(errfile)
    done <- if (is.null(last$index) || is.na(last$index)) next_call else last$index
    calls <- calls + (done - next_call + 1L)
    if (!is.null(last$entry)) per_entry[last$entry] <- sum(per_entry[last$entry], 1L, na.rm = TRUE)
    next_call <- done + 1L
  }
}

# The known bad calls, each in its own process with a short time limit.
source(file.path(here, "regressions.R"))
strict <- env("FUZZ_STRICT", "0") == "1"
reg_limit <- as.integer(env("FUZZ_REGRESSION_TIMEOUT", if (valgrind) "300" else "20"))
open_faults <- character(0)
for (r in regressions) {
  errfile <- file.path(outdir, paste0("regression-", r$id, ".txt"))
  st <- run_child(reg_limit, c("Rscript", "--vanilla", shQuote(file.path(here, "replay.R")),
                               shQuote(lib), r$id), stdout = errfile, stderr = errfile)
  out <- readLines(errfile, warn = FALSE)
  bad <- st != 0 || any(grepl(san_pattern, out))
  if (bad) {
    report <- grep(san_pattern, out, value = TRUE)
    what <- if (st %in% c(124L, 137L)) sprintf("no answer within %d s", reg_limit)
            else if (length(report)) report[1]
            else paste(c(sprintf("status %d", st), head(out, 5)), collapse = "; ")
    if (isTRUE(r$open) && !strict) {
      open_faults <- c(open_faults, sprintf("%s (%s): %s", r$id, r$note, what))
    } else {
      add_failure(list(entry = r$entry, index = r$id, seed = NA, args = r$args),
                  paste("regression:", r$note, "--", what))
    }
  }
}

# Random calls that ran into an open fault already on the list.
sightings <- integer(0)
if (!strict) {
  keep <- rep(TRUE, length(failures))
  for (r in regressions) {
    if (!isTRUE(r$open) || is.null(r$signature)) next
    hit <- vapply(failures, function(f) grepl(r$signature, f$problem), TRUE)
    if (any(hit & keep)) sightings[r$id] <- sum(hit & keep)
    keep <- keep & !hit
  }
  failures <- failures[keep]
}

cat(sprintf("fuzz: %d calls (seed %d), slowest %.2f s\n", calls, seed, slowest))
for (nm in names(per_entry)) cat(sprintf("  %-13s %6d calls\n", nm, per_entry[[nm]]))
cat(sprintf("fuzz: %d known bad call(s) replayed\n", length(regressions)))
if (length(open_faults)) {
  cat(sprintf("fuzz: %d open fault(s), not yet fixed:\n", length(open_faults)))
  cat(paste("  -", open_faults), sep = "\n")
}
for (id in names(sightings))
  cat(sprintf("fuzz: %d random call(s) ran into the open fault %s\n", sightings[[id]], id))
if (length(failures)) {
  fdir <- file.path(outdir, "failures")
  dir.create(fdir, showWarnings = FALSE)
  cat(sprintf("fuzz: %d failing call(s):\n", length(failures)))
  for (f in failures) {
    file <- file.path(fdir, sprintf("%s-seed%d-call%s.rds", f$entry, f$seed, f$index))
    saveRDS(f, file)
    cat(sprintf("- %s, call %s: %s\n", f$entry, f$index, f$problem))
    if (!is.null(f$args)) {
      txt <- paste(deparse(f$args, width.cutoff = 200L), collapse = " ")
      cat("    args:", substr(txt, 1, 600), "\n")
    }
    cat(sprintf("    replay: Rscript %s %s %d %s 1 /tmp x\n", child, lib, f$seed, f$index))
  }
  quit(save = "no", status = 1)
}
cat("fuzz: every call answered with the documented shape\n")
