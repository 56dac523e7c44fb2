# The posterior of the number infected at given ages against the dense
# reference of helper-prevalence-reference.R (dense exponentials from the
# model's definition, entries exact to about 1e-12 at these sizes), and
# against the likelihood at the root.

# The posterior matrix of prevalence() beside the reference's, for a tree
# given as times and codes with the rates as a matrix of periods.
prev_pair <- function(tr, pars, ages, present = 0L, prior = NULL, infected = 1L, ...) {
  pars <- rbind(pars)
  P <- nrow(pars)
  periods <- data.frame(start = c(0, if (P > 1) pars[-1, 6]), N = pars[, 1], beta = pars[, 2],
                        mu = pars[, 3], psi = pars[, 4])
  x <- prevalence(dravolin_tree(tr$times, tr$ttypes), ages, periods = periods,
                  rho = pars[1, 5], prior = prior, infected = infected, distribution = TRUE, ...)
  # The reference takes the rate shifts among the events, as the walk does.
  times <- c(tr$times, periods$start[-1]); codes <- c(tr$ttypes, rep(3L, P - 1L))
  o <- order(times, rep(0:1, c(length(tr$times), P - 1L)))
  K <- floor(pars[P, 1])
  pri <- if (is.null(prior)) replace(numeric(K + 1), infected + 1, 1) else prior / sum(prior)
  list(x = x, native = unname(attr(x, "distribution")),
       ref = prev_reference(pars[, 1:5, drop = FALSE], times[o], codes[o], present, pri, ages))
}

test_that("every entry of the posterior agrees with the dense reference", {
  set.seed(11)
  serial <- fin_random_tree(7, 0)
  extant <- fin_random_tree(4, 3)
  crown <- fin_random_tree(6, 0, root_equal = TRUE)
  kept <- serial
  kept$ttypes[c(2, 5)] <- c(2L, 4L)  # a sample that stays infected, a lineage entering
  kept$ttypes <- replace(kept$ttypes, kept$ttypes == 1L & seq_along(kept$ttypes) < 9, 1L)
  # The tree of the walk's known loss of digits at N = 34 (many infected
  # against few hosts, beta = 19): exact here.
  t20 <- list(times = c(0, .08, .18, .18, .29, .43, 1.06, 1.18, 1.22, 1.33, 1.33, 1.71, 1.87, 1.88,
                        1.93, 1.97, 2.12, 2.45, 2.66, 4.66),
              ttypes = c(0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1))
  cases <- list(
    serial = list(serial, c(12, 3, 0.4, 0.6, 0)),
    extant_rho = list(extant, c(15, 2.5, 0.5, 0.3, 0.4), present = 3L),
    crown = list(crown, c(10.5, 4, 0.3, 0.8, 0)),
    shifts = list(serial, rbind(c(14, 3, 0.4, 0.6, 0, 0), c(9, 1.5, 0.2, 0.9, 0, 0.7),
                                c(11, 2, 0.5, 0.5, 0, 1.4))),
    high_prevalence = list(t20, c(34, 19, 0.0047, 0.043, 0.96)))
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    tr <- cs[[1]]
    root <- max(tr$times)
    ages <- sort(unique(c(0, tr$times[c(2, 4)], root * c(0.13, 0.5, 0.77), root)))
    pair <- prev_pair(tr, cs[[2]], rev(ages), present = if (is.null(cs$present)) 0L else cs$present)
    expect_equal(dim(pair$native), dim(pair$ref), label = nm)
    expect_lt(max(abs(pair$native - pair$ref)), 1e-10, label = nm)
    expect_equal(rowSums(pair$native), rep(1, length(ages)), tolerance = 1e-13, label = nm)
  }
  # A prior spread over the counts at the root.
  pair <- prev_pair(serial, c(12, 3, 0.4, 0.6, 0), c(0, 1, max(serial$times)),
                    prior = c(0, 1:12) / 10)
  expect_lt(max(abs(pair$native - pair$ref)), 1e-10)
})

test_that("the posterior at the root is the likelihood times the prior", {
  set.seed(5)
  tr <- fin_random_tree(9, 2)
  tree <- dravolin_tree(tr$times, tr$ttypes)
  prior <- dpois(0:40, 6)
  x <- prevalence(tree, max(tr$times), N = 40, beta = 2, mu = 0.3, psi = 0.7, rho = 0.5,
                  prior = prior, distribution = TRUE)
  ll <- loglik_finite(tree, N = 40, beta = 2, mu = 0.3, psi = 0.7, rho = 0.5)
  w <- exp(ll - max(ll)) * prior
  expect_equal(unname(attr(x, "distribution")[1, ]), unname(w / sum(w)), tolerance = 1e-10)
  # With all the weight on one count the root has that count.
  y <- prevalence(tree, max(tr$times), N = 40, beta = 2, mu = 0.3, psi = 0.7, rho = 0.5,
                  infected = 3)
  expect_equal(unlist(y[1, c("mean", "median", "lower", "upper")]),
               c(mean = 3, median = 3, lower = 3, upper = 3))
})

