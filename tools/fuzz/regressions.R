# Calls that once crashed, hung or were reported by the sanitizers, replayed
# by every fuzz run (each in its own R process, under the same time limit and
# checks as the random calls). `open` marks a fault that is not fixed yet:
# it is reported on every run but fails the run only with FUZZ_STRICT=1.
regressions <- list(
  list(id = "infTreeEval-root-lineages-NA", entry = "infTreeEval", open = FALSE,
       note = "flags[2] = NA (INT_MIN) and a tip: signed overflow in the lineage count",
       args = list(c(1.5, 0.3, 0.4, 0.5), c(0.1, 0.2), c(0L, 1L), c(0L, 0L, NA))),
  list(id = "infTreeEval-root-lineages-max", entry = "infTreeEval", open = FALSE,
       note = "flags[2] = .Machine$integer.max and a branching: signed overflow",
       args = list(c(1.5, 0.3, 0.4, 0.5), c(0.1, 0.2), c(1L, 1L), c(0L, 0L, .Machine$integer.max))),
  # A negative removal rate with beta > -mu makes the transmission share
  # lambda/R exceed 1: every event is a transmission, nothing is ever
  # sampled, and with no clock limit the epidemic grows until memory runs out.
  list(id = "RSimEpi-negative-mu", entry = "RSimEpi", open = TRUE,
       note = "mu < 0: only transmissions, no sample ever; unbounded growth",
       args = list(c(0, 1.372, -0.947, 0.847), 5L, 1L, Inf)),
  # A negative transmission rate with mu = psi = 0 makes R < 0: the clock
  # would run backwards, so not even a finite maxTime would end the run; the
  # simulator ends a run when R is not positive.
  list(id = "RSimEpi-negative-beta", entry = "RSimEpi", open = FALSE,
       note = "beta < 0, mu = psi = 0: R < 0, the clock would run backwards past any maxTime",
       args = list(c(0, -1, 0, 0), 5L, 0L, 1)),
  list(id = "RSimTrees-negative-beta", entry = "RSimTrees", open = FALSE,
       note = "as RSimEpi-negative-beta, through the .C entry point",
       args = list(0L, -1, 0, 0, 5L, 0L, 1, 10L, rep(0, 10), rep(0L, 10)),
       cap = 10)
)
