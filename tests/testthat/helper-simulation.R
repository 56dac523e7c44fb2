sim_epi <- function(pars, maxSamples, minSamples, maxTime) {
  .Call("RSimEpi", pars, maxSamples, minSamples, maxTime, PACKAGE = "dravolin")
}

sim_trees_c <- function(N, beta, mu, psi, maxSamples, minSamples, maxTime,
                        length, times = rep(-7, length),
                        ttypes = rep(-7L, length)) {
  .C("RSimTrees", as.integer(N), as.double(beta), as.double(mu),
     as.double(psi), as.integer(maxSamples), as.integer(minSamples),
     as.double(maxTime), as.integer(length), as.double(times),
     as.integer(ttypes), PACKAGE = "dravolin")
}

# An independent replay of the epidemic, written from the model: Gillespie's
# direct method with three runif(1) draws per event (waiting time, kind of
# event, host), the host taken uniformly among the infected in order of
# infection. Returns the same seven vectors as RSimEpi, built directly from
# the records (the tree from a recursive walk over the infection tree).
#
# With rate periods: `shifts` is the simulator's matrix (one row per shift:
# time, N, beta, mu, psi, rho); an event drawn past the next shift is not
# carried out, the clock moves to the shift, each infected host is sampled
# there with probability rho (one runif per host in infection order, none
# for rho 0 or 1) and the next period's rates apply. With `end_rho` the run
# ends exactly at maxTime and the hosts infected then are sampled alike.
replay_epi <- function(N, beta, mu, psi, maxSamples, minSamples, maxTime,
                       shifts = NULL, end_rho = NULL) {
  if (maxTime < 0) maxTime <- Inf
  first <- c(N, beta, mu, psi)
  if (is.null(shifts)) shifts <- matrix(0, 0, 6)
  end <- if (is.null(end_rho)) Inf else maxTime
  for (run in 1:1000) {
    itime <- 0; rtime <- -1; stime <- -1; parent <- -1L
    kids <- list(integer(0))
    infected <- 1L            # 1-based host numbers, in infection order
    smp <- integer(0)
    t <- 0
    j <- 0                    # shifts passed
    take <- function(rho) {   # sampling of every infected host at time t
      if (rho <= 0) return()
      hit <- if (rho >= 1) rep(TRUE, length(infected)) else
        vapply(infected, function(h) runif(1) < rho, TRUE)
      stime[infected[hit]] <<- t
      smp <<- c(smp, infected[hit])
      infected <<- infected[!hit]
    }
    repeat {
      p <- if (j == 0) first else shifts[j, 2:5]
      N <- p[1]; beta <- p[2]; mu <- p[3]; psi <- p[4]
      turn <- min(if (j < nrow(shifts)) shifts[j + 1, 1] else Inf, end)
      if (maxSamples >= 0 && length(smp) >= maxSamples) break
      if (is.na(maxTime) || !(t < maxTime)) break
      I <- length(infected)
      if (!is.na(psi) && psi <= 0 && I >= maxSamples) {
        stime[infected] <- t
        smp <- c(smp, infected)
        break
      }
      lambda <- if (N >= 1) (beta * max(0, 1 - I / N)) * I else beta * I
      R <- lambda + I * (psi + mu)
      if (!(R > 0) && turn == Inf) break
      u <- if (R > 0) runif(3) else c(0, 0, 0)
      u1 <- u[1]; u2 <- u[2]; u3 <- u[3]
      tn <- if (R > 0) t - log(u1) / R else Inf
      if (tn > turn) {
        if (j < nrow(shifts) && shifts[j + 1, 1] < end) {
          j <- j + 1
          t <- shifts[j, 1]
          take(shifts[j, 6])
          if (length(infected) == 0) break
          next
        }
        t <- end
        take(end_rho)
        break
      }
      h <- infected[floor(u3 * I) + 1]
      if (lambda / R > u2) {
        n <- length(itime) + 1L
        itime[n] <- tn; rtime[n] <- -1; stime[n] <- -1; parent[n] <- h - 1L
        kids[[n]] <- integer(0)
        kids[[h]] <- c(kids[[h]], n)
        infected <- c(infected, n)
      } else if ((I * mu + lambda) / R > u2) {
        rtime[h] <- tn
        infected <- infected[infected != h]
      } else {
        stime[h] <- tn
        smp <- c(smp, h)
        infected <- infected[infected != h]
      }
      t <- tn
      if (length(infected) == 0) break
    }
    if (minSamples < 0) next
    if (length(smp) >= minSamples) break
  }
  # Branching points: the transmission to a child is one when the child's
  # subtree and the rest of the infector's lineage both hold a sample.
  bt <- numeric(0)
  walk <- function(h) {
    has <- stime[h] >= 0
    for (c in rev(kids[[h]])) {
      if (walk(c)) {
        if (has) bt <<- c(bt, itime[c])
        has <- TRUE
      }
    }
    has
  }
  walk(1L)
  tree_t <- if (length(smp)) c(t - bt, t, t - stime[smp]) else numeric(0)
  tree_c <- if (length(smp)) c(rep(1L, length(bt) + 1), rep(0L, length(smp))) else integer(0)
  dt <- ifelse(stime >= 0, 0L, ifelse(rtime >= 0, -1L, 1L))
  dtimes <- ifelse(dt == 0L, t - stime, ifelse(dt == -1L, t - rtime, 0))
  list(times = tree_t, ttypes = tree_c, itimes = t - itime, dtimes = dtimes,
       dtypes = dt, id = seq_along(itime) - 1L, parent = as.integer(parent))
}

# Number of hosts infected at forward time x, from the host rows of a
# result whose end time is T.
infected_at <- function(res, x) {
  T <- res$itimes[1]
  inf <- T - res$itimes
  end <- ifelse(res$dtypes == 1L, Inf, T - res$dtimes)
  sum(inf <= x & end > x)
}
