# Trees whose rates change at a known age, the same in every run.

# A crown pure-birth tree: two lineages at the root, each splitting at rate
# rates[2] until `shift` before the present and rates[1] after, observed
# `height` after the root. Returns the branching ages (a dravolin_tree with
# every tip at the present).
yule_shift_tree <- function(seed, rates = c(2, 0.5), shift = 1.5, height = 3.5) {
  set.seed(seed)
  t <- 0
  n <- 2
  ages <- numeric(0)
  repeat {
    r <- if (t < height - shift) rates[2] else rates[1]
    w <- stats::rexp(1, n * r)
    # The process is memoryless: a wait that crosses the shift starts again
    # from the shift under the new rate.
    if (t < height - shift && t + w > height - shift) {
      t <- height - shift
      next
    }
    t <- t + w
    if (t >= height) break
    ages <- c(ages, height - t)
    n <- n + 1
  }
  times <- sort(c(ages, height, height))
  dravolin_tree(times, rep(1L, length(times)))
}

# The exact profile log-likelihood of a crown pure-birth tree over a shift
# age, written from the process: per period, m log(m / L) - m with m the
# branchings below the root and L the lineage time in the period (the rate
# of each period at its estimate m / L). It differs from the package's
# log-likelihood by a constant.
yule_shift_profile <- function(tree, age) {
  b <- tree$times[-length(tree$times)]
  root <- max(b)
  b <- b[-length(b)]
  # Lineages: 2 below the root, one more past each branching towards the
  # present.
  edges <- c(0, b, root)
  lineages <- c(length(b) + 2L - seq_along(edges[-1]) + 1L)
  lineage_time <- function(lo, hi) {
    sum(lineages * pmax(0, pmin(edges[-1], hi) - pmax(edges[-length(edges)], lo)))
  }
  part <- function(m, L) if (m == 0) 0 else m * log(m / L) - m
  vapply(age, function(s) {
    part(sum(b < s), lineage_time(0, s)) + part(sum(b >= s), lineage_time(s, root))
  }, 0)
}
