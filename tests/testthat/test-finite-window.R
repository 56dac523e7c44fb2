# The window over the live states against the walk over every state, and the
# dense reference (helper-finite-reference.R).

with_window <- function(flags) c(flags, 0L, 0L, 0L, 0L)[1:4]

eval_both <- function(pars, times, ttypes, flags) {
  f <- with_window(flags)
  list(full = fin_eval(pars, times, ttypes, c(f, 0L)),
       window = fin_eval(pars, times, ttypes, c(f, 1L)))
}

# Agreement to `tol` relative on every entry within 1e6 of the largest; the
# window may give -Inf only where the full walk has nothing within the
# double range of its largest entry. (Log survival probabilities are
# log(1 - x): a survival of exactly 0 that the full walk misses by rounding
# is not a dropped state, so survival mode skips that check.)
expect_window_agrees <- function(both, info, tol = 1e-10, dropped = TRUE) {
  f <- both$full; w <- both$window
  expect_length(w, length(f))
  top <- max(f)
  if (!is.finite(top)) {
    expect_identical(w, f, info = info)
    return(invisible())
  }
  big <- is.finite(f) & f > top + log(1e-6)
  expect_lt(max(abs(w[big] - f[big]) / pmax(1, abs(f[big]))), tol, label = info)
  if (!dropped) return(invisible())
  gone <- is.finite(f) & !is.finite(w)
  expect_true(all(f[gone] < top + log(1e-290)), info = info)
}

test_that("window and full walk agree with each other and the dense reference", {
  set.seed(31)
  for (i in 1:30) {
    N0 <- sample(2:30, 1) + if (i %% 2) 0.5 else 0
    P <- sample(1:3, 1)
    pars <- cbind(c(N0, sample(2:40, P - 1, TRUE)), runif(P, 0.5, 3), runif(P, 0, 1),
                  runif(P, 0.1, 1), runif(1, 0.05, 0.95))
    tree <- fin_random_tree(sample(1:8, 1), sample(0:2, 1), shifts = P - 1,
                            root_equal = i %% 3 == 0)
    for (rescale in 0:1) for (root in 0:1) for (surv in 0:1) {
      flags <- c(surv, 0L, rescale, root)
      tt <- tree$ttypes; ti <- tree$times
      if (surv) {  # survival is asked of the root alone, after the shifts
        keep <- tt == 3 | seq_along(tt) == length(tt)
        tt <- tt[keep]; ti <- ti[keep]
      }
      info <- sprintf("case %d, rescale %d, root %d, survival %d", i, rescale, root, surv)
      both <- eval_both(pars, ti, tt, flags)
      expect_window_agrees(both, info, dropped = !surv)
      ref <- fin_reference(pars, ti, tt, flags)
      use <- !is.na(ref) & is.finite(ref) & ref > max(ref, na.rm = TRUE) + log(1e-6)
      if (any(use)) expect_lt(max(abs(both$window[use] - ref[use]) / pmax(1, abs(ref[use]))), 1e-9,
                label = info)
    }
  }
})

test_that("window and full walk agree on larger trees, simulated ones included", {
  set.seed(5)
  trees <- lapply(c(50, 120, 200), function(n) {
    tr <- fin_random_tree(n, 0)
    tr$times <- tr$times / 4
    tr
  })
  # High prevalence at the present: a simulated epidemic still growing.
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.1, N = 800, max_samples = 60)
  trees <- c(trees, list(as_dravolin_tree(sim)))
  for (tr in trees) for (N in c(300, 2000)) {
    if (N < 2 * length(tr$times)) next
    pars <- c(N, 1.6, 0.4, 0.3, 0.3)
    info <- sprintf("N %d, %d events", N, length(tr$times))
    expect_window_agrees(eval_both(pars, tr$times, tr$ttypes, c(0L, 0L, 1L, 0L)), info)
  }
})

