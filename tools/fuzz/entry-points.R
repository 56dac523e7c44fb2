# The native entry points that the fuzzer calls, one record each:
#   name        the exported symbol
#   convention  "Call" (R objects in, one object out) or "C" (pointers)
#   make()      draws one call: a list with `args` (the argument list) and
#               whatever check() needs to know about how the call was made
#   check(res, call)  NULL when the answer has the documented shape,
#               otherwise a short text saying what is wrong
# Only entry points that the installed library exports are fuzzed, so a new
# one is picked up by adding its record here once it is built.
#
# Most calls start from a well-formed one and spoil one to three parts of it,
# so that the checks deep inside the entry points are reached as well as the
# ones at the door.

# ---- value pools ------------------------------------------------------------

odd_doubles <- c(NA_real_, NaN, Inf, -Inf, -0, 0, 1e-300, 5e-324, 1e300,
                 .Machine$double.xmax, -1, -1e9, 1e9, 2^31, -2^31 - 1, 2^53,
                 0.5, 1, 1 - 1e-16, 1 + 1e-15, 4.999999)
odd_ints <- c(NA_integer_, 0L, 1L, -1L, 2L, 3L, 4L, 5L, -5L, 100L, 1000000L,
              .Machine$integer.max, -.Machine$integer.max)

pick <- function(x, n = 1) x[sample.int(length(x), n, replace = TRUE)]
coin <- function(p = 0.5) runif(1) < p

# Objects of the wrong kind for a numeric argument.
odd_object <- function() {
  switch(sample.int(14, 1),
         NULL, "a", c("1", "2"), NA, c(TRUE, FALSE), list(1, 2),
         list(), list(c(1, 2), "x"), function(x) x, 1i, integer(0),
         numeric(0), matrix(1:6, 2), quote(x))
}

# A number drawn mostly from the plausible range, sometimes odd.
num <- function(lo = 0, hi = 2, p_odd = 0.15) {
  if (coin(p_odd)) pick(odd_doubles) else runif(1, lo, hi)
}

# A population size from 0 to 1e9, mostly small.
pop_size <- function() {
  switch(sample.int(6, 1, prob = c(6, 2, 1, 1, 1, 1)),
         sample(c(1:30, 10.5, 2.2), 1), runif(1, 0, 1), 0,
         10^runif(1, 2, 9), pick(odd_doubles), -runif(1, 0, 10))
}

# A dated tree in the likelihoods' encoding: ages from the present,
# non-decreasing, the root last. Branchings (1) and tips (0) balance so that
# the lineage count ends where `present` says.
random_tree <- function(max_tips = 12) {
  k <- sample.int(max_tips, 1)
  tips <- sort(runif(k, 0, 2))
  br <- sort(runif(k, 0.5, 3))
  times <- c(tips, br)
  ttypes <- c(rep(0L, k), rep(1L, k))
  o <- order(times)
  times <- times[o]; ttypes <- ttypes[o]
  times <- c(times, max(times) + runif(1, 0, 1))
  ttypes <- c(ttypes, 1L)
  if (coin(0.2)) {  # other codes inside
    j <- sample.int(length(ttypes) - 1, 1)
    ttypes[j] <- sample(2:4, 1)
  }
  if (coin(0.1)) times[length(times)] <- times[length(times) - 1]  # equal root times
  list(times = times, ttypes = ttypes)
}

spoil_tree <- function(tr) {
  n <- length(tr$times)
  switch(sample.int(12, 1),
         tr$times <- rev(tr$times),                          # unsorted
         tr$times[sample.int(n, 1)] <- -runif(1, 0, 2),      # negative time
         tr$times[sample.int(n, 1)] <- pick(odd_doubles),    # NaN, Inf, -0 ...
         tr$ttypes[sample.int(n, 1)] <- pick(odd_ints),      # codes outside 0..4
         tr$ttypes <- tr$ttypes[seq_len(sample(0:(n - 1), 1))], # ttypes shorter
         tr$ttypes <- c(tr$ttypes, pick(odd_ints, 3)),       # ttypes longer
         { tr$times <- numeric(0); tr$ttypes <- integer(0) },
         { tr$times <- tr$times[n]; tr$ttypes <- tr$ttypes[n] },
         tr$times <- odd_object(),
         tr$ttypes <- odd_object(),
         tr$ttypes <- as.double(tr$ttypes) + 0.5,             # real codes
         tr$times <- as.integer(tr$times))                    # integer times
  tr
}

