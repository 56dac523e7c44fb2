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
  expect_warning(anova(fit_bds(tr, fixed = list(beta = 2, rho = 0)), small), "does not look nested")
  expect_error(anova(small, fit_bds(fit_tree(3))), "same trees")
  up <- update(big, fixed = list(mu = 0.5, rho = 0))
  expect_equal(coef(up), coef(small))
  expect_equal(names(vcov(big)[, 1]), c("beta", "mu", "psi"))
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
})
