# The closed form in log space: values of ordinary trees stay where they were,
# and rates or ages whose q(t) leaves the double range give the finite
# log-likelihood of the model.

test_that("ordinary trees keep their log-likelihoods to a few ulps", {
  trees <- list(
    a = list(times = c(0.2, 0.7, 1.1, 1.6), ttypes = c(0L, 0L, 1L, 1L), root = 0L),
    b = list(times = c(0, 0.4, 0.9, 1.3, 2, 2.5), ttypes = c(0L, 0L, 0L, 1L, 1L, 1L), root = 0L),
    c = list(times = c(0.3, 0.8, 1.0, 1.9), ttypes = c(0L, 1L, 1L, 1L), root = 0L),
    d = list(times = c(0.1, 0.5, 2, 2, 3.5, 7), ttypes = c(0L, 2L, 1L, 4L, 1L, 1L), root = 1L),
    e = list(times = c(1, 1), ttypes = c(1L, 1L), root = 0L)
  )
  pars <- list(c(1.5, 0.3, 0.4, 0.5), c(0.8, 0.5, 0.2, 0), c(2, 0.1, 0.6, 0.3),
               c(1, 1.2, 0.3, 1), c(5, 1, 0.05, 0.01), c(0.01, 0.02, 0.003, 0.9),
               c(1, 0.999, 0.001, 0.2), c(3, 0, 1, 1), c(20, 2, 3, 0.7))
  # Values of the former direct evaluation of q(t) (tree, parameter set,
  # survival, value).
  recorded <- list(
  list("a", 1, 0, -3.2817189627986361),
  list("a", 1, 1, -3.0809893944995927),
  list("a", 2, 0, -3.0814684225079567),
  list("a", 2, 1, -1.8885244083237811),
  list("a", 3, 0, -3.0489390911691014),
  list("a", 3, 1, -2.9859150946649362),
  list("a", 4, 0, -4.551897700454214),
  list("a", 4, 1, -3.676563015974613),
  list("a", 5, 0, -3.9539792116474377),
  list("a", 5, 1, -3.6823839470820818),
  list("a", 6, 0, -15.585573339140439),
  list("a", 6, 1, -15.450637611975086),
  list("a", 7, 0, -13.737551700661275),
  list("a", 7, 1, -11.85865013412538),
  list("a", 8, 0, -5.4082405307719448),
  list("a", 8, 1, -5.4082405307719448),
  list("a", 9, 0, -32.922213985112919),
  list("a", 9, 1, -32.832394815036665),
  list("b", 1, 0, -7.2539751381504693),
  list("b", 1, 1, -7.0814503153712103),
  list("b", 2, 0, -5.0987721343306465),
  list("b", 2, 1, -4.2294618988130015),
  list("b", 3, 0, -7.9851395876897779),
  list("b", 3, 1, -7.9438274187008204),
  list("b", 4, 0, -8.9937247731934686),
  list("b", 4, 1, -8.0080837152901694),
  list("b", 5, 0, -10.461164511760641),
  list("b", 5, 1, -10.23974438400642),
  list("b", 6, 0, -25.389174458699561),
  list("b", 6, 1, -25.237854521018622),
  list("b", 7, 0, -20.806790289906072),
  list("b", 7, 1, -18.804977085757287),
  list("b", 8, 0, -14.416481061543889),
  list("b", 8, 1, -14.416481061543889),
  list("b", 9, 0, -85.920964643458632),
  list("b", 9, 1, -85.831145473382378),
  list("c", 1, 0, -4.5358817372326143),
  list("c", 1, 1, -4.3496160958217311),
  list("c", 3, 0, -5.5024481227972579),
  list("c", 3, 1, -5.4522996413805203),
  list("c", 4, 0, -5.6121443138342633),
  list("c", 4, 1, -4.6868174662488977),
  list("c", 5, 0, -4.906771278092676),
  list("c", 5, 1, -4.6712558600240817),
  list("c", 6, 0, -13.948457380695181),
  list("c", 6, 1, -13.808040359369921),
  list("c", 7, 0, -9.9337782758837836),
  list("c", 7, 1, -8.0120316448607429),
  list("c", 8, 0, -10.016481061543889),
  list("c", 8, 1, -10.016481061543889),
  list("c", 9, 0, -64.667900747385076),
  list("c", 9, 1, -64.578081577308808),
  list("d", 1, 0, -20.118445760988532),
  list("d", 1, 1, -19.95339504989516),
  list("d", 3, 0, -27.600201384816248),
  list("d", 3, 1, -27.561343018760834),
  list("d", 4, 0, -19.99631061381465),
  list("d", 4, 1, -18.952674301437931),
  list("d", 5, 0, -27.462991159698834),
  list("d", 5, 1, -27.242919952181492),
  list("d", 6, 0, -22.013475399903804),
  list("d", 6, 1, -21.782833158103301),
  list("d", 7, 0, -10.099104179784765),
  list("d", 7, 1, -7.657445690512187),
  list("d", 8, 0, -52.432962123087776),
  list("d", 8, 1, -52.432962123087776),
  list("d", 9, 0, -303.97664277170924),
  list("d", 9, 1, -303.88682360163295),
  list("e", 1, 0, -2.6404584192296769),
  list("e", 1, 1, -2.3752772290946895),
  list("e", 3, 0, -3.5090807991906878),
  list("e", 3, 1, -3.3611096599295718),
  list("e", 4, 0, -2.9938653578038306),
  list("e", 4, 1, -2.2871170735257396),
  list("e", 5, 0, -2.5711807848254171),
  list("e", 5, 1, -1.8719201227625959),
  list("e", 6, 0, -4.1844114728234025),
  list("e", 6, 1, -4.060498608048988),
  list("e", 7, 0, -3.256792398702173),
  list("e", 7, 1, -1.4700743481564289),
  list("e", 8, 0, -6.2082405307719455),
  list("e", 8, 1, -6.2082405307719455),
  list("e", 9, 0, -39.266758560624609),
  list("e", 9, 1, -39.176939390422262)
  )
  for (r in recorded) {
    tr <- trees[[r[[1]]]]
    got <- inf_eval(pars[[r[[2]]]], tr$times, tr$ttypes, c(r[[3]], 0L, tr$root))
    expect_lte(abs(got - r[[4]]), 16 * .Machine$double.eps * abs(r[[4]]))
  }
})