# Flags of every length, with odd elements and odd types.
random_flags <- function(len_max) {
  len <- sample(0:(len_max + 2), 1)
  f <- sample(c(0L, 1L, 0L, 0L, 2L), len, replace = TRUE)
  if (len > 1 && coin(0.8)) f[2] <- 0L  # mostly quiet
  if (len > 0 && coin(0.2)) f[sample.int(len, 1)] <- pick(odd_ints)
  if (coin(0.1)) f <- as.logical(f)
  if (coin(0.05)) f <- odd_object()
  f
}

is_number_vector <- function(x) is.null(x) || is.logical(x) || is.numeric(x)

# A log-likelihood is a number or -Inf: NA, NaN and +Inf are never an answer
# (unusable input is refused with -Inf).
not_a_loglik <- function(x) {
  if (anyNA(x)) return("NA or NaN in the answer, not -Inf")
  if (any(x == Inf)) return("+Inf in the answer")
  NULL
}
well_typed <- function(...) all(vapply(list(...), is_number_vector, TRUE))

# ---- infTreeEval --------------------------------------------------------------

ep_infTreeEval <- list(
  name = "infTreeEval", convention = "Call",
  make = function() {
    pars <- c(num(0.1, 3), num(0, 1), num(0, 1), num(0, 1))
    if (coin(0.1)) pars <- pars[seq_len(sample(0:3, 1))]
    if (coin(0.05)) pars <- c(pars, 1, 2)
    if (coin(0.05)) pars <- odd_object()
    tr <- random_tree()
    if (coin(0.5)) tr <- spoil_tree(tr)
    list(args = list(pars, tr$times, tr$ttypes, random_flags(3)))
  },
  check = function(res, call) {
    if (!is.double(res) || length(res) != 1)
      return("not a real vector of length 1")
    if (!is.null(bad <- not_a_loglik(res))) return(bad)
    a <- call$args
    if (!well_typed(a[[1]], a[[2]], a[[3]], a[[4]]) && res != -Inf)
      return("non-numeric argument not answered with -Inf")
    if (!well_typed(a[[1]])) return(NULL)
    p <- as.double(a[[1]])
    if (length(p) >= 4 && !anyNA(p[1:4]) &&
        length(a[[4]]) >= 1 && length(a[[3]]) >= length(a[[2]]) &&
        well_typed(a[[2]], a[[3]], a[[4]]) &&
        (length(a[[2]]) > 0 || !isTRUE(as.integer(a[[4]][1]) != 0)) &&
        (p[1] <= 0 || p[2] < 0 || p[3] < 0 || p[4] < 0 || p[4] > 1) &&
        res != -Inf)
      return("parameters out of range not answered with -Inf")
    NULL
  })

# ---- infSkylineEval, treeCheck ----------------------------------------------

# A period table (start, beta, mu, psi, rho) of one to four rows, mostly
# well formed, sometimes with starts out of order, odd rates or the wrong
# shape.
random_periods <- function() {
  P <- sample.int(4, 1)
  start <- c(0, sort(runif(P - 1, 0, 3)))
  if (coin(0.1)) start <- rev(start)
  rates <- matrix(vapply(seq_len(3 * P), function(i) num(0, 2), 0), nrow = P)
  m <- cbind(start, rates, c(num(0, 1), runif(P - 1)))
  if (coin(0.9)) m[, 2] <- abs(m[, 2]) + 0.1
  if (coin(0.1)) m <- m[, seq_len(sample(0:4, 1)), drop = FALSE]
  if (coin(0.1)) m <- as.vector(m)
  if (coin(0.05)) m <- odd_object()
  m
}

