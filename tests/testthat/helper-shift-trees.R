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

# Trees sampled at the present with one rate shift, for the fitters: a
# forward simulation in a few lines, independent of the package's simulator.
# A birth-death tree sampled at the present with probability rho, with one
# rate shift: rates lambda[1], mu[1] younger than age `shift`, lambda[2],
# mu[2] older; simulated forward from a crown of two lineages `height` before
# the present, kept when its sampled tips number within `tips`.
shift_phylo <- function(seed, lambda = c(1, 3), mu = c(0.2, 0.2), rho = 0.5, shift = 1,
                        height = 2.2, tips = c(40, 200)) {
  set.seed(seed)
  repeat {
    start <- c(0, 0); end <- c(NA, NA); fate <- c(NA, NA); kids <- matrix(NA_integer_, 2, 2)
    alive <- 1:2
    t <- 0
    while (length(alive) && t < height) {
      p <- if (height - t > shift) 2L else 1L
      n <- length(alive)
      dt <- stats::rexp(1, n * (lambda[p] + mu[p]))
      edge <- if (p == 2L) height - shift else height
      if (t + dt >= edge) { t <- edge; next }
      t <- t + dt
      k <- if (n == 1L) alive else sample(alive, 1L)
      end[k] <- t
      if (stats::runif(1) < lambda[p] / (lambda[p] + mu[p])) {
        new <- length(start) + 1:2
        start[new] <- t; end[new] <- NA; fate[new] <- NA
        kids <- rbind(kids, matrix(NA_integer_, 2, 2))
        kids[k, ] <- new; fate[k] <- 0L
        alive <- c(setdiff(alive, k), new)
      } else {
        fate[k] <- 1L
        alive <- setdiff(alive, k)
      }
    }
    end[alive] <- height
    fate[alive] <- ifelse(stats::runif(length(alive)) < rho, 2L, 3L)
    n_tips <- sum(fate == 2L)
    if (n_tips >= tips[1] && n_tips <= tips[2]) break
  }
  sub <- function(l) {
    len <- end[l] - start[l]
    if (fate[l] == 2L) return(list(txt = paste0("t", l), len = len))
    if (fate[l] != 0L) return(NULL)
    a <- sub(kids[l, 1]); b <- sub(kids[l, 2])
    if (is.null(a)) return(if (!is.null(b)) list(txt = b$txt, len = b$len + len))
    if (is.null(b)) return(list(txt = a$txt, len = a$len + len))
    list(txt = sprintf("(%s:%.12g,%s:%.12g)", a$txt, a$len, b$txt, b$len), len = len)
  }
  a <- sub(1L); b <- sub(2L)
  if (is.null(a) || is.null(b)) return(shift_phylo(seed + 1e4, lambda, mu, rho, shift, height, tips))
  ape::read.tree(text = sprintf("(%s:%.12g,%s:%.12g);", a$txt, a$len, b$txt, b$len))
}
