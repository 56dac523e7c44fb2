# Reference for the finite-population likelihood built from the model itself,
# with dense matrices: the process on the number of infected I = 0..N while ki
# lineages of the tree are extant has the generator
#   A[I, I]   = -I (lambda(I) + mu + psi)  # nolint: commented_code_linter.
#   A[I, I+1] = (I + ki) lambda(I)          (I < N)
#   A[I, I-1] = (I - ki) mu                 (I > 0)
# on the rows I >= ki (rows below ki are zero), with the SI contact rate
# lambda(I) = max(0, beta (1 - I/K)), K the first period's population size.
# Between events the vector is carried back in time by the dense exponential
# exp(dt A); events are dense matrices:
#   sampling with removal      out[k] = psi in[k-1]    (k >= 2; also k = 1 while
#                              no lineage is extant on a walk from the present),
#                              then ki + 1
#   transmission               out[j] = 2 lambda(j) in[j+1]  (1 <= j < N), then ki - 1
#   sampling without removal   ki + 1, then out[k] = psi in[k]  (k >= ki)
#   lineage without a factor   ki + 1, then out[k] = in[k]      (k >= ki)
#   rate shift                 next period, N = floor(N_j); states outside 0..N dropped
# The code of the last time point is never applied. The vector is kept as a
# mantissa with a separate log scale (max-norm), so nothing underflows.

fin_lambda <- function(I, beta, K) ifelse(I <= 0, 0, pmax(0, (1 - I / K) * beta))

fin_generator <- function(N, ki, beta, mu, psi, K) {
  A <- matrix(0, N + 1, N + 1)
  for (I in 0:N) {
    if (I < ki) next
    lam <- fin_lambda(I, beta, K)
    A[I + 1, I + 1] <- -I * (lam + mu + psi)
    if (I < N) A[I + 1, I + 2] <- (I + ki) * lam
    if (I > 0) A[I + 1, I] <- (I - ki) * mu
  }
  A
}

fin_event_matrix <- function(code, N, ki, beta, psi, K, from_present = FALSE) {
  E <- matrix(0, N + 1, N + 1)
  if (code == 0) {
    for (k in seq_len(N)[-1]) E[k + 1, k] <- psi
    if (from_present && ki <= 0) E[2, 1] <- psi
  } else if (code == 1) {
    for (j in seq_len(N - 1)) E[j + 1, j + 2] <- 2 * fin_lambda(j, beta, K)
  } else if (code == 2) {
    for (k in 0:N) if (k >= ki) E[k + 1, k + 1] <- psi
  } else if (code == 4) {
    for (k in 0:N) if (k >= ki) E[k + 1, k + 1] <- 1
  }
  E
}

# Log of exp(dt A) applied to (v, logscale), and the same for events.
fin_renorm <- function(v, ls) {
  s <- max(abs(v))
  if (s > 0) list(v = v / s, ls = ls + log(s)) else list(v = v, ls = ls)
}