ep_infSkylineEval <- list(
  name = "infSkylineEval", convention = "Call",
  make = function() {
    tr <- random_tree()
    if (coin(0.5)) tr <- spoil_tree(tr)
    list(args = list(random_periods(), tr$times, tr$ttypes, random_flags(4)))
  },
  check = function(res, call) {
    if (!is.double(res) || length(res) != 1) return("not a real vector of length 1")
    if (!is.null(bad <- not_a_loglik(res))) return(bad)
    a <- call$args
    if (!well_typed(a[[1]], a[[2]], a[[3]], a[[4]]) && res != -Inf)
      return("non-numeric argument not answered with -Inf")
    if (is.double(a[[2]]) && length(a[[2]]) > 1 && is.unsorted(a[[2]]) && !anyNA(a[[2]]) &&
        res != -Inf)
      return("unsorted times not answered with -Inf")
    NULL
  })

ep_treeCheck <- list(
  name = "treeCheck", convention = "Call",
  make = function() {
    tr <- random_tree()
    if (coin(0.7)) tr <- spoil_tree(tr)
    list(args = list(tr$times, tr$ttypes, if (coin(0.8)) sample(-1:2, 1) else odd_object()))
  },
  check = function(res, call) {
    if (!is.double(res) || length(res) != 4) return("not a real vector of length 4")
    if (!(res[1] %in% -1:4)) return("status outside -1..4")
    NULL
  })

# ---- dravolinEval -------------------------------------------------------------

# Runaway inputs for the finite-population model: finite rates or times far
# off the tree's scale and lineage counts far outside 0..N. The Taylor series
# needs about ||dt A||_1 / 10 scaling steps, so these ask for endless work;
# the integrator refuses them up front (tools/fuzz/regressions.R keeps the
# calls that once ran forever). A share `runaway` of the calls keeps them;
# the others get non-finite and boundary values instead, which reach the
# rest of the checks.
runaway <- 0.3

fin_rate <- function(lo, hi) {
  x <- num(lo, hi)
  if (is.finite(x) && abs(x) > 100 && !coin(runaway)) x <- pick(c(NaN, NA, Inf, -Inf, -1, 0, 100))
  x
}

# Largest ceil(N) over the rows of a parameter set (NA when not computable).
finite_nmax <- function(pars) {
  if (!is.numeric(pars) && !is.logical(pars)) return(NA_integer_)
  N <- if (is.matrix(pars)) pars[, 1] else pars[1]
  N <- as.double(N)
  if (anyNA(N) || any(!is.finite(N)) || max(ceiling(N)) > .Machine$integer.max)
    return(NA_integer_)
  as.integer(max(0, ceiling(N)))
}

# Likewise finite times far from the tree's scale: an interval of 1e9 time
# units is as long a computation as a rate of 1e9.
tame_times <- function(x) {
  if (is.double(x) && !coin(runaway)) x[is.finite(x) & abs(x) > 100] <- pick(c(NaN, Inf, -Inf, 50))
  x
}

