# A synthetic dated tree read backwards from the present: sampled tips arrive
# at rate a, pairs of the k extant lineages merge at rate b each; once every
# tip is placed the lineages merge down to the root. The rates keep about 15
# lineages extant, so that the tree is plausible for every population size.
synthetic_tree <- function(ntips, span = 5) {
  a <- ntips / span
  b <- 2 * a / 15^2
  t <- 0; k <- 0; left <- ntips
  times <- numeric(0); codes <- integer(0)
  while (left > 0 || k > 1) {
    rate_tip <- if (left > 0) a else 0
    rate_merge <- if (k >= 2) b * k * (k - 1) / 2 else 0
    t <- t + if (k == 0) 0 else rexp(1, rate_tip + rate_merge)
    if (runif(1) < rate_tip / (rate_tip + rate_merge)) {
      times <- c(times, t); codes <- c(codes, 0L); left <- left - 1; k <- k + 1
    } else {
      times <- c(times, t); codes <- c(codes, 1L); k <- k - 1
    }
  }
  # the root: one lineage left, ended at an origin a little older
  list(times = c(times, t + 0.1), ttypes = c(codes, 1L))
}
