test_that("the pure-birth estimate, its standard error and interval match ape::yule and the exact profile", {
  skip_if_not_installed("ape")
  phy <- yule_phylo(11)
  phy$root.edge <- 0.4
  tr <- as_dravolin_tree(phy, rho_sampled = TRUE)
  fit <- fit_bds(tr, fixed = list(mu = 0, psi = 0, rho = 1))
  y <- ape::yule(phy, use.root.edge = TRUE)
  expect_equal(coef(fit)[["beta"]], y$lambda, tolerance = 1e-6)
  expect_equal(sqrt(vcov(fit)[1, 1]), y$se, tolerance = 1e-4)
  # The exact profile of a Yule tree with a stem: m log(lambda) - lambda X,
  # m the branchings and X the branch lengths with the stem.
  m <- phy$Nnode
  X <- sum(phy$edge.length) + phy$root.edge
  ll <- function(l) m * log(l) - l * X
  cut <- ll(m / X) - qchisq(0.95, 1) / 2
  exact <- c(uniroot(function(l) ll(l) - cut, c(1e-3, m / X), tol = 1e-12)$root,
             uniroot(function(l) ll(l) - cut, c(m / X, 10 * m / X), tol = 1e-12)$root)
  expect_equal(unname(confint(fit)[1, ]), exact, tolerance = 1e-6)
  # Wald intervals are taken on the log scale.
  z <- qnorm(0.975)
  expect_equal(unname(confint(fit, method = "wald")[1, ]),
               y$lambda * exp(c(-z, z) / sqrt(m)), tolerance = 1e-4)
})

test_that("on a crown tree the estimates match ape::yule and ape::birthdeath", {
  skip_if_not_installed("ape")
  # Pure birth, conditioned on the root split: ape::yule to 1e-6, and the
  # interval of its exact profile (n - 2) log(lambda) - lambda X.
  phy <- yule_phylo(12)
  fit <- fit_bds(phy, fixed = list(mu = 0, psi = 0, rho = 1))
  y <- ape::yule(phy)
  expect_equal(coef(fit)[["beta"]], y$lambda, tolerance = 1e-6)
  m <- phy$Nnode - 1
  X <- sum(phy$edge.length)
  ll <- function(l) m * log(l) - l * X
  cut <- ll(m / X) - qchisq(0.95, 1) / 2
  exact <- c(uniroot(function(l) ll(l) - cut, c(1e-3, m / X), tol = 1e-12)$root,
             uniroot(function(l) ll(l) - cut, c(m / X, 10 * m / X), tol = 1e-12)$root)
  expect_equal(unname(confint(fit)[1, ]), exact, tolerance = 1e-6)
  # Birth and death on a complete tree, both root lineages conditioned on
  # survival as ape::birthdeath does.
  set.seed(11)
  phy <- ape::drop.fossil(ape::rbdtree(1, 0.4, Tmax = 5))
  phy$root.edge <- NULL
  fit <- fit_bds(phy, fixed = list(psi = 0, rho = 1), survival = TRUE)
  bd <- ape::birthdeath(phy)
  cf <- coef(fit)
  expect_equal(cf[["beta"]] - cf[["mu"]], bd$para[["b-d"]], tolerance = 1e-4)
  expect_equal(cf[["mu"]] / cf[["beta"]], bd$para[["d/b"]], tolerance = 1e-4)
})

test_that("rates of the closed form vary between rate periods", {
  tr <- fit_tree(2)
  fit <- fit_bds(tr, fixed = list(mu = 0.5), shifts = 1)
  expect_named(coef(fit), c("beta1", "beta2", "psi"))
  cf <- coef(fit)
  expect_equal(fit$loglik, loglik_bds(tr, beta = cf[1:2], mu = 0.5, psi = cf[[3]], shifts = 1))
  one <- fit_bds(tr, fixed = list(mu = 0.5))
  expect_gte(fit$loglik, one$loglik - 1e-8)
  expect_equal(anova(one, fit)[["Df diff"]][2], 1)
})