ep_dravolinEval <- list(
  name = "dravolinEval", convention = "Call",
  make = function() {
    P <- sample(1:3, 1, prob = c(4, 2, 1))
    rows <- t(replicate(P, c(pop_size(), fin_rate(0.1, 3), fin_rate(0, 1), fin_rate(0, 1),
                             num(0, 1))))
    # Small populations keep the integration quick; a large one is kept
    # only now and then.
    # The work grows like N^2 (the series needs about N beta t / 10 steps of
    # N-sized products): N = 1e5 takes minutes. Large sizes are kept only
    # when they are refused at once (1e9 exceeds the memory limit), or
    # moderate (a few hundred).
    big <- rows[, 1] > 200 & is.finite(rows[, 1])
    if (any(big))
      rows[big, 1] <- if (coin(0.05)) pick(c(1e9, 2^31, 500), sum(big)) else sample(5:60, sum(big), TRUE)
    pars <- if (P == 1 && coin(0.5)) as.vector(rows) else rows
    if (coin(0.1)) pars <- if (is.matrix(pars)) pars[, seq_len(sample(0:4, 1)), drop = FALSE]
                           else pars[seq_len(sample(0:4, 1))]
    if (coin(0.05)) pars <- matrix(0, nrow = 0, ncol = sample(4:7, 1))  # no rows
    if (coin(0.05)) pars <- odd_object()
    tr <- random_tree(8)
    # Rate shifts where the matrix has more rows.
    if (is.matrix(pars) && nrow(pars) > 1) {
      j <- sample.int(max(1, length(tr$ttypes) - 1), min(nrow(pars) - 1, length(tr$ttypes) - 1))
      tr$ttypes[j] <- 3L
    }
    if (coin(0.5)) tr <- spoil_tree(tr)
    tr$times <- tame_times(tr$times)
    # Up to the ninth flag, the conditioning on survival.
    flags <- random_flags(7)
    # Far more lineages at the root than hosts (or a negative count far
    # below 0) make the generator's rates (I +- ki) beta huge: runaway input.
    if (is.numeric(flags) && length(flags) >= 4 && !coin(runaway) &&
        (is.na(flags[4]) || abs(flags[4]) > 100))
      flags[4] <- pick(c(-3L, 0L, 2L, 40L))
    list(args = list(pars, tr$times, tr$ttypes, flags))
  },
  check = function(res, call) {
    if (!is.double(res) || length(res) < 1) return("not a non-empty real vector")
    if (!is.null(bad <- not_a_loglik(res))) return(bad)
    if (length(res) == 1 && identical(res, -Inf)) return(NULL)  # refused
    nmax <- finite_nmax(call$args[[1]])
    if (!is.na(nmax) && length(res) != nmax + 1)
      return(sprintf("length %d, expected 1 or Nmax+1 = %d", length(res), nmax + 1))
    if (!well_typed(call$args[[1]], call$args[[2]], call$args[[3]], call$args[[4]]))
      return("non-numeric argument not refused with -Inf")
    NULL
  })

# ---- rDravolin (.C) -----------------------------------------------------------

ep_rDravolin <- list(
  name = "rDravolin", convention = "C",
  make = function() {
    P <- sample(1:3, 1, prob = c(4, 2, 1))
    Nvec <- sample(c(1:30, 2.5, 0.3), P, replace = TRUE)
    if (coin(0.1)) Nvec[sample.int(P, 1)] <- pick(c(0, -3, 0.2, NaN, NA, Inf, -Inf))
    beta <- vapply(1:P, function(i) fin_rate(0.1, 3), 0)
    mu <- vapply(1:P, function(i) fin_rate(0, 1), 0)
    psi <- vapply(1:P, function(i) fin_rate(0, 1), 0)
    tr <- random_tree(8)
    n <- length(tr$times)
    if (coin(0.3)) tr <- spoil_tree(tr)
    tr$times <- tame_times(tr$times)
    # A .C call passes numbers only: odd objects become empty arrays.
    times <- if (is_number_vector(tr$times) && !is.matrix(tr$times)) as.double(tr$times) else numeric(0)
    ttypes <- if (is_number_vector(tr$ttypes) && !is.matrix(tr$ttypes)) suppressWarnings(as.integer(tr$ttypes)) else integer(0)
    # The arrays must be as long as the counts say: a .C caller owns the sizes.
    m <- max(length(times), length(ttypes))
    if (m == 0) { times <- 0; ttypes <- 0L; m <- 1 }
    times <- rep_len(times, m); ttypes <- rep_len(ttypes, m)
    ttypes[is.na(ttypes)] <- 1L
    n <- if (coin(0.8)) m else pick(c(0L, 1L, -1L, NA_integer_, m - 1L))
    n <- min(n, m, na.rm = FALSE); if (!is.na(n) && n > m) n <- m
    nrates <- if (coin(0.85)) P else pick(c(0L, -1L, NA_integer_, 1L))
    if (!is.na(nrates) && nrates > P) nrates <- P
    finite_N <- Nvec[is.finite(Nvec)]
    nmax <- max(0, ceiling(c(finite_N, 0)))
    p <- c(0, rep(runif(1), nmax))
    if (coin(0.1)) p[sample.int(length(p), 1)] <- pick(odd_doubles)
    # Lineage counts far outside 0..N and start times far before the tree
    # make the integration endless (tools/fuzz/regressions.R keeps them).
    t0 <- if (coin(0.8)) times[1] else pick(c(NaN, NA, Inf, -Inf, -0, 0, -0.5, times[m] + 1))
    if (coin(0.05 * runaway)) t0 <- pick(c(-2^31, -1e9, 1e9, -1e300))
    ki <- pick(c(1L, 1L, 2L, 0L, -1L, 5L, 40L))
    if (coin(0.1 * runaway)) ki <- pick(odd_ints)
    args <- list(as.double(Nvec), as.integer(ki),
                 as.double(beta), as.double(mu), as.double(psi), as.integer(n),
                 as.integer(nrates), times, ttypes, as.double(p),
                 as.double(t0),
                 as.integer(pick(c(1L, 1L, 0L, NA_integer_))),
                 as.integer(if (coin(0.9)) 0L else pick(c(1L, 2L, -1L, NA_integer_))),
                 as.integer(pick(c(1L, 0L, 2L, -1L, NA_integer_))))
    list(args = args, p_len = length(p))
  },
  check = function(res, call) {
    if (!is.list(res) || length(res) != 14) return("not the 14 arguments back")
    if (!is.double(res[[10]]) || length(res[[10]]) != call$p_len)
      return("p changed length")
    # Without a rate period there is nothing to integrate and p stays as given.
    nrates <- call$args[[7]]
    if (!is.na(nrates) && nrates >= 1) return(not_a_loglik(res[[10]]))
    NULL
  })

