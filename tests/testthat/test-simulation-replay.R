test_that("the same seed gives the same list, and the replay in R gives it too", {
  # N, beta, mu, psi, maxSamples, minSamples, maxTime
  cases <- rbind(
    c(0, 1.5, 0.3, 0.4, 10, 2, -1),   # unlimited, stopped by samples
    c(20, 3.0, 0.5, 0.3, 8, 3, 5),    # finite, saturating
    c(0, 2.0, 0.5, 0.0, 5, 1, -1),    # sampling everyone at five infected
    c(5, 4.0, 0.2, 0.1, -1, 0, 3),    # no sample limit, stopped by time
    c(0, 1.0, 0.9, 0.1, 5, 4, 10),    # mostly dies out: retried runs
    c(1, 2.0, 1.0, 1.0, 3, 0, -1),    # N = 1: nobody is ever infected
    c(0, 1.2, 0.2, 0.2, 6, -1, 2)     # negative minSamples: every run retried
  )
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    args <- list(cs[1:4], as.integer(cs[5]), as.integer(cs[6]), cs[7])
    set.seed(100 + i); a <- do.call(sim_epi, args); after_a <- runif(1)
    set.seed(100 + i); b <- do.call(sim_epi, args)
    expect_identical(a, b)
    set.seed(100 + i)
    r <- replay_epi(cs[1], cs[2], cs[3], cs[4], cs[5], cs[6], cs[7])
    after_r <- runif(1)
    expect_identical(a, r, info = paste("case", i))
    # Both leave R's generator at the same point of its stream.
    expect_identical(after_a, after_r, info = paste("case", i))
  }
})

test_that("the replay agrees on larger epidemics, finite and unlimited", {
  for (N in c(0, 150)) {
    for (seed in 1:3) {
      set.seed(seed); a <- sim_epi(c(N, 2, 0.4, 0.3), 40L, 10L, 6)
      set.seed(seed); r <- replay_epi(N, 2, 0.4, 0.3, 40, 10, 6)
      expect_identical(a, r)
      expect_gt(length(a$id), 30)
    }
  }
})

test_that("RSimTrees writes the same tree as RSimEpi from the same seed", {
  for (seed in 1:5) {
    set.seed(seed); a <- sim_epi(c(30, 2.5, 0.4, 0.5), 12L, 1L, -1)
    set.seed(seed); b <- sim_trees_c(30, 2.5, 0.4, 0.5, 12, 1, -1, 24)
    m <- length(a$times)
    expect_identical(b[[9]][seq_len(m)], a$times)
    expect_identical(b[[10]][seq_len(m)], a$ttypes)
    expect_identical(b[[9]][-seq_len(m)], rep(-7, 24 - m))
    expect_identical(b[[7]], Inf)  # maxTime -1 is written back as Inf
  }
})
