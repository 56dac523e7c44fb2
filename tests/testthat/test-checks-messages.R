# Mistakes that used to stop with a message from deep inside R (or pass
# silently) stop with an error that names the argument and says what would
# be accepted.

test_that("each mistake is an error naming its argument", {
  tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5), ttypes = c(0, 0, 0, 1, 1, 1))
  phy <- ape::read.tree(text = "((A:1,B:2):1,C:3);")
  dates <- as.Date("2019-01-01") + c(365, 0, 365)
  set.seed(3)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 100, max_samples = 20)
  all_fixed <- fit_bds(sim, fixed = list(beta = 2, mu = 0.5, psi = 0.5))
  huge <- sim$tree
  huge$times <- huge$times * 1e299
  cases <- list(
    list(quote(loglik_bds(tr, periods = data.frame(start = 0, beta = 1, mu = 0.3, psi = 0.4),
                          shifts = "anything")),
         "give the rate shifts either as 'shifts' or as the 'start' column of 'periods', not both"),
    list(quote(loglik_finite(tr, periods = data.frame(start = 0, N = 9, beta = 1, mu = 0.3, psi = 0.4),
                             shifts = 1)), "not both"),
    list(quote(loglik_bds(tr, 1.5, 0.3, 0.4, root_lineages = .Machine$integer.max)),
         "'root_lineages' must be a whole number between 0 and 1073741824"),
    list(quote(loglik_finite(tr, 10, 1.5, 0.3, 0.4, root_lineages = 2^31)), "'root_lineages' must be"),
    list(quote(fit_bds(tr, root_lineages = 2^40)), "'root_lineages' must be"),
    list(quote(as_dravolin_tree(phy, tip_dates = dates + 3e6)),
         "'tip_dates' must be dates in the years 0 to 9999"),
    list(quote(as_dravolin_tree(phy, tip_dates = dates - 1e6)),
         "'tip_dates' must be dates in the years 0 to 9999"),
    list(quote(as_dravolin_tree(phy, tip_dates = structure(c(Inf, 0, 0), class = "Date"))),
         "'tip_dates' must be finite dates (years 0 to 9999) (got Inf days"),
    list(quote(as_dravolin_tree(phy, tip_dates = dates, present = structure(-Inf, class = "Date"))),
         "'present' must be finite dates"),
    list(quote(profile(all_fixed)), "'fitted' must be a fit with free parameters to profile"),
    list(quote(fit_finite(huge)), "'tree' must be a tree of height between 1e-100 and 1e+100"),
    list(quote(fit_bds(huge)), "'tree' must be a tree of height between"))
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = deparse(cs[[1]])[1])
  }
})

test_that("dates that agree with the branch lengths pass with tol = 0, and a disagreement says by how much", {
  set.seed(2)
  phy <- ape::rtree(5)
  phy$edge.length <- phy$edge.length * 0.1
  depth <- ape::node.depth.edgelength(phy)[1:5]
  # Sums of the lengths, rounded as doubles: equal to the last bits.
  tree <- as_dravolin_tree(phy, tip_dates = 2019.3 + depth, tol = 0)
  expect_equal(sort(tree$times[tree$ttypes == 0]), sort(max(depth) - depth), tolerance = 1e-9)
  late <- 2019.3 + depth + c(1e-3, 0, 0, 0, 0)
  expect_error(as_dravolin_tree(phy, tip_dates = late, tol = 0), "they differ by 0.001", fixed = TRUE)
})