test_that("as N grows the posterior approaches the unbounded population's", {
  # The reference with the constant contact rate beta on 0..150 states (the
  # unbounded model, its mass above 150 below 1e-12 here): the total
  # variation distance of the finite model's posterior from it falls
  # about as 1/N.
  set.seed(8)
  tr <- fin_random_tree(8, 0)
  ages <- max(tr$times) * c(0, 0.25, 0.5, 0.75)
  inf <- prev_reference(c(150, 1.5, 0.5, 0.8, 0), tr$times, tr$ttypes, 0L,
                        replace(numeric(151), 2, 1), ages, K = Inf)
  tv <- vapply(c(100, 1000, 10000), function(N) {
    d <- attr(prevalence(dravolin_tree(tr$times, tr$ttypes), ages, N = N, beta = 1.5,
                         mu = 0.5, psi = 0.8, distribution = TRUE), "distribution")
    w <- matrix(0, length(ages), max(ncol(d), ncol(inf)))
    w[, seq_len(ncol(d))] <- d
    w[, seq_len(ncol(inf))] <- w[, seq_len(ncol(inf))] - inf
    max(rowSums(abs(w))) / 2
  }, 0)
  expect_true(all(diff(log10(tv)) < -0.8))
  expect_lt(tv[3], 1e-3)
})

test_that("summaries, the effective reproduction number and the attributes", {
  set.seed(2)
  tr <- fin_random_tree(6, 0)
  tree <- dravolin_tree(tr$times, tr$ttypes)
  x <- prevalence(tree, c(0.5, 0, 1), N = 20, beta = 3, mu = 0.5, psi = 0.5, level = 0.8,
                  distribution = TRUE)
  d <- unname(attr(x, "distribution"))
  expect_equal(x$age, c(0.5, 0, 1))
  expect_equal(x$mean, drop(d %*% 0:20))
  cdf <- t(apply(d, 1, cumsum))
  q <- function(p) apply(cdf, 1, function(c) which(c >= p - 1e-12)[1] - 1)
  expect_equal(x$median, q(0.5))
  expect_equal(cbind(x$lower, x$upper), cbind(q(0.1), q(0.9)))
  expect_equal(attr(x, "level"), 0.8)
  # R0 (1 - I/N), decreasing in I: its band is the image of the count's.
  expect_equal(x$R_lower, 3 * (1 - x$upper / 20))
  expect_equal(x$R, 3 * (1 - x$mean / 20))
  expect_output(print(x), "Number infected at 3 ages")
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  expect_silent(plot(x, truth = data.frame(age = c(1, 0), infected = c(2, 5))))
  expect_silent(plot(x, what = "R"))
  grDevices::dev.off()
  unlink(f)
})

test_that("prevalence() of a fit uses its estimates, and draws average over parameters", {
  set.seed(2024)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 60, max_samples = 25,
                           min_samples = 15)
  fit <- fit_finite(sim, fixed = list(N = 60, mu = 0.5, rho = 0))
  co <- coef(fit)
  ages <- c(0, 1, 2)
  x <- prevalence(fit, ages)
  y <- prevalence(sim, ages, N = 60, beta = co[["beta"]], mu = 0.5, psi = co[["psi"]])
  expect_equal(as.data.frame(x)[, 1:5], as.data.frame(y)[, 1:5])
  d1 <- prevalence(fit, ages, draws = 5, seed = 1)
  d2 <- prevalence(fit, ages, draws = 5, seed = 1)
  expect_identical(d1$mean, d2$mean)
  expect_equal(attr(d1, "draws")$used, 5L)
  expect_output(print(d1), "averaged over 5 parameter draws")
  # Draws from a bootstrap of the fit: its refitted estimates, each once.
  skip_if_not_installed("future.apply")
  set.seed(3)
  b <- bootstrap(fit, R = 3, progress = FALSE)
  n_ok <- sum(stats::complete.cases(b$replicates))
  d3 <- prevalence(fit, ages, draws = n_ok, bootstrap = b)
  expect_match(attr(d3, "draws")$source, "parametric bootstrap")
  means <- vapply(which(stats::complete.cases(b$replicates)), function(i) {
    r <- b$replicates[i, ]
    attr(prevalence(sim, ages, N = 60, beta = r[["beta"]], mu = 0.5, psi = r[["psi"]],
                    distribution = TRUE), "distribution") %*% (0:60)
  }, numeric(length(ages)))
  expect_equal(d3$mean, rowMeans(matrix(means, length(ages))))
  expect_error(prevalence(fit, ages, draws = 2, bootstrap = fit), "'bootstrap'")
  expect_error(prevalence(fit_bds(sim, fixed = list(mu = 0.5)), ages), "'x' must be a fit of the finite")
})

