# Log-likelihoods of a dated tree: the closed-form birth-death-sampling model
# and the finite-population model. Both check their arguments in R, then hand
# plain vectors to the native routines.

loglik_bds <- function(tree, beta, mu, psi, rho = 0, survival = FALSE,
                       root_lineages = 0L, verbose = FALSE) {
  tree <- as_dravolin_tree(tree)
  if (length(tree$times) == 0) arg_error("tree", "a tree with at least one event")
  beta <- check_number(beta, "beta", lower = 0, lower_open = TRUE)
  mu <- check_number(mu, "mu", lower = 0)
  psi <- check_number(psi, "psi", lower = 0)
  rho <- check_number(rho, "rho", lower = 0, upper = 1)
  survival <- check_flag(survival, "survival")
  root_lineages <- check_count(root_lineages, "root_lineages")
  verbose <- check_verbose(verbose)
  check_tree_lineages(tree, root_lineages)
  .Call(C_infTreeEval, c(beta, mu, psi, rho), tree$times, tree$ttypes,
        c(as.integer(survival), verbose, root_lineages), PACKAGE = "dravolin")
}

# The rate periods as one table: columns start, N, beta, mu, psi, one row per
# period, the first starting at the present (age 0).
rate_periods <- function(N, beta, mu, psi, shifts, periods) {
  if (!is.null(periods)) {
    if (!(is.data.frame(periods) || is.matrix(periods) && is.numeric(periods))) {
      arg_error("periods", "a data frame or numeric matrix of rate periods",
                show_value(periods))
    }
    cols <- colnames(periods)
    need <- c("N", "beta", "mu", "psi")
    if (!all(need %in% cols)) {
      arg_error("periods", "a table with columns N, beta, mu, psi (and start)",
                paste("columns", paste(cols, collapse = ", ")))
    }
    P <- nrow(periods)
    if (P < 1) arg_error("periods", "a table with at least one rate period", "no rows")
    col <- function(nm) check_number(periods[, nm], paste0("periods$", nm), len = P)
    start <- if ("start" %in% cols) col("start") else if (P == 1) 0 else
      arg_error("periods", "a table with a 'start' column when it has several rows")
    out <- list(arg = "periods$", start = start, N = col("N"), beta = col("beta"),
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
    out <- list(arg = "", start = c(0, shifts), N = vec(N, "N"), beta = vec(beta, "beta"),
                mu = vec(mu, "mu"), psi = vec(psi, "psi"))
  }
  a <- out$arg
  if (P > 1 && any(diff(out$start) <= 0)) {
    arg_error(if (nzchar(a)) "periods$start" else "shifts",
              "strictly increasing ages of the rate shifts", show_value(out$start[-1]))
  }
  check_number(out$N, paste0(a, "N"), len = P, lower = 1,
               what = "at least 1 (a population of one host or more)")
  check_number(out$beta, paste0(a, "beta"), len = P, lower = 0, lower_open = TRUE)
  check_number(out$mu, paste0(a, "mu"), len = P, lower = 0)
  check_number(out$psi, paste0(a, "psi"), len = P, lower = 0)
  out
}

loglik_finite <- function(tree, N, beta, mu, psi, rho = 0, shifts = NULL,
                          periods = NULL, survival = FALSE, root_lineages = 0L,
                          infected = NULL, rescale = TRUE, verbose = FALSE,
                          method = c("window", "full")) {
  method <- check_method(method)
  tree <- as_dravolin_tree(tree)
  if (length(tree$times) == 0) arg_error("tree", "a tree with at least one event")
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
  rho <- check_number(rho, "rho", lower = 0, upper = 1)
  survival <- check_flag(survival, "survival")
  rescale <- check_flag(rescale, "rescale")
  root_lineages <- check_count(root_lineages, "root_lineages")
  verbose <- check_verbose(verbose)
  lin <- check_tree_lineages(tree, root_lineages)

  # Periods that start at or above the root never apply; dropping them keeps
  # the last row the one in force at the root, where the results are read.
  n <- length(tree$times)
  root <- tree$times[n]
  keep <- pr$start < root | seq_along(pr$start) == 1L
  pr[-1] <- lapply(pr[-1], function(v) v[keep])
  P <- length(pr$start)
  shift_at <- pr$start[-1]

  # Rate shifts go after the tree's own events of the same age: an event at
  # the shift age still uses the rates of the younger period.
  times <- c(tree$times, shift_at)
  ttypes <- c(tree$ttypes, rep(3L, P - 1L))
  o <- order(times, rep(0:1, c(n, P - 1L)), seq_along(times))
  times <- times[o]
  ttypes <- ttypes[o]

  # Lineages against population sizes, period by period: the population must
  # hold every lineage of the tree at every age of its period.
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

  K <- floor(pr$N[P])
  if (!is.null(infected)) {
    infected <- check_number(infected, "infected", len = NULL, lower = 0, upper = K,
                             what = sprintf("whole numbers of infected hosts from 0 to %d", K))
    if (any(infected != round(infected))) arg_error("infected", "whole numbers", show_value(infected))
  }

  pars <- cbind(pr$N, pr$beta, pr$mu, pr$psi, rho)
  window <- as.integer(method == "window")
  flags <- c(0L, verbose, as.integer(rescale), root_lineages, window)
  value <- .Call(C_dravolinEval, pars, times, ttypes, flags, PACKAGE = "dravolin")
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
    sv <- .Call(C_dravolinEval, pars, st, c(rep(3L, P - 1L), 1L),
                c(1L, verbose, as.integer(rescale), 0L, window), PACKAGE = "dravolin")
    sv <- finite_values(sv, K)
    value <- ifelse(value == -Inf, -Inf, value - sv)
  }
  names(value) <- as.character(0:K)
  if (!is.null(infected)) value <- value[infected + 1]
  value
}

# Entries 0..K of a native finite-population result (a length-1 -Inf after a
# structural failure stands for all of them).
finite_values <- function(value, K) {
  if (length(value) < K + 1) return(rep(-Inf, K + 1))
  value[seq_len(K + 1)]
}

# The walk of the finite-population likelihood: a window over the live
# states (the default) or every state.
check_method <- function(method) {
  choices <- c("window", "full")
  if (identical(method, choices)) return("window")
  if (!is.character(method) || length(method) != 1 || !(method %in% choices)) {
    arg_error("method", "\"window\" or \"full\"", show_value(method))
  }
  method
}