test_that("several starts reach the same optimum on a table of trees", {
  cases <- list(list(seed = 1, fixed = list(rho = 0)),
                list(seed = 2, fixed = list(mu = 0.5, rho = 0)),
                list(seed = 3, fixed = list(psi = 0.5)))
  for (cs in cases) {
    tr <- fit_tree(cs$seed)
    fit <- fit_bds(tr, fixed = cs$fixed, starts = 4)
    st <- fit$starts
    expect_equal(nrow(st), 4)
    expect_identical(fit$convergence, 0L)
    expect_equal(st$loglik, rep(fit$loglik, 4), tolerance = 1e-8)
    for (nm in names(coef(fit))) {
      expect_equal(st[[nm]], rep(coef(fit)[[nm]], 4), tolerance = 1e-4, info = nm)
    }
    # Fixed parameters stay where they were put.
    expect_identical(coef(fit, complete = TRUE)[names(cs$fixed)], unlist(cs$fixed))
    expect_identical(fit$fixed[names(cs$fixed)], unlist(cs$fixed))
  }
  # Starts given as a table join the first.
  fit <- fit_bds(fit_tree(1), fixed = list(mu = 0.5), starts = data.frame(beta = c(1, 5)))
  expect_equal(fit$starts$start_beta[2:3], c(1, 5))
  expect_equal(fit$starts$loglik, rep(fit$loglik, 3), tolerance = 1e-8)
})

test_that("trees that share the parameters add their log-likelihoods", {
  t1 <- fit_tree(1, 20)
  t2 <- fit_tree(2, 20)
  p <- list(beta = 2, mu = 0.5, psi = 0.5, rho = 0)
  both <- loglik_bds(t1, 2, 0.5, 0.5) + loglik_bds(t2, 2, 0.5, 0.5)
  expect_equal(logLik(fit_bds(list(t1, t2), fixed = p))[[1]], both, tolerance = 1e-12)
  fit <- fit_bds(list(t1, t2), fixed = list(mu = 0.5, rho = 0))
  cf <- coef(fit)
  expect_equal(fit$loglik, loglik_bds(t1, cf[["beta"]], 0.5, cf[["psi"]]) +
                 loglik_bds(t2, cf[["beta"]], 0.5, cf[["psi"]]), tolerance = 1e-12)
  expect_equal(nobs(fit), 40)
  skip_if_not_installed("ape")
  phys <- lapply(c(4, 5), yule_phylo, n = 15)
  mp <- structure(phys, class = "multiPhylo")
  fixed <- list(mu = 0, psi = 0, rho = 1)
  trs <- lapply(phys, as_dravolin_tree, rho_sampled = TRUE)
  a <- fit_bds(trs, fixed = fixed)
  expect_equal(fit_bds(mp, fixed = fixed)$loglik, a$loglik)
  # One shared pure-birth rate pools the crown trees' branchings and lengths.
  m <- vapply(phys, function(p) p$Nnode - 1, 0)
  X <- vapply(phys, function(p) sum(p$edge.length), 0)
  expect_equal(coef(a)[["beta"]], sum(m) / sum(X), tolerance = 1e-6)
  expect_error(fit_bds(list(t1, "x")), "tree 2 of 'tree'")
})

test_that("AIC, BIC, anova and update follow R's conventions", {
  tr <- fit_tree(2)
  big <- fit_bds(tr)
  small <- fit_bds(tr, fixed = list(mu = 0.5, rho = 0))
  expect_equal(AIC(big), -2 * big$loglik + 2 * 3)
  expect_equal(BIC(small), -2 * small$loglik + log(40) * 2)
  expect_identical(attr(logLik(big), "df"), 3L)
  a <- anova(small, big)
  expect_s3_class(a, "anova")
  expect_equal(a[["LR stat"]][2], 2 * (big$loglik - small$loglik))
  expect_equal(a[["Pr(>Chisq)"]][2], pchisq(2 * (big$loglik - small$loglik), 1, lower.tail = FALSE))
  expect_identical(anova(big, small), a)
  other <- anova(fit_bds(tr, fixed = list(beta = 2, rho = 0)), small)
  expect_identical(other[["Pr(>Chisq)"]][2], NA_real_)
  expect_output(print(other), "fit 1 is not nested in fit 2 \\(it does not hold mu where the other does\\): no test")
  expect_error(anova(small, fit_bds(fit_tree(3))), "same trees")
  up <- update(big, fixed = list(mu = 0.5, rho = 0))
  expect_equal(coef(up), coef(small))
  expect_equal(names(vcov(big)[, 1]), c("beta", "mu", "psi"))
})

