# One convention for both models: a tree without a root edge (its root
# branching and origin at one age) is a crown tree conditioned on its root
# split; survival = TRUE conditions a stem tree's one lineage and both root
# lineages of a crown tree on leaving a sample.

# The closed form of the serially sampled birth-death tree, from the model:
# q(t) = 2 (1 - c2^2) + e^{-c1 t} (1 - c2)^2 + e^{c1 t} (1 + c2)^2, the density
# of a lineage from age t to the present 4 / q(t), and p0(t) the probability
# that a lineage alive at age t leaves no sample. Each branching below the
# root counts 2 beta (the package's convention: a factor 2 per branching).
paper_loglik <- function(beta, mu, psi, rho, tips, branchings, root, crown,
                         survival, present = 0) {
  c1 <- sqrt((beta - mu - psi)^2 + 4 * beta * psi)
  c2 <- -(beta - mu - psi - 2 * beta * rho) / c1
  q <- function(t) 2 * (1 - c2^2) + exp(-c1 * t) * (1 - c2)^2 + exp(c1 * t) * (1 + c2)^2
  p0 <- function(t) {
    e <- exp(-c1 * t)
    (beta + mu + psi + c1 * (e * (1 - c2) - (1 + c2)) / (e * (1 - c2) + 1 + c2)) / (2 * beta)
  }
  root_lineages <- if (crown) 2 else 1
  root_lineages * log(4 / q(root)) + sum(log(2 * beta * 4 / q(branchings))) +
    sum(log(psi * q(tips) / 4)) + (if (present > 0) present * log(rho) else 0) -
    if (survival) root_lineages * log(1 - p0(root)) else 0
}

test_that("stem and crown trees, with and without survival, match the closed form of the model", {
  tips <- c(0, 0.4, 0.9)
  # br: branchings below the root; a stem tree has its origin 0.6 above the root
  cases <- list(
    list(p = c(1.5, 0.3, 0.4, 0), br = 1.3, root = 2, present = 0),
    list(p = c(2, 0.5, 0.1, 0.3), br = c(1.3, 1.7), root = 2.4, present = 1),
    list(p = c(0.9, 0.6, 0.8, 1), br = 1.1, root = 3, present = 0)
  )
  for (cs in cases) for (crown in c(FALSE, TRUE)) for (surv in c(FALSE, TRUE)) {
    top <- if (crown) cs$root else cs$root + 0.6
    tr <- data.frame(times = c(tips, cs$br, cs$root, top),
                     ttypes = c(0L, 0L, 0L, rep(1L, length(cs$br) + 2L)))
    br <- if (crown) cs$br else c(cs$br, cs$root)
    p <- cs$p
    got <- loglik_bds(tr, p[1], p[2], p[3], p[4], survival = surv)
    want <- paper_loglik(p[1], p[2], p[3], p[4], tips, br, top, crown, surv, cs$present)
    expect_equal(got, want, tolerance = 1e-12,
                 info = sprintf("rates %s, crown %s, survival %s", paste(p, collapse = " "),
                                crown, surv))
  }
})

test_that("a phylo object without a root edge is read as a crown tree", {
  skip_if_not_installed("ape")
  stem <- ape::read.tree(text = "((A:1,B:0.5):0.7,C:2):0.3;")
  crown <- ape::read.tree(text = "((A:1,B:0.5):0.7,C:2);")
  # The crown tree is the stem tree without its stem, conditioned on the root
  # split: the density of the stem and the branching factor 2 beta go.
  p <- c(1.2, 0.3, 0.6, 0.2)
  a <- loglik_bds(stem, p[1], p[2], p[3], p[4])
  b <- loglik_bds(crown, p[1], p[2], p[3], p[4])
  expect_equal(b, paper_loglik(p[1], p[2], p[3], p[4], c(0, 0.3, 0.8), 1.3, 2, TRUE, FALSE),
               tolerance = 1e-12)
  expect_equal(a, paper_loglik(p[1], p[2], p[3], p[4], c(0, 0.3, 0.8), c(1.3, 2), 2.3, FALSE, FALSE),
               tolerance = 1e-12)
})