test_that("rates from 1e-3 to 1e3 and ages up to 100 give the model's finite value", {
  rates <- list(c(1e3, 1, 1, 0), c(1e3, 10, 0.1, 0.5), c(100, 0, 1, 0), c(1, 0.5, 0.2, 0),
                c(1e-3, 2e-3, 5e-4, 0.1), c(5, 5, 0.01, 0), c(0.3, 1e3, 1e3, 1),
                c(2, 1e-3, 1e-3, 1))
  heights <- c(0.01, 1, 100)
  for (p in rates) {
    # one integration per rate set, for every age of every tree
    shape <- c(tip = 0.3, tip2 = 0.6, br = 0.45, br2 = 0.8, origin = 1)
    sol <- bdss_ode_log(p[1], p[2], p[3], p[4], c(0, outer(shape, heights)))
    lg <- function(a) sol$log_g[match(a, sol$ages)]
    for (H in heights) {
      tips <- c(0, 0.3, 0.6) * H; br <- c(0.45, 0.8) * H; origin <- H
      for (surv in c(FALSE, TRUE)) {
        ref <- sum(log(p[3]) - lg(tips)) + sum(log(2 * p[1]) + lg(br)) + lg(origin) -
          if (surv) log1p(-sol$p0[match(origin, sol$ages)]) else 0
        got <- inf_eval(p, c(tips[1], tips[2], br[1], tips[3], br[2], origin),
                        c(0L, 0L, 1L, 0L, 1L, 1L), c(as.integer(surv), 0L, 0L))
        expect_true(is.finite(got), info = paste(c(p, H, surv), collapse = " "))
        expect_equal(got, ref, tolerance = 1e-7, info = paste(c(p, H, surv), collapse = " "))
      }
    }
  }
})

test_that("trees where q(t) overflowed are finite: one tip, and tips beside a branching", {
  p <- c(100, 0, 1, 0)
  expect_equal(inf_eval(p, c(0, 7.2), c(0L, 1L), 0L),
               bdss_ode_log_loglik(100, 0, 1, 0, 0, numeric(0), 7.2), tolerance = 1e-9)
  expect_equal(inf_eval(p, c(0, 7.5, 8, 8.5), c(0L, 0L, 1L, 1L), 0L),
               bdss_ode_log_loglik(100, 0, 1, 0, c(0, 7.5), 8, 8.5), tolerance = 1e-9)
})

