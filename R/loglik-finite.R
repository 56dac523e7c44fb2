# The finite-population likelihood: loglik_finite checks its arguments,
# prepares the walk (the periods below the root, the rate shifts among the
# tree's events, the lineages against the sizes), evaluates it natively and,
# with survival, conditions the result on the process being sampled.

# The largest population size the finite-population model takes: its band,
# workspaces and probability vector (about 128 bytes per state) must fit in
# the native routine's 2 GiB bound, else it answers -Inf for every entry.
finite_max_N <- 16777165

# The smallest survival probability the conditioning divides by: it is
# computed as one minus the probability that nobody is sampled, which is
# accurate to about 1e-15, so smaller values would carry few correct digits.
finite_min_survival <- 1e-9

# Root ages t short enough for the series of the survival probability given
# k infected: t a below this (a as in short_tree_survival) leaves a relative
# error of about 2e-9.
finite_short_tree <- 1e-4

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
  # DEVELOPING.md): verbose, rescaling, window; the threads last.
  settings <- list(verbose = verbose, rescale = as.integer(rescale),
                   window = as.integer(method == "window"), threads = threads)
  value <- finite_evaluate(walk, rho, root_lineages, settings)
  if (survival) value <- finite_condition(value, walk, is_crown(tree), rho, settings)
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

# The log-likelihoods of the tree for k = 0..K infected at the root.
finite_evaluate <- function(walk, rho, root_lineages, settings) {
  # The walk starts at the present also without lineages there: the hosts
  # infected at the present go unsampled (each with probability 1 - rho),
  # and none is sampled before the most recent event of the tree.
  flags <- c(0L, settings$verbose, settings$rescale, root_lineages, settings$window, 1L, 1L,
             settings$threads)
  value <- .Call(C_dravolinEval, finite_pars(walk, rho), walk$times, walk$ttypes, flags)
  stop_if_too_long(value)
  finite_values(value, walk$K)
}

# The log-likelihoods conditioned on the survival of the process: divided by
# the probability that a host is ever sampled given k infected at the root.
finite_condition <- function(value, walk, crown, rho, settings) {
  K <- walk$K
  P <- walk$P
  pr <- walk$pr
  root <- walk$root
  infected <- walk$infected
  # Probability that a host is ever sampled given k infected at the root:
  # the process without lineages, carried through the rate shifts to the
  # root age.
  # The survival mode reads rho only for the start vector (1 - rho)^k, the
  # probability that none of k hosts is sampled at the present, and takes
  # rho = 0 there like rho = 1; the smallest positive rho gives exactly the
  # start vector of rho = 0, all ones.
  pars <- finite_pars(walk, rho)
  st <- c(walk$shift_at, root)
  if (rho == 0) pars[, 5] <- .Machine$double.xmin
  raw <- .Call(C_dravolinEval, pars, st, c(rep(3L, P - 1L), 1L),
               c(1L, settings$verbose, settings$rescale, 0L, settings$window, 0L, 1L,
                 settings$threads))
  stop_if_too_long(raw)
  # A crown tree is conditioned on its root split, so entry k starts with
  # the k + 1 hosts of just after the split: at least one of them is to be
  # sampled. (Conditioning each root lineage, as the closed form does,
  # would need the two lineages' descendants apart in the state.) K + 1
  # hosts fit only when N is not whole; the native routine leaves that
  # entry as the log probability that no host is sampled.
  hosts <- 0:K + crown
  top <- if (length(raw) >= K + 2 && raw[K + 2] < 0) log(-expm1(raw[K + 2])) else -Inf
  sv <- c(finite_values(raw, K), top)[hosts + 1]
  # The survival probability is one minus a probability near 1 when the
  # tree is short for its rates: below about 1e-9 its digits are lost (a
  # root age of 1e-16 leaves none, and the division would give +Inf).
  # Where the tree is short against the rates that k infected hosts meet,
  # the series of the survival probability in the root age is exact to
  # rounding instead, and is taken wherever the walk's value has fewer
  # digits.
  short <- rep(FALSE, K + 1)
  if (rho == 0 && P == 1) {
    short <- hosts <= pr$N[1] &
      root * 2 * (hosts + 2) * (pr$beta + pr$mu + pr$psi) <= finite_short_tree &
      !(sv >= log(1e-6))
    sv[short] <- short_tree_survival(root, hosts[short], pr$N[1], pr$beta, pr$mu, pr$psi)
  }
  wanted <- if (is.null(infected)) seq_len(K + 1) else infected + 1
  lost <- wanted[!short[wanted] & is.finite(value[wanted]) &
                   !(sv[wanted] >= log(finite_min_survival))]
  if (length(lost)) {
    k <- hosts[lost[1]]
    arg_error("survival",
              sprintf(paste("FALSE for this tree: the probability that some host is",
                            "sampled, given %d infected at the root age %s, is below %g",
                            "and cannot be computed in double precision"),
                      k, format(root), finite_min_survival),
              "TRUE")
  }
  ifelse(value == -Inf, -Inf, value - sv)
}

# Log probability that some host is sampled within age t, given k infected
# at age t, no sampling at the present and one rate period. With the
# generator A (row k sums to -k psi, the rate at which hidden hosts are
# sampled) the probability is t phi1(t A) applied to (k psi), whose series to
# second order is
#   k psi t (1 + t/2 (lambda(k) - mu - k psi)),  lambda(k) = beta (1 - k/N)+,
# with a relative error of about (t a)^2 / 6, a = 2 (k + 2) (beta + mu + psi)
# bounding the rates of the states that the series reaches.
short_tree_survival <- function(t, k, N, beta, mu, psi) {
  lam <- pmax(0, beta * (1 - k / N))
  log(k * psi * t) + log1p(t / 2 * (lam - mu - k * psi))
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

# Entries 0..K of a native finite-population result (a length-1 -Inf after a
# structural failure stands for all of them).
finite_values <- function(value, K) {
  if (length(value) < K + 1) return(rep(-Inf, K + 1))
  value[seq_len(K + 1)]
}
