empty <- list(times = numeric(0), ttypes = integer(0), itimes = numeric(0),
              dtimes = numeric(0), dtypes = integer(0), id = integer(0),
              parent = integer(0))

test_that("the list has seven named vectors of matching lengths", {
  set.seed(3)
  res <- sim_epi(c(0, 2, 0.3, 0.5), 6L, 1L, -1)
  expect_named(res, c("times", "ttypes", "itimes", "dtimes", "dtypes", "id", "parent"))
  expect_type(res$times, "double"); expect_type(res$ttypes, "integer")
  expect_type(res$itimes, "double"); expect_type(res$dtimes, "double")
  expect_type(res$dtypes, "integer"); expect_type(res$id, "integer")
  expect_type(res$parent, "integer")
  ns <- sum(res$dtypes == 0L)
  expect_length(res$times, 2 * ns)
  expect_equal(sum(res$ttypes == 1L), ns)
  n <- length(res$id)
  for (v in res[3:7]) expect_length(v, n)
  expect_identical(res$id, seq_len(n) - 1L)
  expect_identical(res$parent[1], -1L)
  expect_true(all(res$parent[-1] < res$id[-1]))
  expect_identical(res$itimes[1], max(res$times))  # the origin is at T
})

test_that("runs without events: maxSamples 0, maxTime 0 or NA, all rates 0", {
  one_host <- list(times = numeric(0), ttypes = integer(0), itimes = 0,
                   dtimes = 0, dtypes = 1L, id = 0L, parent = -1L)
  calls <- list(
    list(c(0, 1, 1, 1), 0L, 0L, -1),
    list(c(0, 1, 1, 1), 0L, 1L, -1),       # 1000 empty runs
    list(c(0, 1, 1, 1), 5L, 0L, 0),
    list(c(0, 1, 1, 1), 5L, 0L, NA_real_),
    list(c(0, 1, 1, 1), 5L, 0L, NaN),
    list(c(0, 0, 0, 0), 5L, 0L, -1),       # nothing can happen
    list(c(0, 0, 0, 0), 5L, 3L, 10)
  )
  for (cl in calls) {
    set.seed(9); before <- .Random.seed
    expect_identical(do.call(sim_epi, cl), one_host)
    expect_identical(.Random.seed, before)  # no number was drawn
  }
})

test_that("sampling everyone at the end: one and five samples", {
  set.seed(1)
  res <- sim_epi(c(0, 1, 0.5, 0), 1L, 0L, 10)
  expect_identical(res$times, c(0, 0))
  expect_identical(res$ttypes, c(1L, 0L))
  expect_identical(res$dtypes, 0L)
  # Five infected at once: all five sampled at that moment, at age 0.
  for (seed in 1:20) {
    set.seed(seed)
    res <- sim_epi(c(0, 3, 0.5, 0), 5L, 1L, -1)
    if (sum(res$dtypes == 0L) == 5) break
  }
  expect_equal(sum(res$dtypes == 0L), 5)
  expect_length(res$times, 10)
  expect_identical(res$times[res$ttypes == 0L], rep(0, 5))
  expect_identical(res$dtimes[res$dtypes == 0L], rep(0, 5))
  expect_identical(min(res$itimes), 0)  # the fifth infection ends the run
  expect_false(any(res$dtypes == 1L))   # the sampled stay "infected" no more
})

test_that("the first event past maxTime is still carried out", {
  hits <- 0
  for (seed in 1:30) {
    set.seed(seed)
    res <- sim_epi(c(0, 1, 0.5, 0.5), -1L, 0L, 1)
    T <- res$itimes[1]
    if (any(res$dtypes == 1L)) {
      expect_gte(T, 1)
      ends <- c(T - res$itimes[-1], T - res$dtimes[res$dtypes != 1L])
      expect_equal(max(ends), T)  # the last event happened at T
      hits <- hits + (T > 1)
    }
  }
  expect_gt(hits, 0)
})

test_that("negative counts keep their comparisons", {
  # maxSamples < 0: no limit by count; the run goes on to maxTime.
  set.seed(5); a <- sim_epi(c(0, 3, 0.1, 1), -1L, 10L, 3)
  set.seed(5); b <- sim_epi(c(0, 3, 0.1, 1), .Machine$integer.max, 10L, 3)
  expect_identical(a, b)
  expect_gte(sum(a$dtypes == 0L), 10)
  # ... but with psi = 0 the signed test I >= maxSamples samples the index
  # case at once.
  res <- sim_epi(c(0, 2, 0.2, 0), -3L, 0L, 2)
  expect_identical(res$times, c(0, 0))
  expect_identical(res$dtypes, 0L)
  # minSamples < 0 accepts no run: 1000 runs are made, the last returned.
  set.seed(6); res <- sim_epi(c(0, 0, 1, 1), 5L, -1L, -1)
  set.seed(6); invisible(runif(3 * 1000)); after <- runif(1)
  set.seed(6); invisible(sim_epi(c(0, 0, 1, 1), 5L, -1L, -1))
  expect_identical(runif(1), after)  # one event (3 draws) per run
})

test_that("after 1000 failing runs the 1000th is returned", {
  # Each run has one event: the index case is removed (psi tiny) or, rarely,
  # sampled; minSamples 2 is never reached.
  set.seed(11)
  res <- sim_epi(c(0, 0, 1, 1e-12), 5L, 2L, -1)
  set.seed(11)
  u <- matrix(runif(3000), 3)
  T <- -log(u[1, 1000]) / (1 + 1e-12)
  expect_equal(res$itimes, T)
  expect_identical(res$dtypes, -1L)
  expect_equal(res$dtimes, 0)
})

