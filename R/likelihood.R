# Log-likelihoods of a dated tree: the closed-form birth-death-sampling model
# and the finite-population model. Both check their arguments in R, then hand
# plain vectors to the native routines.

loglik_bds <- function(tree, beta, mu, psi, rho = 0, survival = FALSE,
                       root_lineages = 0L, verbose = FALSE, rho_sampled = NULL,
                       shifts = NULL, periods = NULL, shift_rho = 0) {
  # Repeated calls on one tree object: one native pass checks it whole (its
  # lineages too); anything else is converted and checked in R.
  native <- if (inherits(tree, "dravolin_tree") && is.null(rho_sampled) &&
                identical(root_lineages, 0L) && length(tree$times) > 0) {
    tree_check_native(tree$times, tree$ttypes, 0L)
  }
  checked <- identical(native[1], 0)
  if (!checked) {
    tree <- likelihood_tree(tree, rho_sampled)
  }
  if (!is.null(periods) && !(missing(beta) && missing(mu) && missing(psi))) {
    stop("give the rates either as beta, mu and psi or as 'periods', not both",
         call. = FALSE)
  }
  if (is.null(periods)) {
    miss <- c(beta = missing(beta), mu = missing(mu), psi = missing(psi))
    if (any(miss)) {
      stop(sprintf("argument '%s' is missing (or give 'periods')", names(miss)[miss][1]),
           call. = FALSE)
    }
  } else {
    beta <- mu <- psi <- NULL
  }
  pr <- if (is.null(shifts) && is.null(periods)) {
    list(start = 0, beta = check_number(beta, "beta", lower = 0, lower_open = TRUE),
         mu = check_number(mu, "mu", lower = 0), psi = check_number(psi, "psi", lower = 0))
  } else {
    rate_periods(NULL, beta, mu, psi, shifts, periods, with_N = FALSE)
  }
  P <- length(pr$start)
  rho <- check_number(rho, "rho", lower = 0, upper = 1)
  # Sampling at the shift ages: one probability per shift, 0 by default.
  if (P > 1 && length(shift_rho) == 1 && is.numeric(shift_rho)) shift_rho <- rep(shift_rho, P - 1L)
  shift_rho <- if (P > 1) {
    check_number(shift_rho, "shift_rho", len = P - 1L, lower = 0, upper = 1)
  } else if (!identical(shift_rho, 0)) {
    arg_error("shift_rho", "0 when there are no rate shifts", show_value(shift_rho))
  }
  survival <- check_flag(survival, "survival")
  root_lineages <- check_root_lineages(root_lineages)
  verbose <- check_verbose(verbose)
  present <- if (checked) {
    check_tree_samples(tree, native[3], samples = native[4])
    native[3]
  } else {
    check_tree_lineages(tree, root_lineages)$present
  }
  # Tips at shift ages may be samples taken there rather than through psi.
  if (!length(shift_rho) || all(shift_rho == 0)) warn_psi_zero_tips(tree, pr$psi)
  warn_rho_zero_present(present, rho)
  pars <- cbind(pr$start, pr$beta, pr$mu, pr$psi, c(rho, shift_rho))
  .Call(C_infSkylineEval, pars, tree$times, tree$ttypes,
        bds_flags(tree, survival, root_lineages, verbose))
}

# The flags of the closed form's native routine: survival conditioning,
# verbosity, lineages extant at the root, crown tree.
bds_flags <- function(tree, survival, root_lineages, verbose = 0L) {
  c(as.integer(survival), as.integer(verbose), as.integer(root_lineages),
    as.integer(is_crown(tree)))
}

