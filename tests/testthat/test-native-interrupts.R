# Every long call answers Ctrl-C at once (interrupt_latency_bound, with
# headroom; bench/interrupts measures the latency), and the session it
# ran in gives correct results afterwards. Each case runs in a child process
# (see helper-sigint.R); the plain-R loop shows that the harness itself
# delivers the signal and measures the delay.

test_that("SIGINT stops long calls at once and the next call is right", {
  skip_on_cran()
  skip_on_os("windows")
  set.seed(11)
  small <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 50, max_samples = 5)
  tr <- data.frame(times = c(0.2, 0.5, 1, 1.5), ttypes = c(0, 0, 1, 1))
  finite <- loglik_finite(tr, N = 30, beta = 1.5, mu = 0.3, psi = 0.4, infected = 1)
  next_sim <- quote({ set.seed(11); simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5,
                                                      N = 50, max_samples = 5)$tree })
  next_lik <- quote(loglik_finite(data.frame(times = c(0.2, 0.5, 1, 1.5),
                                             ttypes = c(0, 0, 1, 1)),
                                  N = 30, beta = 1.5, mu = 0.3, psi = 0.4, infected = 1))
  cases <- list(
    list(what = "a plain R loop (the control)", long = quote(repeat {}),
         after = next_sim, expect = small$tree),
    # Every event a transmission: without the interrupt only the host
    # budget would end it, some 15 s and 2 GB later.
    list(what = "a runaway simulation",
         long = quote(simulate_epidemic(beta = 2, mu = 0, psi = 1e-9, max_samples = 10)),
         after = next_sim, expect = small$tree),
    list(what = "a runaway simulation through the .C entry point",
         long = quote(.C("RSimTrees", 0L, 2, 0, 1e-9, -1L, 0L, -1, 0L, 0, 0L,
                         PACKAGE = "dravolin")),
         after = next_sim, expect = small$tree),
    # The walk over every state: some 5 s, well past the signal at 0.5 s.
    list(what = "the finite-population likelihood at N = 50000",
         long = quote(loglik_finite(data.frame(times = c(0, 1, 2, 3), ttypes = c(0, 0, 1, 1)),
                                    N = 50000, beta = 2, mu = 0.5, psi = 0.5, infected = 1,
                                    method = "full")),
         after = next_lik, expect = finite))
  for (cs in cases) {
    r <- sigint_child(cs$long, after = cs$after)
    expect_identical(r$outcome, "interrupted", label = cs$what)
    expect_lt(r$latency, interrupt_latency_bound, label = cs$what)
    expect_equal(r$after, cs$expect, tolerance = 0, label = cs$what)
  }
})
