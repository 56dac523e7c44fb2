# The finite-population likelihood at population scale: time of one
# evaluation with the walk over every state and with the window over the
# live states, products and rows per evaluation, and the largest difference
# of the log-likelihoods between the two walks. With a second library (a
# build of an earlier revision, BASE_REV in bench/finite/run) its full walk
# is timed too, in a process of its own, on the same trees.
#
# Usage: Rscript scale.R LIBDIR PRODUCTS_BINARY [BASE_LIBDIR]
#        Rscript scale.R --time LIBDIR CASES.rds OUT.rds   (one library's full walk)
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))

# Seconds per evaluation: repeated until about min_time has passed.
timed <- function(expr, min_time) {
  reps <- 0; start <- proc.time()[["elapsed"]]
  repeat {
    val <- expr(); reps <- reps + 1
    el <- proc.time()[["elapsed"]] - start
    if (el >= min_time || reps >= 20) break
  }
  list(value = val, secs = el / reps)
}

evaluate <- function(cs, window) {
  flags <- if (is.na(window)) c(0L, 0L, 1L, 0L) else c(0L, 0L, 1L, 0L, window)
  function() .Call("dravolinEval", cs$pars, cs$times, cs$ttypes, flags, PACKAGE = "dravolin")
}

min_time <- function(cs) if (cs$pars[1] * length(cs$times) >= 2e6) 0 else 0.5

if (args[1] == "--time") {
  suppressPackageStartupMessages(library(dravolin, lib.loc = args[2]))
  cases <- readRDS(args[3])
  out <- lapply(cases, function(cs) {
    if (!cs$run_full) return(list(secs = NA, value = NULL))
    timed(evaluate(cs, NA), min_time(cs))
  })
  saveRDS(out, args[4])
  quit(save = "no")
}

lib <- args[1]; counter <- args[2]; base_lib <- if (length(args) >= 3) args[3] else ""
suppressPackageStartupMessages(library(dravolin, lib.loc = lib))
source(file.path(here, "synthetic_tree.R"))

# Full-range walks beyond this many (N x events) take minutes; they are left
# out unless BENCH_FULL_LIMIT raises the bound.
full_limit <- as.numeric(Sys.getenv("BENCH_FULL_LIMIT", "2.5e7"))

set.seed(42)
cases <- list()
rates <- c(1.5, 0.3, 0.4, 0.5)
for (ntips in c(50, 200, 1000)) {
  tr <- synthetic_tree(ntips)
  for (N in c(1e3, 1e4, 1e5)) {
    cases[[length(cases) + 1]] <- list(label = sprintf("synthetic %d tips", ntips), N = N,
                                       pars = c(N, rates), times = tr$times, ttypes = tr$ttypes)
  }
}
# High prevalence: epidemics still growing when 200 samples are reached.
for (N in c(2000, 20000)) {
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.1, N = N, max_samples = 200,
                           min_samples = 200)
  tr <- as_dravolin_tree(sim)
  infected <- sum(sim$hosts$status == "infected")
  cases[[length(cases) + 1]] <- list(label = sprintf("simulated, %.0f%% infected", 100 * infected / N),
                                     N = N, pars = c(N, 2, 0.5, 0.1, 0), times = tr$times,
                                     ttypes = tr$ttypes)
}
for (j in seq_along(cases)) cases[[j]]$run_full <- cases[[j]]$N * length(cases[[j]]$times) <= full_limit

# The base revision's timings take the longest (its full walk at N = 1e5);
# BASE_RESULTS names a file that keeps them for later runs of the same
# revision on the same machine.
base <- NULL
base_file <- Sys.getenv("BASE_RESULTS")
if (nzchar(base_file) && file.exists(base_file)) {
  base <- readRDS(base_file)
} else if (nzchar(base_lib)) {
  rds <- tempfile(fileext = ".rds"); out <- tempfile(fileext = ".rds")
  saveRDS(cases, rds)
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(file.path(here, "scale.R"), "--time", base_lib, rds, out))
  if (status == 0) {
    base <- readRDS(out)
    if (nzchar(base_file)) saveRDS(base, base_file)
  }
}

counts <- function(cs, window) {
  file <- tempfile(fileext = ".tree")
  writeLines(c(paste(cs$pars, collapse = " "), paste(cs$times, cs$ttypes)), file)
  scan(text = system2(counter, c(file, window), stdout = TRUE), quiet = TRUE)
}

largest_diff <- function(a, b) {
  top <- max(b)
  use <- is.finite(b) & b > top + log(1e-6)
  max(abs(a[use] - b[use]))
}

cat("Finite-population likelihood at population scale (one dravolinEval)\n\n")
cat(sprintf("%-26s %7s %6s | %9s %9s %9s | %7s %7s | %10s %10s %10s | %9s\n",
            "tree", "N", "events", "today", "full", "window", "tod/win", "full/win",
            "products", "rows full", "rows win", "max|dll|"))
for (j in seq_along(cases)) {
  cs <- cases[[j]]
  w <- timed(evaluate(cs, 1L), min_time(cs))
  f <- if (cs$run_full) timed(evaluate(cs, 0L), min_time(cs)) else list(secs = NA, value = NULL)
  cw <- counts(cs, 1)
  cf <- if (cs$run_full) counts(cs, 0) else c(NA, NA)
  today <- if (is.null(base)) NA else base[[j]]$secs
  fmt <- function(x) if (is.na(x)) "-" else sprintf("%.4fs", x)
  ratio <- function(x) if (is.na(x)) "-" else sprintf("%.1f", x / w$secs)
  cat(sprintf("%-26s %7.0f %6d | %9s %9s %9s | %7s %7s | %10.0f %10s %10.3g | %9s\n",
              cs$label, cs$N, length(cs$times), fmt(today), fmt(f$secs), fmt(w$secs),
              ratio(today), ratio(f$secs), cw[1],
              if (is.na(cf[2])) "-" else sprintf("%.3g", cf[2]), cw[2],
              if (is.null(f$value)) "-" else sprintf("%.1e", largest_diff(w$value, f$value))))
}
cat("\ntoday: the full walk of the base revision; full: every state with the vectorised kernel;\n")
cat("window: the default walk over the live states; ratios are times over the window's time\n")
cat("products: generator products of the window walk; rows: product rows per evaluation\n")
cat("max|dll|: largest |window - full| over the states within 1e6 of the most likely\n")
cat("'-': full walks over", format(full_limit), "N x events are left out (BENCH_FULL_LIMIT)\n")