# ---- RSimEpi ------------------------------------------------------------------

# Simulation parameters whose runs stay small: a run ends by its sample
# count, its clock or extinction, and a supercritical epidemic that reaches
# none of them would grow without end. Either the clock or the sample count
# bounds every run drawn here (after the spoiling, odd values included).
sim_setup <- function() {
  N <- switch(sample.int(5, 1, prob = c(4, 3, 1, 1, 1)),
              sample(1:200, 1), 0, runif(1, 0, 50), pick(odd_doubles), 1e9)
  beta <- num(0, 3); mu <- num(0, 1); psi <- num(0, 1)
  if (coin(0.05)) beta <- -runif(1)
  if (coin(0.05)) mu <- -runif(1)
  if (coin(0.05)) psi <- pick(c(0, -1, NaN))
  maxSamples <- if (coin(0.8)) sample(0:40, 1) else pick(odd_ints)
  minSamples <- if (coin(0.8)) sample(0:5, 1) else pick(odd_ints)
  maxTime <- if (coin(0.7)) runif(1, 0, 6) else pick(c(-1, NA, NaN, Inf, -Inf, 0, -0, 1e300))
  # Keep the work bounded: a long clock needs a small sample count and
  # sampling that is not negligible against transmission, otherwise the
  # clock is made short.
  fast <- isTRUE(is.finite(maxTime) && maxTime >= 0 &&
    maxTime * max(0, beta, na.rm = TRUE) <= 6)
  by_count <- isTRUE(!is.na(maxSamples) && maxSamples >= 0 && maxSamples <= 40 &&
    ((!is.na(psi) && psi >= 0.2 * max(1, beta, na.rm = TRUE)) ||
     (!is.na(psi) && psi <= 0 && !is.na(N) && (N <= 0 || N >= maxSamples))))
  if (!fast && !by_count) maxTime <- runif(1, 0, 6 / max(1, beta, na.rm = TRUE))
  # A negative rate can leave the total rate R negative: the clock then runs
  # backwards and no limit ends the run (see tools/fuzz/regressions.R).
  # Drawn here are negative rates with R > 0 and a short clock only.
  if (any(c(beta, mu, psi) < 0, na.rm = TRUE)) {
    total <- sum(c(beta, mu, psi), na.rm = TRUE)
    if (!isTRUE(total > 0)) { beta <- abs(beta); mu <- abs(mu); psi <- abs(psi) }
    maxTime <- runif(1, 0, 3 / max(1, sum(abs(c(beta, mu, psi)), na.rm = TRUE)))
  }
  list(N = N, beta = beta, mu = mu, psi = psi, maxSamples = maxSamples,
       minSamples = minSamples, maxTime = maxTime)
}