test_that("anova tests a pair only when the smaller fit's parameters are a subset of the larger's", {
  tr <- fit_tree(2)
  m <- function(...) fit_bds(tr, ...)
  mu <- list(mu = 0.5)
  # small, big, nested
  cases <- list(
    list(m(fixed = mu), m(fixed = mu, shifts = 1), TRUE),
    list(m(fixed = mu, shifts = 1), m(fixed = mu, shifts = c(1, 2)), TRUE),
    list(m(fixed = mu, shifts = 1, vary = character(0)), m(), TRUE),
    list(m(fixed = mu, shifts = 1), m(shifts = 2), FALSE),
    list(m(fixed = mu, shifts = 1.5), m(fixed = mu, shifts = c(1, 2)), FALSE),
    list(m(fixed = mu, shifts = 1, vary = "psi"), m(shifts = 1), FALSE),
    list(m(fixed = list(mu = 0.5, psi = 0.5)), m(fixed = list(mu = 1)), FALSE),
    list(m(fixed = list(mu = 0.5, psi = 0.5)), m(fixed = mu, survival = TRUE), FALSE),
    list(m(fixed = mu), fit_finite(tr, fixed = mu), FALSE))
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    a <- anova(cs[[1]], cs[[2]])
    lr <- 2 * (cs[[2]]$loglik - cs[[1]]$loglik)
    ddf <- cs[[2]]$df - cs[[1]]$df
    want <- if (cs[[3]] && ddf > 0) pchisq(lr, ddf, lower.tail = FALSE) else NA_real_
    expect_equal(a[["Pr(>Chisq)"]][2], want, info = i)
    expect_identical(any(grepl("not nested", attr(a, "heading"))), !cs[[3]], info = i)
  }
})

test_that("a rate whose estimate is 0 sits on the bound with a one-sided interval", {
  # This tree's likelihood keeps rising as mu goes to 0.
  tr <- fit_tree(1, 100)
  fit <- fit_bds(tr)
  expect_identical(coef(fit)[["mu"]], 0)
  expect_true(is.na(sqrt(vcov(fit)["mu", "mu"])))
  expect_true(is.finite(vcov(fit)["beta", "beta"]))
  expect_equal(fit$loglik, loglik_bds(tr, coef(fit)[["beta"]], 0, coef(fit)[["psi"]]))
  ci <- confint(fit, "mu")
  expect_identical(ci[1, 1], 0)
  expect_gt(ci[1, 2], 0.1)
  expect_output(print(fit), "mu is estimated at 0, the end of its range")
})

test_that("intervals next to an estimate on a bound match a brute-force profile", {
  skip_if_not_installed("ape")
  # The profile by a plain maximisation over the other rates at each value,
  # mu on its natural scale from 0.
  brute_ci <- function(tr, fit, fixed) {
    free <- names(coef(fit))
    cut <- fit$loglik - qchisq(0.95, 1) / 2
    prof <- function(nm, v) {
      oth <- setdiff(free, nm)
      g <- function(q) do.call(loglik_bds, c(list(tr), as.list(c(setNames(v, nm), setNames(q, oth))), fixed))
      if (length(oth) == 1L) {
        return(max(optimize(g, c(1e-9, 30), maximum = TRUE, tol = 1e-12)$objective,
                   if (oth == "mu") g(0) else -Inf))
      }
      st <- pmax(coef(fit)[oth], 1e-3)
      optim(st, g, method = "L-BFGS-B", lower = 1e-10, upper = 50,
            control = list(fnscale = -1, factr = 1e2))$value
    }
    t(vapply(free, function(nm) {
      est <- coef(fit)[[nm]]
      lo <- if (est == 0) 0 else uniroot(function(v) prof(nm, v) - cut, c(est / 100, est), tol = 1e-10)$root
      c(lo, uniroot(function(v) prof(nm, v) - cut, c(max(est, 1e-9), 50), tol = 1e-10)$root)
    }, numeric(2)))
  }
  set.seed(7)
  pure <- as_dravolin_tree(ape::rphylo(40, 1, 0, fossils = FALSE), rho_sampled = TRUE)
  cases <- list(list(tree = pure, fixed = list(psi = 0, rho = 1), start = NULL),
                list(tree = pure, fixed = list(psi = 0, rho = 1), start = list(mu = 1e-4)),
                list(tree = fit_tree(1, 100), fixed = list(rho = 0), start = list(mu = 1e-3)))
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    fit <- fit_bds(cs$tree, fixed = cs$fixed, start = cs$start)
    expect_identical(coef(fit)[["mu"]], 0, info = i)
    expect_equal(unname(confint(fit)), unname(brute_ci(cs$tree, fit, cs$fixed)),
                 tolerance = 1e-5, info = i)
  }
})

