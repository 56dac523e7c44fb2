# The finite-population likelihood: loglik_finite checks its arguments,
# prepares the walk (the periods below the root, the rate shifts among the
# tree's events, the lineages against the sizes) and evaluates it natively,
# conditioned on the process being sampled when asked (src/finite/survival.h).

# The largest population size the finite-population model takes: its band,
# workspaces and probability vector (about 128 bytes per state) must fit in
# the native routine's 2 GiB bound, else it answers -Inf for every entry.
finite_max_N <- 16777165

# The memory of one exact evaluation a state: 11 doubles (the walk's
# workspace, the band and the result vector).
finite_state_bytes <- 88

loglik_finite <- function(tree, N, beta, mu, psi, rho = 0, shifts = NULL,
                          periods = NULL, survival = FALSE, root_lineages = 0L,
                          infected = NULL, rescale = TRUE, verbose = FALSE,
                          rho_sampled = NULL, method = c("window", "full"),
                          threads = NULL) {
  method <- check_choice(method, "method")
  threads <- if (is.null(threads)) finite_threads() else
    check_count(threads, "threads", lower = 1, upper = 64)
  tree <- likelihood_tree(tree, rho_sampled)
  r <- given_rates(environment(), c("N", "beta", "mu", "psi"), periods)
  pr <- rate_periods(r$N, r$beta, r$mu, r$psi, shifts, periods)
  check_finite_sizes(pr)
  rho <- check_number(rho, "rho", lower = 0, upper = 1)
  survival <- check_flag(survival, "survival")
  rescale <- check_flag(rescale, "rescale")
  root_lineages <- check_root_lineages(root_lineages)
  verbose <- check_verbose(verbose)
  lin <- check_tree_lineages(tree, root_lineages)
  warn_psi_zero_tips(tree, pr$psi)
  warn_rho_zero_present(lin$present, rho)

  walk <- finite_prepare(tree, pr, lin, infected)
  # flags of the native routine after survival and root lineages (see
  # DEVELOPING.md): verbose, rescaling, window; the threads; the
  # conditioning on survival (0: none, 1: a stem tree, 2: a crown tree).
  settings <- list(verbose = verbose, rescale = as.integer(rescale),
                   window = as.integer(method == "window"), threads = threads,
                   condition = if (survival) 1L + is_crown(tree) else 0L)
  value <- finite_evaluate(walk, rho, root_lineages, settings)
  names(value) <- as.character(0:walk$K)
  if (!is.null(walk$infected)) value <- value[walk$infected + 1]
  value
}

# Population sizes the native routine can hold (finite_max_N).
check_finite_sizes <- function(pr) {
  big <- which(ceiling(pr$N) > finite_max_N)
  if (length(big)) {
    arg_error(paste0(pr$arg, "N"),
              sprintf("at most %d (memory and time grow with N; see ?loglik_finite)",
                      finite_max_N),
              format(pr$N[big[1]]))
  }
}

# The walk of a checked call: the tree's events with the rate shifts among
# them (finite_events), the last period's entries 0..K and the entries asked
# for.
finite_prepare <- function(tree, pr, lin, infected) {
  ev <- finite_events(tree, pr, lin)
  K <- floor(ev$pr$N[ev$P])
  if (!is.null(infected)) {
    infected <- check_number(infected, "infected", len = NULL, lower = 0, upper = K,
                             what = sprintf("whole numbers of infected hosts from 0 to %d", K))
    if (any(infected != round(infected))) {
      arg_error("infected", "whole numbers", show_value(infected))
    }
  }
  c(ev, list(K = K, infected = infected))
}

# The tree's events with the rate shifts among them, for the native walks of
# the finite model: the periods that start at or above the root dropped (they
# never apply, and the last row must be the one in force at the root, where
# the results are read), the shifts placed after the tree's own events of the
# same age (an event at a shift age still uses the younger period's rates),
# and the population of every period checked to hold every lineage of the
# tree at every age of the period. Returns the periods kept, the times and
# codes, and the lineages just after each time point (cnt).
finite_events <- function(tree, pr, lin) {
  n <- length(tree$times)
  root <- tree$times[n]
  keep <- pr$start < root | seq_along(pr$start) == 1L
  pr[-1] <- lapply(pr[-1], function(v) v[keep])
  P <- length(pr$start)
  times <- c(tree$times, pr$start[-1])
  ttypes <- c(tree$ttypes, rep(3L, P - 1L))
  o <- order(times, rep(0:1, c(n, P - 1L)), seq_along(times))
  times <- times[o]
  ttypes <- ttypes[o]
  period <- 1L + cumsum(ttypes == 3L)
  count <- lin$present + cumsum(ttypes %in% c(0L, 2L, 4L) - (ttypes == 1L))
  m <- length(times)
  per <- c(1L, period[-m])
  cnt <- c(lin$present, count[-m])
  most <- vapply(seq_len(P), function(j) max(c(0, cnt[per == j])), 0)
  small <- which(pr$N < most)
  if (length(small)) {
    j <- small[1]
    arg_error(paste0(pr$arg, "N"),
              sprintf("at least the number of lineages in the tree (%d in rate period %d)",
                      as.integer(most[j]), j),
              format(pr$N[j]))
  }
  list(pr = pr, P = P, shift_at = pr$start[-1], root = root, times = times, ttypes = ttypes,
       cnt = cnt)
}