test_that("the critical case psi = 0, beta = mu is the limit of its neighbours", {
  # Critical birth-death with sampling rho at the present: the density of a
  # lineage from age t is 1 / (1 + beta rho t)^2 and it is sampled with
  # probability rho / (1 + beta rho t).
  tr <- list(times = c(0.5, 1, 1.5, 2), ttypes = c(1L, 1L, 1L, 1L))
  b <- 1.3; rho <- 0.5
  for (surv in c(FALSE, TRUE)) {
    fl <- c(as.integer(surv), 0L, 0L)
    crit <- inf_eval(c(b, b, 0, rho), tr$times, tr$ttypes, fl)
    closed <- 3 * log(2 * b) - 2 * sum(log1p(b * rho * tr$times)) + 4 * log(rho) -
      if (surv) log(rho / (1 + b * rho * 2)) else 0
    expect_equal(crit, closed, tolerance = 1e-14)
    for (eps in c(1e-9, 1e-6)) {
      near <- sapply(c(-1, 1), function(s) inf_eval(c(b * (1 + s * eps), b, 0, rho), tr$times,
                                                    tr$ttypes, fl))
      expect_equal(crit, mean(near), tolerance = 10 * eps)
    }
  }
})

test_that("tiny trees and tiny rates: survival from a root at 1e-16, beta = 1e-310", {
  # A lineage alive at a tiny age t is sampled with probability psi t + O(t^2)
  # when rho = 0.
  p <- c(1.5, 0.3, 0.4, 0)
  cond <- inf_eval(p, c(0, 1e-16), c(0L, 1L), 1L) - inf_eval(p, c(0, 1e-16), c(0L, 1L), 0L)
  expect_equal(cond, -log(0.4 * 1e-16), tolerance = 1e-12)
  # beta enters the branching factors as log(2 beta) and elsewhere only
  # through terms that vanish with it.
  times <- c(0.2, 0.7, 1.1, 1.6); ttypes <- c(0L, 0L, 1L, 1L)
  for (s in 0:1) {
    tiny <- inf_eval(c(1e-310, 0.3, 0.4, 0.5), times, ttypes, s)
    small <- inf_eval(c(1e-300, 0.3, 0.4, 0.5), times, ttypes, s)
    expect_true(is.finite(tiny))
    expect_equal(tiny, small + log(1e-10), tolerance = 1e-12)
  }
  # Conditioning on a survival probability of 0 (a root at the present and
  # no sampling there) is answered with -Inf, not with a NaN.
  expect_identical(inf_eval(c(1.5, 0.3, 0.4, 0), c(0, 0), c(0L, 1L), 1L), -Inf)
})

test_that("survival from a long root edge without serial sampling stays finite", {
  # psi = 0: a lineage alive at age t leaves a sample at the present with
  # probability rho (l - m) / (rho l + (l (1 - rho) - m) e^{-(l - m) t})
  # (Kendall 1948); here a subcritical process, where that is e^{-1925}.
  l <- 0.24066577940460795; m <- 50.014099236278234; t <- 38.672703237718494
  for (rho in c(1, 0.3)) {
    d <- m - l
    log_s <- log(rho * d) - d * t - log(m - l * (1 - rho) - rho * l * exp(-d * t))
    cond <- inf_eval(c(l, m, 0, rho), t, 1L, c(1L, 0L, -1L)) -
      inf_eval(c(l, m, 0, rho), t, 1L, c(0L, 0L, -1L))
    expect_equal(cond, -log_s, tolerance = 1e-13)
  }
})

test_that("positive rates up to the largest double give a finite value or -Inf, never NaN", {
  stem <- list(times = c(0, 0.4, 0.9, 1.3, 2, 2.5), ttypes = c(0L, 0L, 0L, 1L, 1L, 1L))
  crown <- list(times = c(0.3, 0.5, 0.8, 1.2, 1.5, 1.5), ttypes = c(0L, 0L, 1L, 0L, 1L, 1L))
  r <- c(1e-300, 0.5, 1e200, 1e300, .Machine$double.xmax)
  g <- expand.grid(beta = r, mu = c(0, r), psi = c(0, r), rho = c(0, 0.5, 1))
  for (tr in list(stem, crown)) for (surv in c(FALSE, TRUE)) {
    v <- mapply(function(b, m, p, rho) suppressWarnings(c(
      loglik_bds(tr, b, m, p, rho, survival = surv),
      loglik_bds(tr, c(b, b / 3), m, c(p, p / 2), rho, shifts = 0.45, survival = surv),
      loglik_bds(tr, b, m, p, rho, shifts = 0.45, shift_rho = 0.3, survival = surv))),
      g$beta, g$mu, g$psi, g$rho)
    bad <- which(is.na(v) | v == Inf, arr.ind = TRUE)
    expect_equal(nrow(bad), 0L, info = if (nrow(bad)) paste(g[bad[1, 2], ], collapse = " "))
  }
})