test_that("maxTime, maxSamples and the population size are read as stated", {
  mt <- -1
  set.seed(2); res <- sim_epi(c(0, 1, 0.5, 0.5), 3L, 0L, mt)
  expect_identical(mt, -1)  # the caller's object is not changed
  # 10.9 is a population of 10.
  set.seed(4); a <- sim_epi(c(10.9, 3, 0.2, 0.2), 20L, 1L, 5)
  set.seed(4); b <- sim_epi(c(10, 3, 0.2, 0.2), 20L, 1L, 5)
  expect_identical(a, b)
  # Counts given as reals are truncated; integer-like types are all accepted.
  set.seed(4); c1 <- sim_epi(c(10L, 3L, 0L, 1L), 4.9, TRUE, 5L)
  set.seed(4); c2 <- sim_epi(c(10, 3, 0, 1), 4L, 1L, 5)
  expect_identical(c1, c2)
  # Counts beyond the int range are held at its ends without a warning.
  set.seed(4); d1 <- expect_silent(sim_epi(c(0, 1, 0.5, 0.5), 1e12, 0, 3))
  set.seed(4); d2 <- sim_epi(c(0, 1, 0.5, 0.5), .Machine$integer.max, 0L, 3)
  expect_identical(d1, d2)
  # Population sizes below the int range are unlimited, like any size <= 0.
  set.seed(4); e1 <- sim_epi(c(-1e12, 2, 0.5, 0.5), 5L, 0L, 3)
  set.seed(4); e2 <- sim_epi(c(0, 2, 0.5, 0.5), 5L, 0L, 3)
  expect_identical(e1, e2)
})

test_that("arguments that cannot be read give the empty list, silently", {
  bad <- list(
    list(c(0, 1, 1), 5L, 1L, 1),                 # three parameters
    list(numeric(0), 5L, 1L, 1),
    list(NULL, 5L, 1L, 1),
    list(c(NaN, 1, 1, 1), 5L, 1L, 1),            # population size NaN
    list(c(NA, 1, 1, 1), 5L, 1L, 1),
    list(c(3e9, 1, 1, 1), 5L, 1L, 1),            # beyond the int range
    list(c(Inf, 1, 1, 1), 5L, 1L, 1),
    list(list(0, 1, 1, 1), 5L, 1L, 1),           # not numeric vectors
    list(c("0", "1", "1", "1"), 5L, 1L, 1),
    list(c(0, 1, 1, 1), "5", 1L, 1),
    list(c(0, 1, 1, 1), 5L, list(1), 1),
    list(c(0, 1, 1, 1), 5L, 1L, "1"),
    list(c(0, 1, 1, 1), 5L, 1L, sum),
    list(c(0, 1, 1, 1), 5L, 1L, 1i)
  )
  for (cl in bad) {
    set.seed(1); before <- .Random.seed
    expect_silent(res <- do.call(sim_epi, cl))
    expect_identical(res, empty)
    expect_identical(.Random.seed, before)
  }
  # NULL counts and times read as NA: no time limit reached, no event.
  expect_identical(sim_epi(c(0, 1, 1, 1), NULL, NULL, NULL)$id, 0L)
})

test_that("RSimTrees writes the whole tree or nothing", {
  # Find a seed with exactly two samples under maxSamples 2.
  set.seed(21); res <- sim_epi(c(0, 2, 0.3, 0.6), 2L, 2L, -1)
  m <- length(res$times)
  expect_identical(m, 4L)
  for (len in c(0L, m - 1L, m, m + 3L)) {
    set.seed(21); out <- sim_trees_c(0, 2, 0.3, 0.6, 2, 2, -1, len)
    if (len >= m) {
      expect_identical(out[[9]][1:m], res$times)
      expect_identical(out[[10]][1:m], res$ttypes)
      expect_identical(out[[9]][-(1:m)], rep(-7, len - m))
    } else {
      expect_identical(out[[9]], rep(-7, len))   # not even a prefix
      expect_identical(out[[10]], rep(-7L, len))
    }
  }
  # No sample: with room for one entry only the origin is written.
  out <- sim_trees_c(0, 1, 0.5, 0.5, 3, 0, 0, 2)
  expect_identical(out[[9]], c(0, -7))
  expect_identical(out[[10]], c(1L, -7L))
  out <- sim_trees_c(0, 1, 0.5, 0.5, 3, 0, 0, 0, numeric(0), integer(0))
  expect_identical(out[[9]], numeric(0))
  # A finite maxTime is left alone.
  expect_identical(sim_trees_c(0, 1, 0.5, 0.5, 3, 0, 2.5, 6)[[7]], 2.5)
})

test_that("a simulated tree, sorted by time, has a likelihood", {
  for (seed in 1:5) {
    set.seed(seed)
    res <- sim_epi(c(0, 2, 0.4, 0.5), 15L, 3L, -1)
    o <- order(res$times)
    ll <- .Call("infTreeEval", c(2, 0.4, 0.5, 0), res$times[o], res$ttypes[o],
                c(0L, 0L, 0L), PACKAGE = "dravolin")
    expect_true(is.finite(ll))
    if (is.loaded("dravolinEval")) {
      fl <- .Call("dravolinEval", cbind(200, 2, 0.4, 0.5, 0), res$times[o],
                  res$ttypes[o], c(0L, 0L, 1L, 0L), PACKAGE = "dravolin")
      expect_true(any(is.finite(fl)))
    }
  }
})
