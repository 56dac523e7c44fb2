# An extended-range reference for loglik_finite, written from the model's
# definition: uniformisation with every value carried as its logarithm, so
# that no entry of the probability vector underflows however far it lies
# below the largest one, and no term cancels.
#
# The model is the one of helper-finite-reference.R (generator, event
# operators, initial vector, root correction). With Lambda the largest exit
# rate I (lambda(I) + mu + psi) of the active rows, P = Id + A / Lambda is
# entrywise non-negative and exp(h A) v = sum_k Poisson(k; Lambda h) P^k v,
# a sum of non-negative terms. An interval is cut into pieces with Lambda h
# <= piece; the series of a piece stops, past its Poisson mode, at the second
# term in a row that lies below tol times the partial sum in every entry.
# Survival is carried directly as the probability s that some host is
# sampled, s' = A0 s + r (r[I] the rate of leaving the unsampled states),
# again with non-negative terms only.
#
# Accuracy: each product and partial sum is a log-sum-exp of non-negative
# terms, exact to a few units of rounding relative to the value, so the
# error of a log-likelihood grows like 1e-16 times the number of products
# (about 1e-12 for the trees of the tests, under a second each), plus tol
# per piece; checked against the dense exponential of
# helper-finite-reference.R on small trees and against the long-double
# reference (tools/finite-reference) on the high-prevalence fixtures.

lse2 <- function(a, b) {
  m <- pmax(a, b)
  out <- m + log1p(exp(-abs(a - b)))
  out[m == -Inf] <- -Inf
  out
}

lse3 <- function(a, b, c) {
  m <- pmax(a, b, c)
  ok <- m > -Inf
  out <- rep(-Inf, length(m))
  out[ok] <- m[ok] + log(exp(a[ok] - m[ok]) + exp(b[ok] - m[ok]) + exp(c[ok] - m[ok]))
  out
}

# The state of the walk: log vector lv over 0..N, lineages ki, the period and
# its rates, K the SI denominator; aug the log of the constant 1 of the
# survival system (NULL in likelihood mode).
ls_lambda <- function(I, beta, K) ifelse(I <= 0, 0, pmax(0, (1 - I / K) * beta))

ls_propagate <- function(st, dt, tol, piece) {
  if (!(dt > 0)) return(st)
  N <- st$N; ki <- st$ki
  lo <- max(ki, 0)
  if (lo > N) return(st)
  I <- lo:N
  lam <- ls_lambda(I, st$beta, st$K)
  exit <- I * (lam + st$mu + st$psi)
  rate <- max(exit)
  if (!(rate > 0)) return(st)
  ld <- log((rate - exit) / rate)
  lu <- log(ifelse(I < N, (I + ki) * lam / rate, 0))
  ll <- log(ifelse(I > 0, (I - ki) * st$mu / rate, 0))
  aug <- !is.null(st$aug)
  lr <- if (aug) log((I * st$psi + ifelse(I == N, I * lam, 0)) / rate)
  pieces <- ceiling(rate * dt / piece)
  m <- rate * dt / pieces
  ltol <- log(tol)
  idx <- I + 1
  n <- length(I)
  for (j in seq_len(pieces)) {
    lw <- st$lv[idx]
    lpi <- -m
    S <- lpi + lw
    la <- if (aug) st$aug
    quiet <- 0; k <- 0
    repeat {
      k <- k + 1
      up <- c(lw[-1], -Inf)
      down <- c(-Inf, lw[-n])
      lw <- lse3(ld + lw, lu + up, ll + down)
      if (aug) lw <- lse2(lw, lr + la)
      lpi <- lpi + log(m / k)
      term <- lpi + lw
      S <- lse2(S, term)
      small <- k >= m && all(term == -Inf | term - S <= ltol)
      quiet <- if (small) quiet + 1 else 0
      if (quiet >= 2) break
      if (k > 4 * m + 200 * sqrt(m + 1) + 4000) stop("the series did not stop")
    }
    st$lv[idx] <- S
    # The constant's row of P is the identity: its series sums to 1.
    st <- ls_rescale(st)
  }
  st
}

ls_rescale <- function(st) {
  top <- max(st$lv, st$aug)
  if (is.finite(top)) {
    st$lv <- st$lv - top
    if (!is.null(st$aug)) st$aug <- st$aug - top
    st$scale <- st$scale + top
  }
  st
}