test_that("arguments are checked with errors that name them", {
  tree <- dravolin_tree(c(0, 0.4, 0.7, 1), c(0L, 0L, 1L, 1L))
  expect_error(prevalence(tree, 2, N = 5, beta = 1, mu = 1, psi = 1), "'ages' must be ages from 0")
  expect_error(prevalence(tree, -1, N = 5, beta = 1, mu = 1, psi = 1), "'ages'")
  expect_error(prevalence(tree, 0, N = 5, beta = 1, mu = 1), "argument 'psi' is missing")
  expect_error(prevalence(tree, 0, N = 1, beta = 1, mu = 1, psi = 1), "'N' must be at least")
  expect_error(prevalence(tree, 0, N = 5, beta = 1, mu = 1, psi = 1, infected = 9), "'infected'")
  expect_error(prevalence(tree, 0, N = 5, beta = 1, mu = 1, psi = 1, prior = 1:3), "'prior'")
  expect_error(prevalence(tree, 0, N = 5, beta = 1, mu = 1, psi = 1, level = 1), "'level'")
  expect_error(prevalence(tree, 0, N = 5, beta = 1, mu = 1, psi = 1, foo = 1), "foo")
})

test_that("at high prevalence the normaliser is the exact likelihood at every age", {
  skip_on_cran()  # about 5 s
  # A tree where the double-precision walk loses 5.5 log-units: N = 5000
  # with 1000 samples. The reference, -1940.96117, is that of two
  # extended-range walks written from the model's definition (uniformisation
  # in long double with a stopping rule per entry, and uniformisation in log
  # space; they agree to 10 digits), given to 5 decimals. The normaliser of
  # the posterior, the same at every age, is this likelihood: it is read
  # after the walk from the root has carried f to each age.
  set.seed(1)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.1, N = 5000, max_samples = 1000,
                           min_samples = 1000)
  root <- max(as_dravolin_tree(sim)$times)
  ages <- c(0, 0.3, 0.6, 0.9, 0.99, 1) * root
  x <- prevalence(sim, ages, N = 5000, beta = 2, mu = 0.5, psi = 0.1)
  expect_equal(attr(x, "loglik"), -1940.96117, tolerance = 1e-5 / 1940)
  tr <- as_dravolin_tree(sim)
  lw <- .Call("finitePosterior", cbind(5000, 2, 0.5, 0.1, 0), tr$times, tr$ttypes, 0L,
              replace(numeric(5001), 2, 1), ages, 1L, PACKAGE = "dravolin")
  z <- apply(lw, 1, function(r) max(r) + log(sum(exp(r - max(r)))))
  expect_lt(max(abs(z - (-1940.96117))), 1e-5)
})

test_that("the native routine refuses what it cannot take with NULL", {
  pars <- cbind(10, 2, 0.5, 0.5, 0)
  times <- c(0, 0.5, 1, 1.5)
  codes <- c(0L, 0L, 1L, 1L)
  call <- function(pars = cbind(10, 2, 0.5, 0.5, 0), t = times, c = codes, present = 0L,
                   prior = replace(numeric(11), 2, 1), ages = c(0, 1)) {
    .Call("finitePosterior", pars, t, c, present, prior, ages, 1L, PACKAGE = "dravolin")
  }
  expect_true(is.matrix(call()))
  bad <- list(
    rate_nan = list(pars = cbind(10, NaN, 0.5, 0.5, 0)),
    size_nan = list(pars = cbind(NaN, 2, 0.5, 0.5, 0)),
    rho_above_one = list(pars = cbind(10, 2, 0.5, 0.5, 2)),
    times_unsorted = list(t = c(0, 1, 0.5, 1.5)),
    age_beyond_root = list(ages = c(0, 2)),
    ages_unsorted = list(ages = c(1, 0)),
    age_na = list(ages = NA_real_),
    prior_short = list(prior = c(0, 1)),
    prior_zero = list(prior = numeric(11)),
    prior_negative = list(prior = replace(numeric(11), 2:3, c(2, -1))),
    lineages_beyond_N = list(present = 11L),
    present_negative = list(present = -1L),
    codes_short = list(c = 0L),
    strings = list(t = "a"))
  for (nm in names(bad)) expect_null(do.call(call, bad[[nm]]), label = nm)
})