# The closed form at many parameter values on the same trees, for searches
# that evaluate it over and over (fits, profiles): loglik_bds checks its
# tree and arguments at every call, which costs several times the
# likelihood itself. Here the trees are checked and the native routine's
# arrays prepared once. `tab` is a fit's parameter table (rows beta, mu, psi
# and rho, the rates with one value or one per rate period); the returned
# function takes the values of its free rows, the others held at their
# values in `tab`, and returns the log-likelihood summed over the trees,
# as loglik_bds gives it. It checks nothing: the values must be ones
# loglik_bds takes (a fit's search box keeps them so), and the native
# routine answers -Inf for rates out of its range.
bds_prepared <- function(trees, tab, shifts, survival, root_lineages) {
  prep <- lapply(trees, function(tr) {
    st <- tree_check_native(tr$times, tr$ttypes, root_lineages)
    if (is.null(st) || st[1] != 0 || !length(tr$times)) {
      # The R checks, for their messages.
      tr <- likelihood_tree(tr)
      check_tree_lineages(tr, root_lineages)
    }
    list(times = tr$times, ttypes = tr$ttypes, flags = bds_flags(tr, survival, root_lineages))
  })
  # One row per rate period: start, beta, mu, psi, rho (sampling at the
  # present in the first row, none at the shift ages). A rate row of tab
  # fills its column in its period or in all periods.
  P <- length(shifts) + 1L
  col <- match(tab$base, c("beta", "mu", "psi", "rho")) + 1L
  rows <- lapply(seq_along(col), function(i) {
    if (col[i] == 5L) 1L else if (is.na(tab$period[i])) seq_len(P) else tab$period[i]
  })
  cells <- lapply(seq_along(col), function(i) rows[[i]] + P * (col[i] - 1L))
  pars <- matrix(0, P, 5L)
  pars[, 1] <- c(0, shifts)
  pars[unlist(cells)] <- rep(tab$value, lengths(cells))
  free <- which(tab$free)
  cell <- unlist(cells[free])
  src <- rep(seq_along(free), lengths(cells[free]))
  if (length(prep) == 1L) {
    times <- prep[[1]]$times
    ttypes <- prep[[1]]$ttypes
    flags <- prep[[1]]$flags
    return(function(theta) {
      pars[cell] <- theta[src]
      .Call(C_infSkylineEval, pars, times, ttypes, flags)
    })
  }
  function(theta) {
    pars[cell] <- theta[src]
    s <- 0
    for (tr in prep) {
      s <- s + .Call(C_infSkylineEval, pars, tr$times, tr$ttypes, tr$flags)
      if (is.na(s) || s == -Inf) return(-Inf)
    }
    s
  }
}

# A tree without a root edge starts at its root with two lineages: its last
# two events are the root branching and the origin at the same age. Both
# likelihoods condition such a crown tree on its root split.
is_crown <- function(tree) {
  n <- length(tree$times)
  n >= 2 && tree$ttypes[n] == 1L && tree$ttypes[n - 1L] == 1L &&
    tree$times[n] == tree$times[n - 1L]
}

