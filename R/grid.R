# Many likelihood evaluations: one call of `fun` per parameter set, with the
# fixed arguments in `...`. With cores > 1 the sets are spread over worker
# processes of the parallel package. Each process has its own copy of the
# finite-population model state, which one process can hold for only one
# evaluation at a time, so processes are safe where threads would not be.

loglik_grid <- function(fun, grid, ..., cores = 1L, progress = interactive()) {
  if (!is.function(fun)) arg_error("fun", "a function such as loglik_bds", show_value(fun))
  if (is.data.frame(grid)) {
    if (nrow(grid) && (is.null(names(grid)) || any(!nzchar(names(grid))))) {
      arg_error("grid", "a data frame with one named column per argument of 'fun'")
    }
    sets <- lapply(seq_len(nrow(grid)), function(i) as.list(grid[i, , drop = FALSE]))
  } else if (is.list(grid)) {
    sets <- grid
    ok <- vapply(sets, function(s) is.list(s) || is.atomic(s), TRUE)
    named <- vapply(sets, function(s) length(s) == 0 || !is.null(names(s)) && all(nzchar(names(s))), TRUE)
    if (!all(ok & named)) {
      arg_error("grid", "a list of parameter sets, each a named list or named vector",
                sprintf("element %d is not", which(!(ok & named))[1]))
    }
    sets <- lapply(sets, as.list)
  } else {
    arg_error("grid", "a data frame or a list of named parameter sets", show_value(grid))
  }
  cores <- check_count(cores, "cores", lower = 1, upper = 1024)
  progress <- check_flag(progress, "progress")
  fixed <- list(...)
  clash <- intersect(names(fixed), unique(unlist(lapply(sets, names))))
  if (length(clash)) {
    arg_error(clash[1], "given either in 'grid' or as a fixed argument, not both")
  }

  one <- function(i) {
    tryCatch(do.call(fun, c(sets[[i]], fixed)),
             error = function(e) structure(list(conditionMessage(e)), class = "grid_failure"))
  }
  n <- length(sets)
  values <- vector("list", n)
  run <- if (cores > 1L && n > 1L) parallel_runner(cores) else serial_runner()
  on.exit(attr(run, "stop")(), add = TRUE)
  # Work in blocks so that the progress bar moves during long grids; every
  # parallel block forks its workers afresh, so in parallel there are few.
  steps <- if (!progress) 1 else if (cores > 1L) 20 else 50
  block <- max(cores, ceiling(n / steps))
  starts <- seq(1L, n, by = block)
  bar <- if (progress && n > 0) utils::txtProgressBar(min = 0, max = n, style = 3) else NULL
  for (s in starts) {
    idx <- s:min(n, s + block - 1L)
    values[idx] <- run(idx, one)
    if (!is.null(bar)) utils::setTxtProgressBar(bar, max(idx))
  }
  if (!is.null(bar)) close(bar)
  lost <- vapply(values, function(v) is.null(v) || inherits(v, "try-error"), TRUE)
  values[lost] <- list(structure(list("a worker process ended without a result"),
                                 class = "grid_failure"))
  bad <- which(vapply(values, inherits, TRUE, "grid_failure"))
  if (length(bad)) {
    stop(sprintf("evaluation %d of 'grid' failed: %s", bad[1], values[[bad[1]]][[1]]),
         call. = FALSE)
  }
  scalar <- all(lengths(values) == 1L)
  out <- if (scalar) vapply(values, function(v) as.double(v), 0) else values
  if (is.data.frame(grid)) {
    grid$loglik <- if (scalar) out else I(out)
    return(grid)
  }
  out
}

serial_runner <- function() {
  run <- function(idx, one) lapply(idx, one)
  attr(run, "stop") <- function() invisible(NULL)
  run
}

# A function(idx, one) that evaluates one(i) for i in idx on `cores`
# processes: forked workers where the platform forks, else a socket cluster
# with the package loaded on every worker. attr "stop" releases the workers.
parallel_runner <- function(cores) {
  if (.Platform$OS.type == "unix") {
    run <- function(idx, one) {
      parallel::mclapply(idx, one, mc.cores = min(cores, length(idx)),
                         mc.preschedule = TRUE)
    }
    attr(run, "stop") <- function() invisible(NULL)
    return(run)
  }
  cl <- parallel::makePSOCKcluster(cores)
  parallel::clusterEvalQ(cl, library(dravolin))
  run <- function(idx, one) parallel::parLapply(cl, idx, one)
  attr(run, "stop") <- function() parallel::stopCluster(cl)
  run
}
