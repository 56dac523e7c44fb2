# Many likelihood evaluations: one call of `fun` per parameter set, with the
# fixed arguments in `...`, run as independent jobs (see run_jobs). A set
# that fails gives NA and a warning; the rest of the grid stands.

loglik_grid <- function(fun, grid, ..., cores = NULL, progress = interactive()) {
  if (!is.function(fun)) arg_error("fun", "a function such as loglik_bds", show_value(fun))
  if (is.data.frame(grid)) {
    if (length(grid) && (is.null(names(grid)) || any(!nzchar(names(grid))))) {
      arg_error("grid", "a data frame with one named column per argument of 'fun'")
    }
    # The row's values alone: a row of an expand.grid() table keeps the
    # table's attributes, which would travel with every set.
    sets <- lapply(seq_len(nrow(grid)), function(i) lapply(grid, `[`, i))
  } else if (is.list(grid)) {
    sets <- grid
    ok <- vapply(sets, function(s) is.list(s) || is.atomic(s), TRUE)
    named <- vapply(sets, function(s) {
      length(s) == 0 || !is.null(names(s)) && all(nzchar(names(s)))
    }, TRUE)
    if (!all(ok & named)) {
      arg_error("grid", "a list of parameter sets, each a named list or named vector",
                sprintf("element %d is not", which(!(ok & named))[1]))
    }
    sets <- lapply(sets, as.list)
  } else {
    arg_error("grid", "a data frame or a list of named parameter sets", show_value(grid))
  }
  cores <- check_cores(cores)
  progress <- check_flag(progress, "progress")
  fixed <- list(...)
  varied <- unique(unlist(lapply(sets, names)))
  # A misspelt name would fail every set alike: say so once, up front.
  taken <- names(formals(fun))
  if (!is.null(taken) && !"..." %in% taken) {
    unknown <- setdiff(c(varied, names(fixed)), taken)
    if (length(unknown)) {
      unknown_argument_error(
        unknown[1], "the columns of 'grid' and the fixed arguments must be arguments of 'fun'")
    }
  }
  clash <- intersect(names(fixed), varied)
  if (length(clash)) {
    arg_error(clash[1], "given either in 'grid' or as a fixed argument, not both")
  }

  values <- run_jobs(sets, grid_job(fun, fixed), cores = cores, progress = progress,
                     shipped = function() grid_job(carry_globals(fun), fixed))
  lost <- vapply(values, function(v) is.null(v) || inherits(v, "try-error"), TRUE)
  values[lost] <- list(grid_failure("a worker process ended without a result"))
  bad <- which(vapply(values, inherits, TRUE, "grid_failure"))
  if (length(bad)) {
    warn_failures(bad, vapply(values[bad], `[[`, "", 1L))
    values[bad] <- list(NA_real_)
  }
  scalar <- all(lengths(values) == 1L)
  out <- if (scalar) vapply(values, as.double, 0) else values
  if (is.data.frame(grid)) {
    grid$loglik <- if (scalar) out else I(out)
    class(grid) <- c("dravolin_grid", class(grid))
    return(grid)
  }
  out
}

# One evaluation of the grid, a closure over `fun` and the fixed arguments
# alone: it travels to every worker, and the rest of the grid need not. The
# packages that `fun` needs on a worker (carry_globals) stay marked.
grid_job <- function(fun, fixed) {
  force(fun)
  force(fixed)
  job <- function(set) {
    tryCatch(do.call(fun, c(set, fixed)),
             error = unless_time_limit(function(e) grid_failure(conditionMessage(e))))
  }
  attr(job, "packages") <- attr(fun, "packages")
  job
}

grid_failure <- function(msg) structure(list(msg), class = "grid_failure")

# One warning for all failed sets, naming the first few with their reasons.
warn_failures <- function(rows, reasons, show = 3L) {
  k <- length(rows)
  shown <- sprintf("set %d: %s", rows, reasons)[seq_len(min(k, show))]
  more <- if (k > show) sprintf("; and %d more", k - show) else ""
  warning(sprintf("%d evaluation%s of 'grid' failed and give%s NA (%s%s)", k,
                  if (k > 1) "s" else "", if (k > 1) "" else "s",
                  paste(shown, collapse = "; "), more), call. = FALSE)
}
