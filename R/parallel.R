# Independent jobs (grid rows, optimiser starts, profile walks) run through
# the future framework, so the user's plan() decides where they go: this
# process, local workers, a cluster or a scheduler. `cores = n` is a
# shorthand for a local plan of n workers for one call. Every worker is a
# process of its own, which matters: the finite-population model keeps its
# state in one process-wide record, so two of its evaluations must never
# share a process at once. Likelihood work draws no random numbers, so
# results do not depend on the plan.

# `shipped`: FUN as it travels to workers, made only when the jobs leave
# this process (see carry_globals).
run_jobs <- function(X, FUN, cores = NULL, progress = FALSE, shipped = function() FUN) {
  n <- length(X)
  if (n == 0L) return(list())
  # One job runs here: loading the future framework would cost more than a
  # fit of the closed-form model.
  if (n == 1L && (is.null(cores) || cores == 1L)) return(lapply(X, FUN))
  if (!requireNamespace("future", quietly = TRUE)) {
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
  ticks <- requireNamespace("progressr", quietly = TRUE)
  go <- function() {
    # A progressor signals whether or not a handler shows it: users who
    # turned on progressr's global handlers see every run; `progress = TRUE`
    # shows this one in any case.
    tick <- if (ticks) progressr::progressor(steps = n) else function(...) NULL
    if (!here) return(future_chunks(X, shipped(), tick))
    lapply(X, function(x) {
      out <- FUN(x)
      tick()
      out
    })
  }
  if (progress && ticks) progressr::with_progress(go(), enable = TRUE) else go()
}

# The jobs as one future per worker, each a chunk of X: the elements of a
# chunk are spread over the whole of X (element i in chunk (i - 1) %% k + 1),
# so that work that grows along X (a grid over N) is shared evenly. FUN, and
# what it holds (the tree, the fixed arguments), travels with each chunk,
# that is once per worker and call; so does one message back. Progress is
# counted here as the chunks come back, not relayed from the workers
# element by element.
future_chunks <- function(X, FUN, tick) {
  n <- length(X)
  k <- min(n, max(1L, future::nbrOfWorkers()))
  chunks <- split(seq_len(n), (seq_len(n) - 1L) %% k)
  futures <- list()
  finished <- FALSE
  # An interrupt (or an error here) leaves the chunks running: stop them.
  on.exit(if (!finished) stop_futures(futures), add = TRUE)
  for (j in seq_along(chunks)) futures[[j]] <- launch_chunk(X[chunks[[j]]], FUN)
  out <- vector("list", n)
  for (j in seq_along(chunks)) {
    out[chunks[[j]]] <- future::value(futures[[j]])
    tick(amount = length(chunks[[j]]))
  }
  finished <- TRUE
  out
}

# The chunk and FUN (with its environment) travel inside the future's
# expression, not as globals: a cluster worker takes each global in a round
# trip of its own, which this process waits for (on Linux some 40 ms when
# the socket holds back the message's last piece, Nagle's algorithm),
# while the expression is sent without waiting, so that the workers start
# together. The search for globals is skipped too: it would walk from FUN
# into the package's own functions and ship them as well. The packages that
# FUN needs are attached on the worker.
launch_chunk <- function(chunk, FUN) {
  future::future(bquote(lapply(.(chunk), .(FUN))), substitute = FALSE, globals = FALSE,
                 packages = unique(c("dravolin", attr(FUN, "packages"))), seed = FALSE)
}

# A user's function made ready to travel: what it refers to outside itself
# (objects of the global environment, say), found as the future framework
# finds globals, goes into an environment of its own between the function
# and its enclosure, and the packages it uses ride along as an attribute
# (see launch_chunk). A function of a package needs nothing: the worker
# loads the package.
carry_globals <- function(fun) {
  env <- environment(fun)
  if (is.null(env) || isNamespace(topenv(env))) return(fun)
  found <- future::getGlobalsAndPackages(quote(fun),
                                         envir = list2env(list(fun = fun), parent = env))
  g <- as.list(found$globals)[setdiff(names(found$globals), "fun")]
  if (length(g)) environment(fun) <- list2env(g, parent = env)
  attr(fun, "packages") <- setdiff(found$packages, "dravolin")
  fun
}

# The futures of an abandoned call: forked workers are this call's own
# children and are killed; a local worker of the plan's cluster is killed
# too, and the plan started afresh with new workers, so that the next call
# does not wait for the abandoned work. Workers on other machines cannot be
# stopped from here: their futures run to the end.
stop_futures <- function(futures) {
  restart <- FALSE
  for (f in futures) {
    busy <- tryCatch(!future::resolved(f), error = function(e) FALSE)
    if (!busy) next
    if (inherits(f, "MulticoreFuture") && !is.null(f$job$pid)) {
      tools::pskill(f$job$pid, tools::SIGKILL)
      try(parallel::mccollect(f$job, wait = FALSE), silent = TRUE)
    } else if (inherits(f, "ClusterFuture") && requireNamespace("parallelly", quietly = TRUE)) {
      node <- f$workers[[f$node]]
      if (isTRUE(parallelly::isLocalhostNode(node))) {
        try(parallelly::killNode(node), silent = TRUE)
        restart <- TRUE
      }
    }
  }
  if (restart) {
    stack <- future::plan("list")
    future::plan(future::sequential)
    future::plan(stack)
  }
}

# Forked workers where the platform forks them (cheap to start, and they see
# this session's state), else background R sessions.
local_strategy <- function(cores) {
  strategy <- if (future::supportsMulticore()) future::multicore else future::multisession
  future::tweak(strategy, workers = cores)
}

# Without the future framework: forked workers of the parallel package, or a
# socket cluster where the platform does not fork.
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