test_that("parameters that only combinations of are identifiable are reported as such", {
  # With survival conditioning and no sampling at the present only
  # beta - mu - psi and beta psi count.
  tr <- fit_tree(2)
  fit <- fit_bds(tr, survival = TRUE)
  expect_true(all(is.na(vcov(fit))))
  cf <- coef(fit)
  expect_equal(fit$combinations, c("beta - mu - psi" = cf[["beta"]] - cf[["mu"]] - cf[["psi"]],
                                   "beta * psi" = cf[["beta"]] * cf[["psi"]]))
  out <- capture.output(print(summary(fit, method = "wald")))
  expect_true(any(grepl("only beta - mu - psi and beta \\* psi are identifiable", out)))
  expect_true(any(grepl("Identifiable combinations", out)))
  # The profile of beta is flat near the estimate: the ridge.
  pr <- profile(fit, "beta", steps = 3)
  near <- pr$beta$value >= cf[["beta"]] & pr$beta$value < 3 * cf[["beta"]]
  expect_gt(sum(near), 2)
  expect_lt(max(fit$loglik - pr$beta$loglik[near]), 1e-4)
})

test_that("confint and profile take parameters by name, position or logical vector, as for lm", {
  fit <- fit_bds(fit_tree(1, 20), fixed = list(mu = 0.5))
  ref <- confint(fit, "psi", method = "wald")
  for (parm in list(2, 2L, -1, c(FALSE, TRUE))) {
    expect_identical(confint(fit, parm, method = "wald"), ref, info = deparse(parm))
  }
  expect_identical(confint(fit, parm = 2), confint(fit, "psi"))
  expect_named(profile(fit, 2, steps = 2), "psi")
  for (bad in list(3, 1.5, 0, c(1, -2), "mu", NA, TRUE)) {
    expect_error(confint(fit, bad), "'parm' must be names of free parameters of the fit \\(beta, psi\\), or their positions",
                 info = deparse(bad))
  }
})

test_that("arguments that take one of a few choices name the argument, and take abbreviations", {
  tr <- fit_tree(1, 20)
  fit <- fit_bds(tr, fixed = list(mu = 0.5))
  cases <- list(
    list(quote(fit_bds(tr, method = "bfgs")), "'method' must be \"nlminb\" or \"Nelder-Mead\" \\(got \"bfgs\"\\)"),
    list(quote(fit_finite(tr, method = 1)), "'method' must be \"window\" or \"full\" \\(the walk of loglik_finite\\), or the name of an optimiser \\(\"nlminb\" or \"Nelder-Mead\"; better given as 'optimizer'\\) \\(got 1\\)"),
    list(quote(confint(fit, method = "exact")), "'method' must be \"profile\" or \"wald\""),
    list(quote(summary(fit, method = c("wald", "profile", "x"))), "'method' must be \"profile\" or \"wald\""),
    list(quote(vcov(fit, scale = "log")), "'scale' must be \"natural\" or \"transformed\""),
    list(quote(loglik_finite(tr, N = 30, beta = 2, mu = 0.5, psi = 0.5, method = NA)),
         "'method' must be \"window\" or \"full\""))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]])
  expect_identical(confint(fit, method = "w"), confint(fit, method = "wald"))
  expect_identical(vcov(fit, scale = "trans"), fit$vcov_eta)
})

test_that("the fitters' arguments are checked with the argument named", {
  tr <- fit_tree(1, 20)
  expect_error(fit_bds(tr, fixed = list(gamma = 1)), "'fixed' must be named after parameters of the model")
  expect_error(fit_bds(tr, start = list(beta = 2), fixed = list(beta = 1)), "'beta' must be given either in 'start' or in 'fixed'")
  expect_error(fit_bds(tr, start = list(mu = 0)), "'start\\$mu' must be a number > 0.*put it in 'fixed'")
  expect_error(fit_bds(tr, fixed = list(rho = 2)), "'fixed\\$rho' must be a number >= 0 and <= 1")
  expect_error(suppressWarnings(fit_bds(tr, fixed = list(psi = 0))),
               "log-likelihood is -Inf at the start values")
  expect_error(fit_bds(tr, starts = 0), "'starts' must be")
  expect_error(fit_bds(tr, beta = 2), "'beta' must be given through 'start' or 'fixed'")
  expect_error(fit_bds(tr, fixed = list(beta = 2, mu = 0.1, psi = 0.5, rho = 0), bogus = 1),
               "unknown argument 'bogus': further arguments must be named arguments of loglik_bds")
  expect_error(fit_bds(tr, shifts = c(1, 0.5)), "'shifts' must be strictly increasing")
  # One tip cannot separate the rates; two one-tip trees together are two tips.
  one <- dravolin_tree(c(0.5, 1), c(0, 1))
  expect_error(fit_bds(one), "'tree' must be a tree with at least 2 tips for a fit \\(got 1 tip\\)")
  expect_error(fit_finite(dravolin_tree(0.5, 0), root_lineages = 1), "at least 2 tips.*got 1 tip\\)")
  expect_output(print(fit_bds(list(one, one), fixed = list(mu = 0.5))), "2 trees with 2 tips in all")
})