# The simulator's "shifts" attribute: one row per shift (time, N with 0 for
# an unlimited population, beta, mu, psi, rho at the shift). Rows that keep
# the run bounded: a transmission rate no higher and sampling no lower than
# the first period's, so that the clock or the sample count still ends it;
# then spoiled (times out of order, odd values, a wrong shape or type).
sim_shifts <- function(s) {
  k <- sample(1:3, 1)
  psi <- if (is.finite(s$psi) && s$psi > 0) s$psi else 0.2
  beta <- if (is.finite(s$beta) && s$beta > 0) s$beta else 1
  m <- cbind(sort(runif(k, 0, 4)), sample(c(0, 1:200), k, replace = TRUE), runif(k, 0, beta),
             runif(k, 0, 1), psi + runif(k, 0, 0.5), runif(k))
  dimnames(m) <- NULL
  switch(sample.int(8, 1, prob = c(10, 1, 1, 1, 1, 1, 1, 1)),
         m,
         { m[, 1] <- rev(m[, 1]); m },
         { m[sample(length(m), 1)] <- pick(odd_doubles); m },
         { m[, 6] <- pick(c(-0.5, 1.5, NA)); m },
         { m[, 2] <- pick(c(-1, 0.5, 2^40)); m },
         m[, -6, drop = FALSE],
         { storage.mode(m) <- "integer"; m },
         pick(list(NULL, "a", numeric(0), matrix(0, 0, 6))))
}

ep_RSimEpi <- list(
  name = "RSimEpi", convention = "Call",
  make = function() {
    s <- sim_setup()
    pars <- c(s$N, s$beta, s$mu, s$psi)
    if (coin(0.05)) pars <- pars[seq_len(sample(0:3, 1))]
    if (coin(0.05)) pars <- c(pars, 7, 8)
    args <- list(pars, s$maxSamples, s$minSamples, s$maxTime)
    if (coin(0.1)) args[sample.int(4, 1)] <- list(odd_object())  # NULL kept as an element
    if (coin(0.05)) args[[sample(2:4, 1)]] <- c(3, 4, 5)       # longer than 1
    # A maxSamples that cannot be read sets no limit on the sample count:
    # the clock must bound the run then.
    if (!identical(args[[2]], s$maxSamples) && identical(args[[4]], s$maxTime))
      args[[4]] <- runif(1, 0, 6 / max(1, s$beta, na.rm = TRUE))
    # A maxTime spoiled into another clock limit (TRUE is 1, c(3, 4, 5) is
    # 3) no longer fits the rates: keep the transmission rate small then,
    # or the run ends only on the host budget, some 15 s later.
    if (!identical(args[[4]], s$maxTime) && is.double(args[[1]]) && length(args[[1]]) >= 2 &&
        isTRUE(args[[1]][2] > 3))
      args[[1]][2] <- 3
    if (coin(0.05)) args[[1]] <- suppressWarnings(as.integer(pars))
    # The host budget rides on the parameters as an attribute.
    if (coin(0.1) && is.numeric(args[[1]]))
      attr(args[[1]], "max_hosts") <- pick(list(1, 5, 50, 0, -1, NA, NaN, 1e300, "a", 1:2))
    # So do the rate periods after the first and the sampling probability at
    # an exact end of the run.
    if (coin(0.15) && is.numeric(args[[1]])) attr(args[[1]], "shifts") <- sim_shifts(s)
    if (coin(0.15) && is.numeric(args[[1]]))
      attr(args[[1]], "end_rho") <- pick(list(0, 0.5, 1, runif(1), -1, 2, NA, NaN, Inf, "a", 1:2,
                                              numeric(0)))
    list(args = args)
  },
  check = function(res, call) {
    nm <- c("times", "ttypes", "itimes", "dtimes", "dtypes", "id", "parent")
    if (!is.list(res) || !identical(names(res), nm)) return("not the 7-element named list")
    ty <- c("double", "integer", "double", "double", "integer", "integer", "integer")
    if (!all(vapply(res, typeof, "") == ty)) return("wrong element types")
    m <- length(res$times)
    if (length(res$ttypes) != m || m %% 2 != 0) return("tree arrays of unequal or odd length")
    n <- length(res$itimes)
    if (any(lengths(res[3:7]) != n)) return("host arrays of unequal length")
    if (!is.null(attr(res, "stopped")) &&
        (!identical(attr(res, "stopped"), "max_hosts") || any(lengths(res) != 0)))
      return("a run stopped on the host budget returned more than the empty vectors")
    if (any(!res$ttypes %in% c(0L, 1L))) return("tree codes outside 0, 1")
    p <- call$args[[1]]
    if (is.double(p) && length(p) >= 4 && any(!is.finite(p[2:4])) && (n > 0 || m > 0))
      return("a rate that is no finite number not answered with the empty result")
    if (n > 0 && any(!res$dtypes %in% c(-1L, 0L, 1L))) return("host types outside -1..1")
    if (n > 0 && (any(res$id != seq_len(n) - 1L) ||
                  any(res$parent < -1L | res$parent >= n, na.rm = TRUE) ||
                  anyNA(res$parent)))
      return("host indices out of range")
    NULL
  })