test_that("huge rates: the value of small ones with the ages shrunk, and of the equations", {
  # Rates times s and ages over s leave c1 t and c2 alone: the value moves
  # by log s for each factor psi or 2 beta, less one for the leading
  # 1 / (2 beta) and one more for a crown tree's root split.
  trees <- list(stem = data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5), ttypes = c(0, 0, 0, 1, 1, 1)),
                crown = data.frame(times = c(0.3, 0.5, 0.8, 1.2, 1.5, 1.5), ttypes = c(0, 0, 1, 0, 1, 1)))
  pars <- list(c(1.5, 0.3, 0.4, 0.5), c(0.8, 1.2, 0.2, 0), c(2, 0.1, 3, 1))
  for (nm in names(trees)) for (p in pars) for (s in c(1e200, 1e300, 1e-200)) for (surv in c(FALSE, TRUE)) {
    tr <- trees[[nm]]
    small <- tr
    small$times <- tr$times / s
    shift <- list(beta = c(p[1], 2 * p[1]), psi = c(p[3], p[3] / 2), shift_rho = 0.3)
    base <- c(loglik_bds(tr, p[1], p[2], p[3], p[4], survival = surv),
              loglik_bds(tr, shift$beta, p[2], shift$psi, p[4], shifts = 0.6,
                         shift_rho = 0.3, survival = surv))
    big <- c(loglik_bds(small, s * p[1], s * p[2], s * p[3], p[4], survival = surv),
             loglik_bds(small, s * shift$beta, s * p[2], s * shift$psi, p[4], shifts = 0.6 / s,
                        shift_rho = 0.3, survival = surv))
    k <- nrow(tr) - 1 - (nm == "crown")
    expect_equal(big, base + k * log(s), tolerance = 1e-13,
                 info = sprintf("%s, rates %s, s %g, survival %s", nm, paste(p, collapse = " "), s, surv))
  }
  # At ages of order 1 the backward equations in log space, where their
  # steady state can be reached from rho > 0.
  tips <- c(0, 0.4, 0.9); br <- c(1.3, 2); origin <- 2.5
  stem <- trees$stem
  for (p in list(c(1e200, 0.5, 0.5, 0.5), c(1, 0.5, 1e300, 0.3), c(10, 1e100, 1e-300, 0.3))) {
    for (surv in c(FALSE, TRUE)) {
      expect_equal(loglik_bds(stem, p[1], p[2], p[3], p[4], survival = surv),
                   bdss_ode_log_loglik(p[1], p[2], p[3], p[4], tips, br, origin, survival = surv),
                   tolerance = 1e-12, info = paste(c(p, surv), collapse = " "))
    }
  }
})

test_that("psi far below beta: the growing term of q takes over once c1 t passes log(am / ap)", {
  # beta / psi = 1e310: the ratio of the two coefficients of q is beyond the
  # double range, and at t >= 0.4 (c1 t = 4e9) q is its growing term,
  # log q(t) = c1 t + 2 log(ap / (2 c1)), ap = 4 beta psi / (c1 + net).
  beta <- 1e10; mu <- 1e-20; psi <- 1e-300
  net <- beta - mu - psi
  c1 <- net  # 4 beta psi is far below the rounding of net^2
  log_a <- log(4 * (beta / (c1 + net)) * psi) - log(2 * c1)
  log_q <- function(t) ifelse(t == 0, 0, c1 * t + 2 * log_a)
  tips <- c(0, 0.4, 0.9); other <- c(1.3, 2, 2.5)
  want <- -log(2 * beta) + sum(log(psi) + log_q(tips)) + sum(log(2 * beta) - log_q(other))
  tr <- data.frame(times = c(tips, other), ttypes = c(0, 0, 0, 1, 1, 1))
  expect_equal(loglik_bds(tr, beta, mu, psi), want, tolerance = 1e-15)
  expect_lt(abs(loglik_bds(tr, beta, mu, psi) - want), 1e-4)
})
