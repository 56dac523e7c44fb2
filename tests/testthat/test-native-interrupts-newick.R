# newick() of a large epidemic writes for seconds (some 3.5 s for a million
# hosts); Ctrl-C stops it within half a second, like the other long calls
# (helper-sigint.R), and the next call is right.

test_that("SIGINT stops the Newick writer within 0.5 s and the next text is right", {
  skip_on_cran()
  skip_on_os("windows")
  set.seed(3)
  small <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 5)
  setup <- quote({
    set.seed(1)
    big <- simulate_epidemic(beta = 2, mu = 0.9, psi = 0.1, max_samples = 5e4, max_hosts = 2e7)
    small <- { set.seed(3); simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 5) }
  })
  cases <- list(
    list(what = "newick()", long = quote(newick(big))),
    list(what = "RNewick by name", long = quote({
      h <- big$hosts
      T <- big$end_time
      .Call("RNewick", 0L, T - h$infection_age,
            ifelse(h$status == "removed", T - h$end_age, -1),
            ifelse(h$status == "sampled", T - h$end_age, -1),
            ifelse(is.na(h$parent), -1L, h$parent), T, PACKAGE = "dravolin")
    })))
  for (cs in cases) {
    r <- sigint_child(cs$long, after = quote(newick(small)), setup = setup, delay = 1,
                      limit = 40)
    expect_identical(r$outcome, "interrupted", label = cs$what)
    expect_lt(r$latency, 0.5, label = cs$what)
    expect_identical(r$after, newick(small), label = cs$what)
  }
})