ls_event <- function(st, code) {
  N <- st$N; lv <- st$lv
  out <- rep(-Inf, N + 1)
  lpsi <- log(st$psi)
  if (code == 0) {
    if (N >= 2) out[3:(N + 1)] <- lpsi + lv[2:N]
    if (st$ki <= 0 && N >= 1) out[2] <- lpsi + lv[1]  # the last infected host
    st$ki <- st$ki + 1
  } else if (code == 1) {
    if (N >= 2) {
      j <- 1:(N - 1)
      out[j + 1] <- log(2 * ls_lambda(j, st$beta, st$K)) + lv[j + 2]
    }
    st$ki <- st$ki - 1
  } else if (code %in% c(2, 4)) {
    st$ki <- st$ki + 1
    k <- max(st$ki, 0):N
    out[k + 1] <- lv[k + 1] + if (code == 2) lpsi else 0
  } else if (code == 3) {
    st$period <- st$period + 1
    if (st$period <= length(st$Nj)) {
      p <- st$period
      newN <- trunc(st$Nj[p])
      # States the younger period cannot hold have no probability; under
      # survival, as the walk defines it, none of going unsampled (s = 1).
      new <- if (is.null(st$aug)) -Inf else st$aug
      st$lv <- c(lv, rep(new, max(0, newN - N)))[seq_len(newN + 1)]
      st$N <- newN
      st$beta <- st$bj[p]; st$mu <- st$mj[p]; st$psi <- st$sj[p]
    }
    return(st)
  } else {
    return(st)
  }
  st$lv <- out
  ls_rescale(st)
}

ls_start <- function(Nj, bj, mj, sj) {
  list(Nj = Nj, bj = bj, mj = mj, sj = sj, period = 1, K = Nj[1], N = ceiling(Nj[1]),
       beta = bj[1], mu = mj[1], psi = sj[1], ki = 0, scale = 0, aug = NULL)
}

# The time points as loglik_finite hands them to the walk: the rate shifts
# (those below the root) after the tree's own events of the same age.
ls_merge <- function(times, ttypes, shifts) {
  shifts <- shifts[shifts < max(times)]
  t <- c(times, shifts)
  c <- c(ttypes, rep(3L, length(shifts)))
  o <- order(t, rep(0:1, c(length(times), length(shifts))))
  list(times = t[o], ttypes = c[o], periods = length(shifts) + 1)
}

# Log probability that some host is sampled given k = 0..N infected at the
# root age (N of the period there).
ls_log_survival <- function(Nj, bj, mj, sj, rho, shifts, root, tol = 1e-16, piece = 512) {
  st <- ls_start(Nj, bj, mj, sj)
  k <- 0:st$N
  s0 <- if (rho >= 1) as.numeric(k > 0) else -expm1(k * log1p(-rho))
  # As the walk defines it, a state above the first period's size at the
  # present has no probability of going unsampled.
  s0[k > Nj[1]] <- 1
  st$lv <- log(s0); st$aug <- 0
  tprev <- 0
  for (a in c(shifts, root)) {
    st <- ls_propagate(st, a - tprev, tol, piece)
    if (a < root) st <- ls_event(st, 3)
    tprev <- a
  }
  st$lv + st$scale
}

# loglik_finite(tree, N, beta, mu, psi, rho, shifts, survival, root_lineages)
# for k = 0..floor(N of the last period) infected at the root, from the
# tree's event ages and codes. N, beta, mu, psi: one value or one per
# period.
ls_loglik_finite <- function(times, ttypes, N, beta, mu, psi, rho = 0, shifts = NULL,
                             survival = FALSE, root_lineages = 0, tol = 1e-16, piece = 512) {
  mg <- ls_merge(times, ttypes, if (is.null(shifts)) numeric(0) else shifts)
  P <- mg$periods
  per <- function(x) if (length(x) == 1) rep(x, P) else x[seq_len(P)]
  Nj <- per(N); bj <- per(beta); mj <- per(mu); sj <- per(psi)
  tt <- mg$times; cc <- mg$ttypes; n <- length(tt)
  L <- root_lineages + sum(cc == 1) - sum(cc %in% c(0, 2, 4))
  st <- ls_start(Nj, bj, mj, sj)
  k <- 0:st$N
  B <- 0
  if (L > 0) {
    v <- ifelse(k < L, 0, (1 - rho)^(k - L)); v[1] <- 0
    st$ki <- L; B <- L * log(rho)
  } else {
    v <- (1 - rho)^k
  }
  v[k > Nj[1]] <- 0
  st$lv <- log(v)
  tprev <- 0
  for (i in seq_len(n)) {
    st <- ls_propagate(st, tt[i] - tprev, tol, piece)
    if (i < n) st <- ls_event(st, cc[i])
    tprev <- tt[i]
  }
  K <- floor(Nj[P])
  out <- rep(-Inf, K + 1)
  top <- min(K, st$N)
  out[seq_len(top + 1)] <- st$lv[seq_len(top + 1)] + st$scale + B
  crown <- n >= 2 && tt[n] == tt[n - 1] && cc[n - 1] == 1
  if (crown) out <- out - (log(bj[P]) + log(2) + log1p(-1 / Nj[P]))
  if (survival) {
    sv <- ls_log_survival(Nj, bj, mj, sj, rho, tt[cc == 3 & seq_len(n) < n], tt[n], tol, piece)
    hosts <- 0:K + crown
    s <- ifelse(hosts < length(sv), sv[pmin(hosts, length(sv) - 1) + 1], NA)
    out <- ifelse(out == -Inf, -Inf, out - s)
  }
  out
}
