# Log-likelihoods of a dated tree under the closed-form birth-death-sampling
# model, and what both likelihoods share (the crown test). The
# finite-population model is in loglik-finite.R, the reading of the rates in
# rate-periods.R. Both check their arguments in R, then hand plain vectors to
# the native routines.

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
  r <- given_rates(environment(), c("beta", "mu", "psi"), periods)
  pr <- if (is.null(shifts) && is.null(periods)) {
    list(start = 0, beta = check_number(r$beta, "beta", lower = 0, lower_open = TRUE),
         mu = check_number(r$mu, "mu", lower = 0), psi = check_number(r$psi, "psi", lower = 0))
  } else {
    rate_periods(NULL, r$beta, r$mu, r$psi, shifts, periods, with_N = FALSE)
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