# ---- RSimTrees (.C) -----------------------------------------------------------

ep_RSimTrees <- list(
  name = "RSimTrees", convention = "C",
  make = function() {
    s <- sim_setup()
    N <- if (is.finite(s$N) && abs(s$N) < 2^31) as.integer(s$N) else pick(c(0L, NA_integer_, .Machine$integer.max))
    cap <- if (!is.na(s$maxSamples) && s$maxSamples >= 0 && s$maxSamples <= 40)
      2L * s$maxSamples + sample(0:3, 1) else sample(0:20, 1)
    cap <- as.integer(cap)
    len <- if (coin(0.8)) cap else pick(c(0L, -1L, NA_integer_, max(0L, cap - 1L)))
    len <- min(len, cap)
    args <- list(as.integer(N), as.double(s$beta), as.double(s$mu), as.double(s$psi),
                 as.integer(s$maxSamples), as.integer(s$minSamples),
                 as.double(s$maxTime), as.integer(len),
                 rep(-12345.5, max(cap, 1)), rep(-7L, max(cap, 1)))
    list(args = args, cap = max(cap, 1))
  },
  check = function(res, call) {
    if (!is.list(res) || length(res) != 10) return("not the 10 arguments back")
    times <- res[[9]]; ttypes <- res[[10]]
    if (length(times) != call$cap || length(ttypes) != call$cap) return("arrays changed length")
    written <- ttypes != -7L
    if (any(!ttypes[written] %in% c(0L, 1L))) return("tree codes outside 0, 1")
    if (any(written) && any(written[-seq_len(sum(written))])) return("tree not a prefix")
    if (any(written != (times != -12345.5))) return("times and codes written apart")
    mt <- call$args[[7]]
    if (!is.na(mt) && mt < 0 && !identical(res[[7]], Inf)) return("negative maxTime not turned into Inf")
    if (any(!is.finite(unlist(call$args[2:4]))) && any(written))
      return("a rate that is no finite number gave a tree")
    NULL
  })

# ---- RNewick, RNewickText -----------------------------------------------------