test_that("loglik_finite tends to loglik_bds as N grows, on stem and crown trees", {
  stem <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5), ttypes = c(0, 0, 0, 1, 1, 1))
  crown <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2), ttypes = c(0, 0, 0, 1, 1, 1))
  gap <- function(tr, N, survival) {
    loglik_finite(tr, N, 1.5, 0.3, 0.4, infected = 1, survival = survival) -
      loglik_bds(tr, 1.5, 0.3, 0.4, survival = survival)
  }
  for (tr in list(stem, crown)) {
    for (surv in if (identical(tr, stem)) c(FALSE, TRUE) else FALSE) {
      # the finite-population correction falls like 1/N
      small <- gap(tr, 1000, surv)
      large <- gap(tr, 10000, surv)
      expect_lt(abs(large), 0.002)
      expect_equal(large * 10000, small * 1000, tolerance = 0.02)
    }
  }
})

test_that("loglik_finite tends to loglik_bds as N grows when no lineage reaches the present", {
  # The interval between the present and the youngest tip, and the sampling
  # at the present, enter both models: with a gap, with rho > 0 and with a
  # rate shift inside the gap the two agree as N grows, as without a gap.
  base <- c(0, 0.5, 0.8, 1.2, 1.5, 2)
  codes <- c(0L, 0L, 1L, 0L, 1L, 1L)
  cases <- expand.grid(gap = c(0, 0.3), rho = c(0, 0.4), shift = c(FALSE, TRUE))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    tr <- dravolin_tree(base + cs$gap, codes)
    r <- if (cs$shift) list(beta = c(2, 3), psi = c(0.7, 0.2), shifts = 0.1) else
      list(beta = 2, psi = 0.7, shifts = NULL)
    bds <- loglik_bds(tr, r$beta, 0.5, r$psi, rho = cs$rho, shifts = r$shifts)
    gap <- function(N) {
      loglik_finite(tr, N, r$beta, 0.5, r$psi, rho = cs$rho, shifts = r$shifts,
                    infected = 1) - bds
    }
    info <- sprintf("gap %g, rho %g, shift %s", cs$gap, cs$rho, cs$shift)
    small <- gap(1000)
    large <- gap(10000)
    expect_lt(abs(large), 0.005, label = info)
    expect_equal(large * 10000, small * 1000, tolerance = 0.03, label = info)
  }
})

test_that("known gap: on a crown tree the finite model's survival conditions on one sample, not two", {
  # The finite model conditions on at least one sample from the two hosts
  # after the root split, the closed form on both root lineages leaving one;
  # for large N the two differ by log((1 - p0) / (1 + p0)), p0 the
  # probability that a lineage at the root age leaves no sample. This test
  # flips once the finite model conditions both root lineages.
  crown <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2), ttypes = c(0, 0, 0, 1, 1, 1))
  gap <- loglik_finite(crown, 10000, 1.5, 0.3, 0.4, infected = 1, survival = TRUE) -
    loglik_bds(crown, 1.5, 0.3, 0.4, survival = TRUE)
  both <- loglik_bds(crown, 1.5, 0.3, 0.4) - loglik_bds(crown, 1.5, 0.3, 0.4, survival = TRUE)
  p0 <- 1 - exp(both / 2)
  expect_equal(unname(gap), log((1 - p0) / (1 + p0)), tolerance = 0.01)
  # and the finite value is conditioned on the two hosts after the split
  sv <- .Call("dravolinEval", c(3000, 1.5, 0.3, 0.4, .Machine$double.xmin), 2, 1L, c(1L, 0L, 1L, 0L),
              PACKAGE = "dravolin")
  expect_equal(loglik_finite(crown, 3000, 1.5, 0.3, 0.4, infected = 1, survival = TRUE),
               loglik_finite(crown, 3000, 1.5, 0.3, 0.4, infected = 1) - sv[3], tolerance = 1e-13)
  # With N = 5.5 the top entry, 5 hosts before the split, has 6 after it:
  # the native survival vector holds that one as log P(no sample).
  raw <- .Call("dravolinEval", c(5.5, 1.5, 0.3, 0.4, .Machine$double.xmin), 2, 1L,
               c(1L, 0L, 1L, 0L), PACKAGE = "dravolin")
  expect_length(raw, 7)
  expect_equal(loglik_finite(crown, 5.5, 1.5, 0.3, 0.4, infected = 5, survival = TRUE),
               loglik_finite(crown, 5.5, 1.5, 0.3, 0.4, infected = 5) - log(-expm1(raw[7])),
               tolerance = 1e-13)
})
