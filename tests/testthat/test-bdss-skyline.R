# Rate shifts in the closed form: beta, mu, psi constant within periods,
# optional sampling at the shift ages.

skyline_tree <- function(crown) {
  tips <- c(0, 0.25, 0.7, 1.35, 1.8)
  br <- c(0.5, 1.1, 1.6, 2.1)
  root <- 2.1
  times <- c(tips, br, if (crown) root else 2.6)
  ttypes <- c(rep(0L, length(tips)), rep(1L, length(br) + 1L))
  o <- order(times, ttypes)
  data.frame(times = times[o], ttypes = ttypes[o])
}

# The same tree's log-likelihood from the backward equations, each event's
# factor from the period it lies in (an event at a shift age belongs to the
# younger period), tips at a shift age with sampling there as its samples.
skyline_reference <- function(tr, start, beta, mu, psi, rho, crown, survival) {
  sol <- bdss_ode_skyline(start, beta, mu, psi, rho, unique(tr$times))
  at <- function(a) match(a, unique(tr$times))
  period <- function(a) findInterval(a, start, left.open = TRUE, rightmost.closed = FALSE) + (a == 0)
  n <- nrow(tr)
  last <- if (crown) n - 1 else n
  ll <- 0
  for (i in seq_len(n)) {
    a <- tr$times[i]; j <- max(1, period(a)); k <- at(a)
    shift_sample <- j < length(start) && a == start[j + 1] && rho[j + 1] > 0
    if (tr$ttypes[i] == 0) {
      ll <- ll + if (shift_sample) log(rho[j + 1] / sol$g_above[k]) else log(psi[j] / sol$g_below[k])
    } else if (i >= last) {
      ll <- ll + log(sol$g_below[k])          # the root lineages
    } else {
      ll <- ll + log(2 * beta[j] * sol$g_below[k])
    }
  }
  if (survival) ll <- ll - (if (crown) 2 else 1) * log(1 - sol$p0_below[at(tr$times[n])])
  ll
}

test_that("with one period, or equal rates in every period, the skyline is the constant-rate form", {
  for (crown in c(FALSE, TRUE)) for (surv in c(FALSE, TRUE)) {
    tr <- skyline_tree(crown)
    one <- loglik_bds(tr, 1.5, 0.3, 0.4, rho = 0.2, survival = surv)
    expect_equal(loglik_bds(tr, 1.5, 0.3, 0.4, rho = 0.2, survival = surv, shifts = c(0.6, 1.5)),
                 one, tolerance = 1e-13)
    expect_equal(loglik_bds(tr, rho = 0.2, survival = surv,
                            periods = data.frame(start = 0, beta = 1.5, mu = 0.3, psi = 0.4)),
                 one, tolerance = 0)
  }
  # a stem tree with one period is infTreeEval's value
  tr <- skyline_tree(FALSE)
  expect_identical(loglik_bds(tr, 1.5, 0.3, 0.4, rho = 0.2, survival = TRUE),
                   inf_eval(c(1.5, 0.3, 0.4, 0.2), tr$times, tr$ttypes, 1L))
})

test_that("shifts agree with the backward equations across the shifts", {
  start <- c(0, 0.6, 1.35)
  beta <- c(1.5, 2.5, 0.8); mu <- c(0.3, 0.1, 0.6); psi <- c(0.4, 0.9, 0.2)
  # 1.35 is a tip's age: with sampling there the tip is one of its samples
  for (srho in list(c(0, 0), c(0.3, 0.5))) for (crown in c(FALSE, TRUE)) for (surv in c(FALSE, TRUE)) {
    tr <- skyline_tree(crown)
    got <- loglik_bds(tr, beta, mu, psi, rho = 0.2, shifts = start[-1], shift_rho = srho,
                      survival = surv)
    want <- skyline_reference(tr, start, beta, mu, psi, c(0.2, srho), crown, surv)
    expect_equal(got, want, tolerance = 1e-9,
                 info = sprintf("shift rho %s, crown %s, survival %s",
                                paste(srho, collapse = " "), crown, surv))
  }
})

test_that("the periods table and the shifts vector give one value; shifts above the root are idle", {
  tr <- skyline_tree(FALSE)
  a <- loglik_bds(tr, c(1.5, 2.5), c(0.3, 0.1), 0.4, shifts = 1, survival = TRUE)
  b <- loglik_bds(tr, periods = data.frame(start = c(0, 1), beta = c(1.5, 2.5), mu = c(0.3, 0.1),
                                           psi = 0.4), survival = TRUE)
  expect_identical(a, b)
  expect_equal(loglik_bds(tr, c(1.5, 9), 0.3, 0.4, shifts = 5, shift_rho = 0.5),
               loglik_bds(tr, 1.5, 0.3, 0.4), tolerance = 0)
  # sampling everything at a shift that lineages cross unsampled is impossible
  expect_identical(loglik_bds(tr, 1.5, 0.3, 0.4, shifts = 1, shift_rho = 1), -Inf)
})

test_that("rates in log space with shifts stay finite where q(t) overflows", {
  tr <- data.frame(times = c(0, 7.5, 8, 8.5), ttypes = c(0L, 0L, 1L, 1L))
  v <- loglik_bds(tr, c(100, 200), 0, c(1, 2), shifts = 4, survival = TRUE)
  expect_true(is.finite(v))
  # From the shift on the process restarts with p0(4) as its value at the
  # young end: the constant-rate equations with rho = 1 - p0(4).
  sol1 <- bdss_ode_log(100, 0, 1, 0, c(0, 4))
  sol2 <- bdss_ode_log(200, 0, 2, 1 - sol1$p0[2], c(3.5, 4, 4.5))
  lg <- function(a) sol1$log_g[2] + sol2$log_g[match(a - 4, sol2$ages)]
  ref <- log(1) + log(2) - lg(7.5) + log(400) + lg(8) + lg(8.5) -
    log1p(-sol2$p0[3])
  expect_equal(v, ref, tolerance = 1e-7)
})

test_that("skyline arguments are checked and named", {
  tr <- skyline_tree(FALSE)
  cases <- list(
    list(quote(loglik_bds(tr, c(1, 2, 3), 0.3, 0.4, shifts = 1)), "'beta' must be a single number or one number per rate period \\(2\\)"),
    list(quote(loglik_bds(tr, 1, 0.3, 0.4, shifts = c(1, 0.5))), "'shifts' must be strictly increasing"),
    list(quote(loglik_bds(tr, 1, 0.3, 0.4, shifts = 1, shift_rho = 2)), "'shift_rho' must be"),
    list(quote(loglik_bds(tr, 1, 0.3, 0.4, shifts = 1:2, shift_rho = c(0.1, 0.2, 0.3))), "'shift_rho' must be a numeric vector of length 2"),
    list(quote(loglik_bds(tr, 1, 0.3, 0.4, shift_rho = 0.5)), "'shift_rho' must be 0 when there are no rate shifts"),
    list(quote(loglik_bds(tr, 1, 0.3, 0.4, periods = data.frame(start = 0, beta = 1, mu = 0, psi = 1))), "not both"),
    list(quote(loglik_bds(tr, periods = data.frame(start = 0, beta = 1, mu = 0))), "columns beta, mu, psi"),
    list(quote(loglik_bds(tr, 1, 0.3)), "argument 'psi' is missing")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]])
})
