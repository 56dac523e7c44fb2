# The finite-population likelihood against the dense reference built from the
# model (helper-finite-reference.R).

# Entries that carry weight (within a factor 1e6 of the largest) must agree to
# 1e-9 relative; the tail of the vector, far below the rounding level of the
# largest entry, is held to absolute agreement on the likelihood scale.
expect_reference <- function(got, ref, info) {
  use <- !is.na(ref)
  expect_length(got, length(ref))
  g <- got[use]; r <- ref[use]
  expect_identical(is.finite(g) & g > max(r) - 30, is.finite(r) & r > max(r) - 30, info = info)
  top <- max(r)
  if (!is.finite(top)) return(invisible())
  big <- is.finite(r) & r > top + log(1e-6)
  expect_lt(max(abs(g[big] - r[big]) / pmax(1, abs(r[big]))), 1e-9, label = info)
  expect_lt(max(abs(exp(g - top) - exp(r - top))), 1e-8, label = info)
}

random_case <- function(i) {
  N0 <- sample(2:30, 1) + if (i %% 2) 0.5 else 0
  P <- sample(1:3, 1)
  # Later periods may be smaller or larger than the first.
  Nj <- c(N0, if (P > 1) sample(2:40, P - 1, TRUE))
  pars <- cbind(Nj, runif(P, 0.5, 3), runif(P, 0, 1), runif(P, 0.1, 1), runif(1, 0.05, 0.95))
  tree <- fin_random_tree(sample(1:8, 1), sample(0:2, 1), shifts = P - 1,
                          root_equal = i %% 3 == 0)
  list(pars = pars, tree = tree)
}

test_that("tree likelihoods agree with dense exponentials", {
  set.seed(20261222)
  for (i in 1:36) {
    cs <- random_case(i)
    for (rescale in 0:1) for (root in 0:1) {
      # Lineages at the root: with flags[4] = 1 the root entry adds one more
      # lineage, which the walk counts at the present.
      flags <- c(0L, 0L, rescale, root)
      info <- sprintf("case %d, rescale %d, root lineages %d", i, rescale, root)
      expect_reference(fin_eval(cs$pars, cs$tree$times, cs$tree$ttypes, flags),
                       fin_reference(cs$pars, cs$tree$times, cs$tree$ttypes, flags), info)
    }
  }
})

test_that("trees without lineages at the present, walked from the present, agree with dense exponentials", {
  set.seed(31)
  for (i in 1:16) {
    cs <- random_case(i)
    tr <- fin_random_tree(sample(1:8, 1), 0L, shifts = nrow(cs$pars) - 1,
                          root_equal = i %% 3 == 0)
    # The youngest tip at the present or after a gap, with the rate shifts
    # anywhere, also before it; any youngest code that adds a lineage.
    gap <- if (i %% 2) 0 else runif(1, 0.1, 0.8)
    times <- tr$times + gap
    ttypes <- tr$ttypes
    ttypes[which(ttypes == 0L)[1]] <- c(0L, 2L, 4L)[i %% 3 + 1]
    if (nrow(cs$pars) > 1 && i %% 4 == 0) times[ttypes == 3L][1] <- gap / 2
    o <- order(times)
    times <- times[o]; ttypes <- ttypes[o]
    for (rescale in 0:1) for (window in 0:1) {
      flags <- c(0L, 0L, rescale, 0L, window, 1L)
      info <- sprintf("case %d, gap %g, rescale %d, window %d", i, gap, rescale, window)
      expect_reference(fin_eval(cs$pars, times, ttypes, flags),
                       fin_reference(cs$pars, times, ttypes, flags), info)
    }
  }
})

test_that("survival probabilities agree with dense exponentials", {
  set.seed(7)
  for (i in 1:24) {
    cs <- random_case(i)
    # Survival is asked of the root alone (with the rate shifts before it).
    tt <- cs$tree$ttypes
    keep <- tt == 3 | seq_along(tt) == length(tt)
    for (rescale in 0:1) {
      flags <- c(1L, 0L, rescale)
      info <- sprintf("survival case %d, rescale %d", i, rescale)
      expect_reference(fin_eval(cs$pars, cs$tree$times[keep], tt[keep], flags),
                       fin_reference(cs$pars, cs$tree$times[keep], tt[keep], flags), info)
    }
  }
})

test_that("codes 2 and 4, and sizes that are not integers, agree with the reference", {
  pars <- rbind(c(12.7, 1.8, 0.3, 0.6, 0.4), c(9.2, 1.1, 0.5, 0.3, 0.4))
  times <- c(0.1, 0.3, 0.35, 0.6, 0.8, 0.8, 1.1, 1.4)
  ttypes <- c(0L, 2L, 1L, 4L, 3L, 1L, 1L, 1L)
  for (flags in list(c(0L, 0L, 1L, 1L), c(0L, 0L, 0L, 1L), c(0L, 0L, 1L, 2L)))
    expect_reference(fin_eval(pars, times, ttypes, flags),
                     fin_reference(pars, times, ttypes, flags), paste(flags, collapse = " "))
})

test_that("a period larger than the first agrees with the reference to rounding", {
  # With N above K = 14.5 the SI rate is 0 from I = 15 on and the largest
  # column of the shifted generator is column 3, far from where it would peak
  # with lambda(I) = beta (1 - I/N); only the exact 1-norm lets expmv choose
  # a Taylor degree high enough.
  pars <- rbind(c(14.5, 2.309227, 0.78101754, 0.9462778, 0.3574057),
                c(24.0, 1.425893, 0.01114951, 0.9943743, 0.3574057))
  times <- c(0.1952727, 0.3325120, 0.4411495, 0.6347363, 0.8499318)
  ttypes <- c(1L, 0L, 3L, 1L, 1L)
  got <- fin_eval(pars, times, ttypes, c(0L, 0L, 1L, 0L))
  ref <- fin_reference(pars, times, ttypes, c(0L, 0L, 1L, 0L))
  big <- is.finite(ref) & ref > max(ref, na.rm = TRUE) + log(1e-6)
  expect_lt(max(abs(got[big] - ref[big]) / abs(ref[big])), 1e-12)
})