# A host table in clock times (infection order, every infector earlier, a
# negative sampling or removal time for none), then spoiled now and then.
newick_args <- function() {
  n <- sample.int(30, 1)
  itime <- c(0, sort(runif(n - 1, 0, 5)))
  parent <- c(-1L, vapply(seq_len(n - 1), function(i) sample.int(i, 1) - 1L, 0L))
  end <- itime + rexp(n)
  fate <- sample(0:2, n, replace = TRUE)
  stime <- ifelse(fate == 0, end, -1)
  rtime <- ifelse(fate == 1, end, -1)
  args <- list(sample.int(n, 1) - 1L, itime, rtime, stime, parent, max(end) + 1)
  if (coin(0.3)) {
    k <- sample.int(6, 1)
    args[k] <- list(switch(sample.int(5, 1), odd_object(), pick(odd_doubles, length(args[[k]])),
                           args[[k]][-1], rev(args[[k]]), pick(odd_ints)))
  }
  args
}

# The text is NA or a tree: every transmission is one "(...,...)" pair.
check_newick <- function(res, call) {
  if (!is.character(res) || length(res) != 1) return("not a single string")
  if (is.na(res)) return(NULL)
  count <- function(ch) lengths(regmatches(res, gregexpr(ch, res, fixed = TRUE)))
  if (count("(") != count(")") || count("(") != count(",")) return("unbalanced Newick text")
  NULL
}

ep_RNewick <- list(name = "RNewick", convention = "Call",
                   make = function() list(args = newick_args()), check = check_newick)

ep_RNewickText <- list(
  name = "RNewickText", convention = "Call",
  make = function() {
    format <- c(sample(0:17, 1), sample(0:1, 1))
    if (coin(0.2)) format <- switch(sample.int(3, 1), pick(odd_ints, 2), odd_object(),
                                    as.double(format))
    list(args = c(newick_args(), list(format)))
  },
  check = check_newick)

# ---- finitePosterior -----------------------------------------------------------

# The posterior of the number infected: the finite model's rates and trees as
# for dravolinEval, with the lineages at the present, a prior over the counts
# at the root and ages. The answer is NULL (refused) or a real matrix with a
# row per age and a column per count 0..Nmax, no entry NaN or +Inf.
ep_finitePosterior <- list(
  name = "finitePosterior", convention = "Call",
  make = function() {
    P <- sample(1:2, 1, prob = c(3, 1))
    rows <- t(replicate(P, c(sample(2:40, 1), fin_rate(0.1, 3), fin_rate(0, 1), fin_rate(0, 1),
                             num(0, 1))))
    if (coin(0.1)) rows[sample.int(length(rows), 1)] <- pick(odd_doubles)
    tr <- random_tree(8)
    if (P > 1) tr$ttypes[sample.int(max(1, length(tr$ttypes) - 1), 1)] <- 3L
    if (coin(0.4)) tr <- spoil_tree(tr)
    tr$times <- tame_times(tr$times)
    K <- finite_nmax(rows)
    prior <- if (is.na(K) || K > 1e5) 1 else replace(numeric(K + 1), min(K + 1, 2), 1)
    if (coin(0.1)) prior <- if (coin(0.5)) odd_object() else prior[-1]
    root <- if (is.double(tr$times)) suppressWarnings(max(c(0, tr$times[is.finite(tr$times)]))) else 1
    ages <- sort(runif(sample(0:4, 1), 0, root))
    if (coin(0.15)) ages <- c(ages, pick(odd_doubles))
    present <- if (coin(0.8)) 0L else pick(odd_ints)
    threads <- if (coin(0.9)) 1L else pick(c(odd_ints, 2L))
    list(args = list(rows, tr$times, tr$ttypes, present, prior, ages, threads))
  },
  check = function(res, call) {
    if (is.null(res)) return(NULL)
    if (!is.double(res) || !is.matrix(res)) return("neither NULL nor a real matrix")
    if (nrow(res) != length(call$args[[6]])) return("not a row per age")
    if (anyNA(res) || any(res == Inf)) return("NaN or +Inf entries")
    NULL
  })

entry_points <- list(ep_infTreeEval, ep_infSkylineEval, ep_treeCheck, ep_dravolinEval,
                     ep_rDravolin, ep_RSimEpi, ep_RSimTrees, ep_RNewick, ep_RNewickText,
                     ep_finitePosterior)
