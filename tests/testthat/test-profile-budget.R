# An objective that takes 20 ms per evaluation and counts its calls, and a
# fit whose relative cost of an evaluation is N.
slow_objective <- function() {
  calls <- new.env()
  calls$n <- 0
  list(obj = list(eta = function(e) {
    calls$n <- calls$n + 1
    Sys.sleep(0.02)
    0
  }), calls = calls)
}

test_that("an evaluation whose predicted cost exceeds the budget is not started", {
  s <- slow_objective()
  tab <- data.frame(name = "N", base = "N", free = TRUE, transform = "log", value = 10)
  fit <- list(table = tab, model = list(cost = function(v) v[[1]]))
  b <- dravolin:::budget_objective(s$obj, fit, seconds = 0.5)
  expect_identical(b$obj$eta(log(10)), 0)
  expect_identical(b$obj$eta(log(20)), 0)
  # 100 times the cost of the first: about 2 s predicted, past the budget.
  expect_identical(b$obj$eta(log(1000)), -Inf)
  expect_identical(s$calls$n, 2)
  expect_true(b$state$hit)
  # Once spent, nothing more runs.
  expect_identical(b$obj$eta(log(10)), -Inf)
  expect_identical(s$calls$n, 2)
})

test_that("profile intervals whose walk ends before the cut are open, naming why", {
  # A budget spent at the first evaluation: every side that needs a walk is
  # open for the budget; N above is open for the unbounded limit.
  tr <- fit_tree(4, 25)
  fit <- fit_finite(tr, fixed = list(mu = 0.5))
  ci <- confint(fit, budget = 1e-9, progress = FALSE)
  open <- attr(ci, "open")
  expect_setequal(paste(open$parameter, open$side, open$reason),
                  c("N lower budget", "N upper limit", "beta lower budget", "beta upper budget",
                    "psi lower budget", "psi upper budget"))
  expect_identical(unname(ci[, 1]), c(dravolin:::trees_info(list(tr), 0L)$lineages, 0, 0))
  expect_identical(unname(ci[, 2]), rep(Inf, 3))
  s <- summary(fit, budget = 1e-9, progress = FALSE)
  out <- capture.output(print(s))
  expect_true(any(grepl("the profile interval of beta is open below: the evaluation budget", out)))
  expect_true(any(grepl("the profile interval of N is open above: the unbounded-population limit", out)))
  expect_error(confint(fit, budget = 0), "'budget' must be a number > 0")
  # Along a ridge of the closed form the walk ends at the profile range.
  ridge <- fit_bds(fit_tree(2), survival = TRUE)
  ci <- confint(ridge, "beta", progress = FALSE)
  expect_identical(ci[1, 2], Inf)
  expect_identical(attr(ci, "open")$reason[attr(ci, "open")$side == "upper"], "range")
})

test_that("Ctrl-C stops summary() of a fit whose profiles run without a budget", {
  skip_on_cran()
  skip_on_os("windows")
  # The all-free fit of a 60-tip tree: without a budget its profiles walk
  # for minutes towards large N and rates.
  setup <- quote({
    set.seed(1)
    sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 200, max_samples = 60,
                             min_samples = 60)
    fit <- fit_finite(as_dravolin_tree(sim), starts = 3)
  })
  r <- sigint_child(quote(summary(fit, budget = Inf, progress = FALSE)),
                    after = quote(fit$loglik), setup = setup, delay = 1, limit = 60)
  expect_identical(r$outcome, "interrupted")
  expect_lt(r$latency, 0.5)
  expect_true(is.finite(r$after))
})