# The rate periods as one table: columns start, N, beta, mu, psi, one row per
# period, the first starting at the present (age 0).
# Without N (with_N = FALSE) the table has no N column: the closed form's
# periods.
rate_periods <- function(N, beta, mu, psi, shifts, periods, with_N = TRUE) {
  if (!is.null(periods)) {
    if (!is.null(shifts)) {
      stop("give the rate shifts either as 'shifts' or as the 'start' column of 'periods', not both",
           call. = FALSE)
    }
    if (!(is.data.frame(periods) || is.matrix(periods) && is.numeric(periods))) {
      arg_error("periods", "a data frame or numeric matrix of rate periods",
                show_value(periods))
    }
    cols <- colnames(periods)
    need <- c(if (with_N) "N", "beta", "mu", "psi")
    if (!all(need %in% cols)) {
      arg_error("periods", sprintf("a table with columns %s (and start)",
                                   paste(need, collapse = ", ")),
                paste("columns", paste(cols, collapse = ", ")))
    }
    P <- nrow(periods)
    if (P < 1) arg_error("periods", "a table with at least one rate period", "no rows")
    col <- function(nm) check_number(periods[, nm], paste0("periods$", nm), len = P)
    start <- if ("start" %in% cols) col("start") else if (P == 1) 0 else
      arg_error("periods", "a table with a 'start' column when it has several rows")
    out <- list(arg = "periods$", start = start, N = if (with_N) col("N"), beta = col("beta"),
                mu = col("mu"), psi = col("psi"))
    if (out$start[1] != 0) {
      arg_error("periods$start", "0 in the first row (the period at the present)",
                show_value(out$start[1]))
    }
  } else {
    shifts <- if (is.null(shifts)) numeric(0) else {
      if (!is.numeric(shifts)) arg_error("shifts", "a numeric vector of shift ages", show_value(shifts))
      shifts
    }
    P <- length(shifts) + 1L
    vec <- function(x, nm) {
      if (is.numeric(x) && length(x) == 1) x <- rep(x, P)
      if (is.numeric(x) && length(x) != P) {
        arg_error(nm, sprintf("a single number or one number per rate period (%d)", P),
                  paste("length", length(x)))
      }
      check_number(x, nm, len = P)
    }
    if (length(shifts)) check_number(shifts, "shifts", len = NULL, lower = 0, lower_open = TRUE)
    out <- list(arg = "", start = c(0, shifts), N = if (with_N) vec(N, "N"), beta = vec(beta, "beta"),
                mu = vec(mu, "mu"), psi = vec(psi, "psi"))
  }
  a <- out$arg
  if (P > 1 && any(diff(out$start) <= 0)) {
    arg_error(if (nzchar(a)) "periods$start" else "shifts",
              "strictly increasing ages of the rate shifts", show_value(out$start[-1]))
  }
  if (with_N) {
    check_number(out$N, paste0(a, "N"), len = P, lower = 1,
                 what = "at least 1 (a population of one host or more)")
  }
  check_number(out$beta, paste0(a, "beta"), len = P, lower = 0, lower_open = TRUE)
  check_number(out$mu, paste0(a, "mu"), len = P, lower = 0)
  check_number(out$psi, paste0(a, "psi"), len = P, lower = 0)
  out
}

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
  if (!is.null(periods) && !(missing(N) && missing(beta) && missing(mu) && missing(psi))) {
    stop("give the rates either as N, beta, mu and psi or as 'periods', not both",
         call. = FALSE)
  }
  if (is.null(periods)) {
    miss <- c(N = missing(N), beta = missing(beta), mu = missing(mu), psi = missing(psi))
    if (any(miss)) {
      stop(sprintf("argument '%s' is missing (or give 'periods')", names(miss)[miss][1]),
           call. = FALSE)
    }
  } else {
    N <- beta <- mu <- psi <- NULL
  }
  pr <- rate_periods(N, beta, mu, psi, shifts, periods)
  big <- which(ceiling(pr$N) > finite_max_N)
  if (length(big)) {
    arg_error(paste0(pr$arg, "N"),
              sprintf("at most %d (memory and time grow with N; see ?loglik_finite)",
                      finite_max_N),
              format(pr$N[big[1]]))
  }
  rho <- check_number(rho, "rho", lower = 0, upper = 1)
  survival <- check_flag(survival, "survival")
  rescale <- check_flag(rescale, "rescale")
  root_lineages <- check_root_lineages(root_lineages)
  verbose <- check_verbose(verbose)
  lin <- check_tree_lineages(tree, root_lineages)
  warn_psi_zero_tips(tree, pr$psi)
  warn_rho_zero_present(lin$present, rho)

  ev <- finite_events(tree, pr, lin)
  pr <- ev$pr
  P <- ev$P
  shift_at <- ev$shift_at
  root <- ev$root
  times <- ev$times
  ttypes <- ev$ttypes

  K <- floor(pr$N[P])
  if (!is.null(infected)) {
    infected <- check_number(infected, "infected", len = NULL, lower = 0, upper = K,
                             what = sprintf("whole numbers of infected hosts from 0 to %d", K))
    if (any(infected != round(infected))) arg_error("infected", "whole numbers", show_value(infected))
  }

  pars <- cbind(pr$N, pr$beta, pr$mu, pr$psi, rho)
  window <- as.integer(method == "window")
  # The walk starts at the present also without lineages there: the hosts
  # infected at the present go unsampled (each with probability 1 - rho),
  # and none is sampled before the most recent event of the tree.
  flags <- c(0L, verbose, as.integer(rescale), root_lineages, window, 1L, 1L, threads)
  value <- .Call(C_dravolinEval, pars, times, ttypes, flags)
  stop_if_too_long(value)
  value <- finite_values(value, K)
  if (survival) {
    # Probability that a host is ever sampled given k infected at the root:
    # the process without lineages, carried through the rate shifts to the
    # root age.
    # The survival mode reads rho only for the start vector (1 - rho)^k, the
    # probability that none of k hosts is sampled at the present, and takes
    # rho = 0 there like rho = 1; the smallest positive rho gives exactly the
    # start vector of rho = 0, all ones.
    st <- c(shift_at, root)
    if (rho == 0) pars[, 5] <- .Machine$double.xmin
    raw <- .Call(C_dravolinEval, pars, st, c(rep(3L, P - 1L), 1L),
                 c(1L, verbose, as.integer(rescale), 0L, window, 0L, 1L, threads))
    stop_if_too_long(raw)
    # A crown tree is conditioned on its root split, so entry k starts with
    # the k + 1 hosts of just after the split: at least one of them is to be
    # sampled. (Conditioning each root lineage, as the closed form does,
    # would need the two lineages' descendants apart in the state.) K + 1
    # hosts fit only when N is not whole; the native routine leaves that
    # entry as the log probability that no host is sampled.
    hosts <- 0:K + is_crown(tree)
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
    value <- ifelse(value == -Inf, -Inf, value - sv)
  }
  names(value) <- as.character(0:K)
  if (!is.null(infected)) value <- value[infected + 1]
  value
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

# Threads for the products of the exact walk on wide windows: two, as
# CRAN's policy allows, fewer on a one-core machine or under
# OMP_THREAD_LIMIT (or OMP_NUM_THREADS) set lower.
finite_threads <- function() {
  n <- 2L
  for (v in c("OMP_THREAD_LIMIT", "OMP_NUM_THREADS")) {
    lim <- suppressWarnings(as.integer(Sys.getenv(v, "")))
    if (!is.na(lim) && lim >= 1L) n <- min(n, lim)
  }
  cores <- tryCatch(parallel::detectCores(logical = TRUE), error = function(e) NA)
  if (!is.na(cores) && cores >= 1L) n <- min(n, cores)
  as.integer(n)
}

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