# The finite-population likelihood for every number of infected at the root,
# as dravolinEval defines it: pars is a matrix with rows (N, beta, mu, psi,
# rho); flags = (survival, verbose, rescale, lineages at the root, window,
# from the present). The window changes nothing here; with the last flag a
# tree without lineages at the present is walked from age 0, where none of
# the k infected is sampled.
fin_reference <- function(pars, times, ttypes, flags) {
  skip_if_not_installed("expm")  # the dense exponential of the reference
  if (is.null(dim(pars))) pars <- matrix(pars[1:5], nrow = 1)
  P <- nrow(pars)
  Nj <- pars[, 1]; bj <- pars[, 2]; mj <- pars[, 3]; sj <- pars[, 4]; rho <- pars[1, 5]
  K <- Nj[1]
  Nmax <- max(0, ceiling(Nj))
  surv <- flags[1] != 0
  Lroot <- if (length(flags) >= 4) flags[4] else 0
  L <- Lroot + sum(ttypes == 1) - sum(ttypes %in% c(0, 2, 4))
  from_present <- length(flags) >= 6 && flags[6] > 0 && !surv && L == 0
  n <- length(times)
  N <- ceiling(Nj[1])
  k <- 0:N
  B <- 0
  if (surv) {
    # probability that none of k infected is sampled at the present
    v <- if (rho <= 0 || rho >= 1) c(1, rep(0, N)) else (1 - rho)^k
    ki <- 0; t0 <- 0; idx <- seq_len(n)
  } else if (L != 0) {
    v <- ifelse(k < L, 0, (1 - rho)^(k - L)); v[1] <- 0
    ki <- L; t0 <- 0; idx <- seq_len(n); B <- L * log(rho)
  } else if (from_present) {
    v <- (1 - rho)^k
    ki <- 0; t0 <- 0; idx <- seq_len(n)
  } else {
    # The most recent event starts the walk with its own factor: psi for a
    # sampling (codes 0 and 2), none for a lineage that enters (code 4).
    if (!ttypes[1] %in% c(0, 2, 4)) return(rep(-Inf, Nmax + 1))
    v <- c(0, rep(if (ttypes[1] == 4) 1 else sj[1], N))
    ki <- 1; t0 <- times[1]; idx <- seq_len(n)[-1]
  }
  v[k > Nj[1]] <- 0
  st <- list(v = v, ls = 0)
  irate <- 1
  beta <- bj[1]; mu <- mj[1]; psi <- sj[1]
  tprev <- t0
  for (pos in seq_along(idx)) {
    i <- idx[pos]
    dt <- times[i] - tprev
    if (dt > 0) {
      A <- fin_generator(N, ki, beta, mu, psi, K)
      st$v <- as.vector(expm::expm(dt * A, method = "Higham08.b") %*% st$v)
      st <- fin_renorm(st$v, st$ls)
    }
    if (pos < length(idx)) {
      code <- ttypes[i]
      if (code == 3) {
        irate <- irate + 1
        if (irate <= P) {
          newN <- trunc(Nj[irate])
          st$v <- c(st$v, rep(0, max(0, newN - N)))[seq_len(newN + 1)]
          N <- newN
          beta <- bj[irate]; mu <- mj[irate]; psi <- sj[irate]
        }
      } else if (code %in% c(0, 1, 2, 4)) {
        if (code %in% c(2, 4)) ki <- ki + 1
        st$v <- as.vector(fin_event_matrix(code, N, ki, beta, psi, K,
                                           from_present) %*% st$v)
        if (code == 0) ki <- ki + 1
        if (code == 1) ki <- ki - 1
        st <- fin_renorm(st$v, st$ls)
      }
    }
    tprev <- times[i]
  }
  logv <- log(st$v) + st$ls
  out <- rep(NA_real_, Nmax + 1)
  last <- floor(Nj[P])
  out[seq_len(last + 1)] <- -Inf  # states beyond the root's state space
  logv <- logv[seq_len(min(length(logv), last + 1))]
  if (surv) {
    out[seq_along(logv)] <- ifelse(logv < 0, log(1 - exp(logv)), -Inf)
  } else {
    # Two lineages at the root: a branching shares the root age.
    corr <- if (n >= 2 && times[n] == times[n - 1] && ttypes[n - 1] == 1)
      log(bj[P]) + log(2) + log(1 - 1 / Nj[P]) else 0
    out[seq_along(logv)] <- logv + B - corr
  }
  out
}

# A random tree read from the present back to the root: ntips sampled tips
# (code 0), `extant` lineages sampled at the present, branchings (code 1)
# that keep at least one lineage, `shifts` rate shifts (code 3) at random
# ages, and the root (code 1) last; with root_equal the root shares the age
# of the last branching.
fin_random_tree <- function(ntips, extant, shifts = 0, root_equal = FALSE) {
  nbranch <- ntips + extant - 1
  codes <- integer(0)
  k <- extant; tips <- ntips; br <- nbranch
  while (tips + br > 0) {
    can_branch <- br > 0 && k >= 2
    if (tips > 0 && (!can_branch || runif(1) < 0.5)) {
      codes <- c(codes, 0L); tips <- tips - 1; k <- k + 1
    } else {
      codes <- c(codes, 1L); br <- br - 1; k <- k - 1
    }
  }
  times <- cumsum(rexp(length(codes), 3))
  if (extant == 0) times <- times - times[1]  # the first tip is at the present
  for (s in seq_len(shifts)) {
    at <- runif(1, 0, max(times))
    pos <- findInterval(at, times)
    times <- append(times, at, pos); codes <- append(codes, 3L, pos)
  }
  root <- if (root_equal) max(times) else max(times) + rexp(1, 3)
  list(times = c(times, root), ttypes = c(codes, 1L))
}

fin_eval <- function(pars, times, ttypes, flags) {
  .Call("dravolinEval", pars, times, ttypes, flags, PACKAGE = "dravolin")
}
