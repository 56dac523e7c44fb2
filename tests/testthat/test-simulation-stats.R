test_that("the mean number infected grows as exp((beta - mu - psi) t)", {
  # Linear birth-death from one host: E I(t) = e^{rt}, r = b - d, and
  # Var I(t) = (b + d) / (b - d) e^{rt} (e^{rt} - 1), d = mu + psi.
  b <- 1.2; mu <- 0.3; psi <- 0.2; d <- mu + psi; r <- b - d
  runs <- 2000
  set.seed(2024)
  at <- c(1, 2.5)
  counts <- matrix(0, runs, length(at))
  for (i in seq_len(runs)) {
    res <- sim_epi(c(0, b, mu, psi), -1L, 0L, max(at))
    counts[i, ] <- vapply(at, function(x) infected_at(res, x), 0)
  }
  for (j in seq_along(at)) {
    m <- exp(r * at[j]); v <- (b + d) / r * m * (m - 1)
    expect_lt(abs(mean(counts[, j]) - m), 4 * sqrt(v / runs))
  }
})

test_that("a finite population never holds more than N infected", {
  N <- 6
  peak <- integer(0)
  set.seed(7)
  for (i in 1:200) {
    res <- sim_epi(c(N, 8, 0.5, 0.5), -1L, 0L, 4)
    T <- res$itimes[1]
    # Sweep the infections (+1) and ends (-1) in time order; ends first at
    # equal times, since an event changes I by one.
    ends <- T - res$dtimes[res$dtypes != 1L]
    ev <- rbind(data.frame(t = T - res$itimes, d = 1L),
                data.frame(t = ends, d = rep(-1L, length(ends))))
    ev <- ev[order(ev$t, ev$d), ]
    peak[i] <- max(cumsum(ev$d))
  }
  expect_lte(max(peak), N)
  expect_equal(max(peak), N)  # saturation is reached
})

test_that("a chain of several hundred thousand generations does not crash", {
  # With N = 2 two hosts are infected at most: one of them is removed, the
  # other infects again, so the generations grow along one long chain.
  # A huge beta makes extinction (removal of the last host before it
  # infects) practically impossible; about one generation per unit of time.
  set.seed(1)
  res <- sim_epi(c(2, 1e8, 1, 0.01), -1L, 1L, 4e5)
  n <- length(res$id)
  depth <- integer(n)
  for (i in 2:n) depth[i] <- depth[res$parent[i] + 1L] + 1L
  expect_gt(max(depth), 3e5)
  expect_equal(length(res$times), 2 * sum(res$dtypes == 0L))
})