test_that("a window reaching past a smaller or a larger rate period agrees", {
  set.seed(12)
  tr <- fin_random_tree(40, 0)
  tr$times <- tr$times / 3
  for (N2 in c(60, 250)) {
    at <- tr$times[30]
    pos <- findInterval(at, tr$times)
    times <- append(tr$times, at, pos)
    ttypes <- append(tr$ttypes, 3L, pos)
    pars <- rbind(c(150, 1.8, 0.3, 0.4, 0.5), c(N2, 1.2, 0.5, 0.4, 0.5))
    expect_window_agrees(eval_both(pars, times, ttypes, c(0L, 0L, 1L, 0L)),
                         paste("second period N =", N2))
  }
})

test_that("loglik_finite takes the window by default and method = 'full' on request", {
  tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5), ttypes = c(0, 0, 0, 1, 1, 1))
  w <- loglik_finite(tr, N = 40, beta = 1.5, mu = 0.3, psi = 0.4)
  f <- loglik_finite(tr, N = 40, beta = 1.5, mu = 0.3, psi = 0.4, method = "full")
  expect_equal(w, f, tolerance = 1e-12)
  expect_identical(
    unname(f), fin_eval(c(40, 1.5, 0.3, 0.4, 0), tr$times, tr$ttypes, c(0L, 0L, 1L, 0L, 0L, 1L, 1L)))
  expect_equal(loglik_finite(tr, N = 40, beta = 1.5, mu = 0.3, psi = 0.4, survival = TRUE,
                             method = "window"),
               loglik_finite(tr, N = 40, beta = 1.5, mu = 0.3, psi = 0.4, survival = TRUE,
                             method = "full"), tolerance = 1e-12)
  for (bad in list("windows", c("window", "full", "x"), 1, NA_character_))
    expect_error(loglik_finite(tr, N = 40, beta = 1.5, mu = 0.3, psi = 0.4, method = bad),
                 "'method' must be \"window\" or \"full\"")
})

# exp(dt A) v by the dense exponential in k equal pieces, renormalised in
# between: a reference for intervals whose growth or decay leaves the double
# range in one piece.
split_branch_reference <- function(N, beta, mu, psi, len, pieces) {
  A <- fin_generator(N, 1, beta, mu, psi, N)
  E <- expm::expm(len / pieces * A, method = "Higham08.b")
  v <- c(0, rep(psi, N)); ls <- 0
  for (j in seq_len(pieces)) {
    v <- as.vector(E %*% v); s <- max(v); v <- v / s; ls <- ls + log(s)
  }
  log(v) + ls
}

test_that("long intervals stay in range: finite values that agree with a split reference", {
  for (len in c(100, 500, 5000)) for (window in 0:1) {
    got <- fin_eval(c(10, 1.5, 0.3, 0.4, 0), c(0, len), c(0L, 1L), c(0L, 0L, 1L, 0L, window))
    ref <- split_branch_reference(10, 1.5, 0.3, 0.4, len, ceiling(len / 20))
    info <- sprintf("branch of %g, window %d", len, window)
    expect_true(all(is.finite(got[-1])), info = info)
    expect_lt(max(abs(got[-1] - ref[-1]) / abs(ref[-1])), 1e-10, label = info)
  }
  # A whole tree with long branches: every entry stays a number.
  tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5) * 400, ttypes = c(0, 0, 0, 1, 1, 1))
  for (method in c("window", "full")) {
    v <- loglik_finite(tr, N = 50, beta = 1.5, mu = 0.3, psi = 0.4, method = method)
    expect_false(anyNA(v), info = method)
    expect_true(all(is.finite(v[-1])), info = method)
  }
})

test_that("an event with rates below the subnormals keeps its digits", {
  # psi = 1e-200 at two samplings multiplies by 1e-400 in all.
  times <- c(0, 0.3, 0.5, 0.9)
  ttypes <- c(0L, 0L, 1L, 1L)
  tiny <- fin_eval(c(12, 1.5, 0.3, 1e-200, 0), times, ttypes, c(0L, 0L, 1L, 0L))
  ref <- fin_reference(c(12, 1.5, 0.3, 1e-200, 0), times, ttypes, c(0L, 0L, 1L, 0L))
  use <- is.finite(ref)
  expect_identical(is.finite(tiny), use)
  expect_lt(max(abs(tiny[use] - ref[use]) / abs(ref[use])), 1e-12)
})
