# Independent jobs (grid rows, optimiser starts, profile walks) run through
# future.apply, so the user's plan() decides where they go: this process, local
# workers, a cluster or a scheduler. `cores = n` is a shorthand for a local
# plan of n workers for one call. Every worker is a process of its own, which
# matters: the finite-population model keeps its state in one process-wide
# record, so two of its evaluations must never share a process at once.
# Likelihood work draws no random numbers, so results do not depend on the
# plan.

run_jobs <- function(X, FUN, cores = NULL, progress = FALSE) {
  n <- length(X)
  if (n == 0L) return(list())
  # One job runs here: loading the future framework would cost more than a
  # fit of the closed-form model.
  if (n == 1L && (is.null(cores) || cores == 1L)) return(lapply(X, FUN))
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    if (!is.null(cores) && cores > 1L && n > 1L) return(fork_lapply(X, FUN, cores))
    return(lapply(X, FUN))
  }
  if (!is.null(cores)) {
    # plan() reads its argument unevaluated: hand it a plain value.
    strategy <- if (cores > 1L) local_strategy(cores) else future::sequential
    old <- future::plan(strategy)
    on.exit(future::plan(old), add = TRUE)
  }
  # Under a sequential plan the jobs run here as they would in a future,
  # without the cost of looking for their globals, which would dominate a
  # fit of the closed-form model.
  here <- inherits(future::plan(), "sequential")
  apply <- if (here) lapply else function(X, FUN) future.apply::future_lapply(X, FUN, future.seed = FALSE)
  if (!requireNamespace("progressr", quietly = TRUE)) return(apply(X, FUN))
  # A progressor signals whether or not a handler shows it: users who turned
  # on progressr's global handlers see every run; `progress = TRUE` shows
  # this one in any case.
  go <- function() {
    tick <- progressr::progressor(steps = n)
    apply(X, function(x) {
      out <- FUN(x)
      tick()
      out
    })
  }
  if (progress) progressr::with_progress(go(), enable = TRUE) else go()
}

# Forked workers where the platform forks them (cheap to start, and they see
# this session's state), else background R sessions.
local_strategy <- function(cores) {
  strategy <- if (future::supportsMulticore()) future::multicore else future::multisession
  future::tweak(strategy, workers = cores)
}

# Without future.apply: forked workers of the parallel package, or a socket
# cluster where the platform does not fork.
fork_lapply <- function(X, FUN, cores) {
  cores <- min(cores, length(X))
  if (.Platform$OS.type == "unix") {
    return(parallel::mclapply(X, FUN, mc.cores = cores, mc.preschedule = TRUE))
  }
  cl <- parallel::makePSOCKcluster(cores)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterEvalQ(cl, library(dravolin))
  parallel::parLapply(cl, X, FUN)
}

check_cores <- function(cores) {
  if (is.null(cores)) return(NULL)
  check_count(cores, "cores", lower = 1, upper = 1024)
}
