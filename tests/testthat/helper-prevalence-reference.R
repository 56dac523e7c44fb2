# Dense reference of the posterior of the number infected at given ages,
# written from the model's definition (helper-finite-reference.R: the
# generator, the event operators, the initial vector). The likelihood is the
# product b_root = M_m ... M_1 b_0 of interval exponentials and event
# matrices; the posterior at the place of age a in that product is
#   f_a(I) b_a(I) / sum_I f_a(I) b_a(I),  f_a = (M_m ... M_{j+1})^T pi,
# pi the prior at the root. At the age of an event the place is before
# every event of that age (the state presentwards of them), at the root age
# after every event but the root's own. Every vector is kept as
# a mantissa with its own log scale, so nothing underflows; the dense
# exponential (expm's Higham08.b, about 1e-15 of the norm) limits it to small
# N, where the posterior entries are exact to about 1e-12.
# K is the size in the contact rate beta (1 - I/K); K = Inf gives the
# unbounded population's constant rate beta on the states 0..N.
prev_reference <- function(pars, times, ttypes, present, prior, ages, K = NULL) {
  skip_if_not_installed("expm")
  if (is.null(dim(pars))) pars <- matrix(pars[1:5], nrow = 1)
  P <- nrow(pars)
  Nj <- pars[, 1]; rho <- pars[1, 5]
  if (is.null(K)) K <- Nj[1]
  size <- function(p) if (p == 1) ceiling(Nj[1]) else trunc(Nj[p])
  # The operators in the order of the walk from the present, and after
  # which of them each age sits.
  ops <- list(); place <- rep(NA_integer_, length(ages))
  ki <- present; per <- 1L; now <- 0
  push <- function(M) { ops[[length(ops) + 1L]] <<- M; length(ops) }
  interval <- function(dt) {
    if (dt > 0) push(expm::expm(dt * fin_generator(size(per), ki, pars[per, 2], pars[per, 3],
                                                   pars[per, 4], K), method = "Higham08.b"))
    else length(ops)
  }
  n <- length(times)
  for (i in seq_len(n)) {
    t <- times[i]
    todo <- which(is.na(place) & (ages < t | ages == t & i < n & t < times[n]))
    for (j in todo[order(ages[todo])]) {
      interval(ages[j] - now); now <- ages[j]
      place[ages == now & is.na(place)] <- length(ops)
    }
    interval(t - now); now <- t
    if (i < n) {
      code <- ttypes[i]
      N <- size(per)
      if (code == 3) {
        if (per < P) {
          M <- size(per + 1L); per <- per + 1L
          S <- matrix(0, M + 1, N + 1)
          for (k in 0:min(M, N)) S[k + 1, k + 1] <- 1
          push(S)
        }
      } else if (code %in% c(0, 1, 2, 4)) {
        if (code %in% c(2, 4)) ki <- ki + 1
        push(fin_event_matrix(code, N, ki, pars[per, 2], pars[per, 4], K, TRUE))
        if (code == 0) ki <- ki + 1
        if (code == 1) ki <- ki - 1
      }
    }
    if (i == n) place[ages == t & is.na(place)] <- length(ops)
  }
  # b at every place (0: the initial vector), as mantissa and log scale.
  N0 <- size(1); k <- 0:N0
  b <- if (present > 0) ifelse(k < present, 0, (1 - rho)^(k - present)) else (1 - rho)^k
  b[k > Nj[1]] <- 0
  bs <- vector("list", length(ops) + 1L)
  bs[[1]] <- list(v = b, ls = 0)
  for (o in seq_along(ops)) bs[[o + 1L]] <- fin_renorm(drop(ops[[o]] %*% bs[[o]]$v), bs[[o]]$ls)
  f <- numeric(length(bs[[length(bs)]]$v))
  f[seq_along(prior)] <- prior[seq_len(min(length(prior), length(f)))]
  fs <- vector("list", length(ops) + 1L)
  fs[[length(ops) + 1L]] <- list(v = f, ls = 0)
  for (o in rev(seq_along(ops))) fs[[o]] <- fin_renorm(drop(t(ops[[o]]) %*% fs[[o + 1L]]$v), fs[[o + 1L]]$ls)
  width <- max(ceiling(Nj)) + 1L
  out <- matrix(0, length(ages), width)
  for (j in seq_along(ages)) {
    w <- fs[[place[j] + 1L]]$v * bs[[place[j] + 1L]]$v
    out[j, seq_along(w)] <- w / sum(w)
  }
  out
}
