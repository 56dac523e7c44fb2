# What stops a simulation besides its own limits: the host budget, runs
# that could never end, and arguments that cannot be read.

test_that("simulation arguments of the wrong shape get errors that name them", {
  cases <- list(
    list(args = list(max_samples = list(1)), msg = "'max_samples' must be a number"),
    list(args = list(max_samples = 1:2), msg = "'max_samples' must be a single number"),
    list(args = list(max_samples = NA), msg = "'max_samples' must be free of missing"),
    list(args = list(max_time = NA), msg = "'max_time' must be free of missing"),
    list(args = list(max_hosts = 0), msg = "'max_hosts' must be a whole number between 1"),
    list(args = list(max_hosts = c(1e3, 1e4)), msg = "'max_hosts' must be a single number"),
    list(args = list(max_hosts = "a"), msg = "'max_hosts' must be a number"),
    # Without sampling, a population smaller than max_samples never reaches
    # the end-sampling, and without a clock limit its runs would not end.
    list(args = list(psi = 0, N = 100, max_samples = 200),
         msg = "'max_samples' must be at most N = 100 when 'psi' is 0"))
  base <- list(beta = 2, mu = 0.5, psi = 0.5, N = 50, max_samples = 5)
  for (cs in cases) {
    args <- utils::modifyList(base, cs$args)
    expect_error(suppressWarnings(do.call(simulate_epidemic, args)), cs$msg, fixed = TRUE)
    # the && of a longer vector used to warn before the error
    expect_no_warning(try(do.call(simulate_epidemic, args), silent = TRUE))
  }
  # With a clock limit the same run is fine, and so is max_samples = Inf.
  set.seed(3)
  expect_s3_class(simulate_epidemic(2, 0.5, 0, N = 100, max_samples = 200, max_time = 1,
                                    min_samples = 0), "dravolin_sim")
  expect_s3_class(simulate_epidemic(2, 0.5, 0.5, N = 50, max_samples = Inf, max_time = 1,
                                    min_samples = 0), "dravolin_sim")
})

test_that("the host budget stops a runaway simulation with an error, without retrying", {
  set.seed(1)
  expect_error(simulate_epidemic(beta = 2, mu = 0, psi = 1e-9, max_samples = 200,
                                 max_hosts = 1000),
               "the simulation passed 'max_hosts' = 1000 hosts", fixed = TRUE)
  # Not retried: the stream moved on by one run of 999 transmissions and
  # the draw that would have made host 1000, not by 1000 runs.
  after <- runif(1)
  set.seed(1)
  invisible(runif(3000))
  expect_identical(after, runif(1))
  # A run within the budget is unchanged by it.
  set.seed(4)
  free <- simulate_epidemic(2, 0.5, 0.5, N = 200, max_samples = 20)
  set.seed(4)
  tight <- simulate_epidemic(2, 0.5, 0.5, N = 200, max_samples = 20,
                             max_hosts = nrow(free$hosts))
  expect_identical(tight, free)
})

test_that("RSimEpi reads the budget from an attribute and says when it stopped on it", {
  pars <- c(0, 2, 0, 1e-9)
  set.seed(2)
  res <- .Call("RSimEpi", structure(pars, max_hosts = 50), 100L, 5L, -1, PACKAGE = "dravolin")
  expect_identical(attr(res, "stopped"), "max_hosts")
  expect_true(all(lengths(res) == 0))
  # Without the attribute (or with one that is not a count) the default
  # budget applies and an ordinary call gives the model's epidemic, as the
  # independent replay draws it.
  for (p in list(c(50, 2, 0.5, 0.5), structure(c(50, 2, 0.5, 0.5), max_hosts = NA))) {
    set.seed(5)
    a <- .Call("RSimEpi", p, 10L, 1L, -1, PACKAGE = "dravolin")
    set.seed(5)
    b <- replay_epi(50, 2, 0.5, 0.5, 10L, 1L, -1)
    expect_identical(a, b)
    expect_null(attr(a, "stopped"))
  }
})

test_that("a simulation that runs out of memory ends with an R error", {
  skip_on_os("windows")
  skip_if(sanitized(), "the address-space cap does not mix with the sanitizer")
  r <- run_child_r(quote(simulate_epidemic(beta = 2, mu = 0, psi = 1e-9, max_samples = 10,
                                           max_hosts = Inf)),
                   mem_mb = 700)
  expect_match(r, "the simulation ran out of memory", fixed = TRUE)
  expect_no_match(r, "Warning", fixed = TRUE)
})