# The period table of the native routine: N, beta, mu, psi and rho.
finite_pars <- function(walk, rho) cbind(walk$pr$N, walk$pr$beta, walk$pr$mu, walk$pr$psi, rho)

# The log-likelihoods of the tree for k = 0..K infected at the root,
# conditioned on survival when settings$condition asks for it.
finite_evaluate <- function(walk, rho, root_lineages, settings) {
  # The walk starts at the present also without lineages there: the hosts
  # infected at the present go unsampled (each with probability 1 - rho),
  # and none is sampled before the most recent event of the tree.
  flags <- c(0L, settings$verbose, settings$rescale, root_lineages, settings$window, 1L, 1L,
             settings$threads, settings$condition)
  value <- .Call(C_dravolinEval, finite_pars(walk, rho), walk$times, walk$ttypes, flags)
  stop_if_too_long(value)
  stop_if_no_memory(value, walk)
  stop_if_survival_lost(value, walk, crown = settings$condition == 2L)
  finite_values(value, walk$K)
}

# The conditioning divides by the survival probability, which has no digits
# left below a bound: an error naming the first entry asked for that falls
# below it (the native routine lists them all).
stop_if_survival_lost <- function(value, walk, crown) {
  lost <- attr(value, "survival_lost")
  if (is.null(lost)) return(invisible(value))
  wanted <- if (is.null(walk$infected)) 0:walk$K else walk$infected
  k <- wanted[wanted %in% lost]
  if (length(k)) {
    arg_error("survival",
              sprintf(paste("FALSE for this tree: the probability that some host is",
                            "sampled, given %d infected at the root age %s, is below %g",
                            "and cannot be computed in double precision"),
                      k[1] + crown, format(walk$root), attr(value, "min_survival")),
              "TRUE")
  }
  invisible(value)
}

# Threads for the products of the exact walk on wide windows: two, as
# CRAN's policy allows, fewer on a one-core machine or under
# OMP_THREAD_LIMIT (or OMP_NUM_THREADS) set lower.
finite_threads <- function() {
  n <- 2L
  for (v in c("OMP_THREAD_LIMIT", "OMP_NUM_THREADS")) {
    lim <- suppressWarnings(as.integer(Sys.getenv(v, "")))
    if (!is.na(lim) && lim >= 1L) n <- min(n, lim)
  }
  cores <- machine_cores()
  if (!is.na(cores) && cores >= 1L) n <- min(n, cores)
  as.integer(n)
}

# The machine's logical cores, asked once a session: parallel::detectCores
# runs a shell command on Linux, which costs more than a small likelihood
# (and a profile's time budget is spent on evaluations).
machine_cores <- local({
  cores <- NULL
  function() {
    if (is.null(cores)) {
      cores <<- tryCatch(parallel::detectCores(logical = TRUE),
                         error = unless_time_limit(function(e) NA))
    }
    cores
  }
})

# The exact walk refuses an interval that needs more than a million events
# per host (its products grow with the rates times the interval): an error
# that names the limit, not a silent -Inf.
stop_if_too_long <- function(value) {
  if (isTRUE(attr(value, "too_long"))) {
    stop(paste("the tree is too long for its rates: an interval needs more than",
               "10^6 (N + 1) events of the finite-population process (rates times",
               "interval); rescale the time unit of the tree or use loglik_bds"),
         call. = FALSE)
  }
  invisible(value)
}

# A workspace that the native walk could not allocate (it needs about
# finite_state_bytes a state, see ?loglik_finite) is R's memory error, not a
# likelihood of -Inf.
stop_if_no_memory <- function(value, walk) {
  if (isTRUE(attr(value, "no_memory"))) {
    N <- max(ceiling(walk$pr$N))
    size <- structure(finite_state_bytes * (N + 1), class = "object_size")
    stop(sprintf("cannot allocate the memory of the finite-population walk for N = %s (about %s)",
                 format(N, scientific = FALSE, big.mark = ","),
                 format(size, units = "auto", standard = "IEC")),
         call. = FALSE)
  }
  invisible(value)
}

# Entries 0..K of a native finite-population result (a length-1 -Inf after a
# structural failure stands for all of them).
finite_values <- function(value, K) {
  if (length(value) < K + 1) return(rep(-Inf, K + 1))
  value[seq_len(K + 1)]
}
