# Calls that once crashed, hung or were reported by the sanitizers (all fixed
# now), replayed by every fuzz run (each in its own R process, under the same time limit and
# checks as the random calls). `open` marks a fault that is not fixed yet:
# it is reported on every run but fails the run only with FUZZ_STRICT=1, and
# a random call whose report matches its `signature` (a regular expression)
# counts as another sighting of it rather than as a new failure. `check`
# (a function of the answer, NULL when it is right) pins the sound value;
# `quiet = TRUE` asks a native call to print nothing. Calls with entry "R"
# go through the package's R functions (see replay.R).
# Is every entry but the first of a finite-population result finite?
finite_tail <- function(res) if (!all(is.finite(res[-1]))) "a non-finite result" else NULL
near <- function(want, k = 2) function(res)
  if (!isTRUE(abs(res[k] - want) < 1e-6)) sprintf("entry %d is %g, not %g", k, res[k], want)
# Is every entry -Inf (a refused call)?
refused <- function(res) {
  p <- if (is.list(res)) res[[10]] else res
  if (anyNA(p) || any(p != -Inf)) "not refused with -Inf" else NULL
}
issue_tree <- c(0, 0.4, 0.9, 1.3, 2, 2.5)
issue_codes <- c(0L, 0L, 0L, 1L, 1L, 1L)
regressions <- list(
  # Numbers that no likelihood can use went through to the arithmetic and
  # came back as NA, NaN, +Inf or a finite value.
  list(id = "infTreeEval-time-NA", entry = "infTreeEval", open = FALSE,
       note = "an NA age: the likelihood NA",
       args = list(c(1.5, 0.3, 0.4, 0), replace(issue_tree, 3, NA), issue_codes, c(0L, 0L, 0L)),
       check = refused),
  list(id = "infTreeEval-beta-NaN", entry = "infTreeEval", open = FALSE,
       note = "beta NaN passed the range test: the likelihood NaN",
       args = list(c(NaN, 0.3, 0.4, 0), issue_tree, issue_codes, c(0L, 0L, 0L)), check = refused),
  list(id = "infTreeEval-negative-age", entry = "infTreeEval", open = FALSE,
       note = "a negative age: the value -2.671",
       args = list(c(1.5, 0.3, 0.4, 0), replace(issue_tree, 1, -1), issue_codes, c(0L, 0L, 0L)),
       check = refused),
  list(id = "infSkylineEval-root-NaN", entry = "infSkylineEval", open = FALSE,
       note = "a NaN root age: the likelihood NaN",
       args = list(matrix(c(0, 1.5, 0.3, 0.4, 0), 1), replace(issue_tree, 6, NaN), issue_codes,
                   c(0L, 0L, 0L, 0L)), check = refused),
  list(id = "dravolinEval-lone-NA-time", entry = "dravolinEval", open = FALSE,
       note = "a tree of one NA age: NaN and +Inf entries",
       args = list(c(20, 1.5, 0.3, 0.4, 0), NA_real_, 0L, c(0L, 0L, 1L, 0L, 1L, 1L)),
       check = refused),
  list(id = "dravolinEval-all-times-NA", entry = "dravolinEval", open = FALSE,
       note = "every age NA: finite values",
       args = list(c(20, 1.5, 0.3, 0.4, 0), rep(NA_real_, 6), issue_codes, c(0L, 0L, 1L, 0L, 1L, 1L)),
       check = refused),
  list(id = "rDravolin-time-NA", entry = "rDravolin", open = FALSE, p_len = 11L,
       note = "an NA time point: finite values",
       args = list(10, 1L, 1.5, 0.3, 0.4, 3L, 1L, c(0.5, NA, 1.5), c(0L, 1L, 1L),
                   c(0, rep(0.4, 10)), 0.1, 1L, 0L, 1L), check = refused),
  list(id = "infTreeEval-root-lineages-NA", entry = "infTreeEval", open = FALSE,
       note = "flags[2] = NA (INT_MIN) and a tip: signed overflow in the lineage count",
       args = list(c(1.5, 0.3, 0.4, 0.5), c(0.1, 0.2), c(0L, 1L), c(0L, 0L, NA))),
  list(id = "infTreeEval-root-lineages-max", entry = "infTreeEval", open = FALSE,
       note = "flags[2] = .Machine$integer.max and a branching: signed overflow",
       args = list(c(1.5, 0.3, 0.4, 0.5), c(0.1, 0.2), c(1L, 1L), c(0L, 0L, .Machine$integer.max))),
  # A negative removal rate with beta > -mu makes the transmission share
  # lambda/R exceed 1: every event is a transmission, nothing is ever
  # sampled, and with no clock limit the epidemic grows until memory runs out.
  # The Taylor series needs about ||dt (A - shift I)||_1 / theta_55 scaling
  # steps per interval, and the 1-norm grows with the rates: psi = 2^53 on a
  # tree of height 1.5 asks for some 1e15 steps, i.e. never finishes.
  list(id = "dravolinEval-huge-rate", entry = "dravolinEval", open = FALSE,
       note = "psi = 2^53: about 1e15 Taylor steps per interval, no answer",
       args = list(c(5, 1, 0, 2^53, 0.5), c(0.1, 0.5, 1, 1.5), c(0L, 0L, 1L, 1L), 0L)),
  # The lineage count enters the generator as (I + ki) beta and (I - ki) mu
  # in int arithmetic: NA (INT_MIN) overflows, and a count far outside 0..N
  # makes the rates, hence the number of Taylor steps, enormous.
  list(id = "dravolinEval-root-lineages-NA", entry = "dravolinEval", open = FALSE,
       note = "flags[4] = NA: signed overflow in the lineage count and the generator; endless integration",
       signature = "(dravolinEval|likelihood|generator|norms|integrator).cpp:[0-9]+:[0-9]+: runtime error: signed integer overflow",
       args = list(c(10, 1.5, 0.3, 0.4, 0.5), c(0.1, 0.5, 1, 1.5), c(0L, 0L, 1L, 1L), c(0L, 0L, 1L, NA))),
  list(id = "rDravolin-ki-NA", entry = "rDravolin", open = FALSE, p_len = 11L,
       note = "*ki = NA (INT_MIN): signed overflow in the generator, endless integration",
       args = list(10, NA_integer_, 1.5, 0.3, 0.4, 3L, 1L, c(0.5, 1, 1.5), c(0L, 1L, 1L),
                   c(0, rep(0.4, 10)), 0.1, 1L, 0L, 1L)),
  # The interval from a start time far before the first event has a
  # 1-norm ||dt A|| of some 1e10: endless, as for huge rates.
  list(id = "rDravolin-t0-far-back", entry = "rDravolin", open = FALSE, p_len = 11L,
       note = "t0 = -2^31: an interval of 2^31 time units, about 1e9 Taylor steps",
       args = list(10, 1L, 1.5, 0.3, 0.4, 3L, 1L, c(0.5, 1, 1.5), c(0L, 1L, 1L),
                   c(0, rep(0.4, 10)), -2^31, 1L, 0L, 1L)),
  # An infinite population size is refused, but only after its ceiling was
  # converted to a 64-bit integer (undefined behaviour; seen by UBSan only).
  list(id = "dravolinEval-infinite-N", entry = "dravolinEval", open = FALSE,
       note = "N = Inf: float-to-integer conversion of Inf while sizing the result",
       signature = "(dravolinEval|workspace).cpp:[0-9]+:[0-9]+: runtime error: inf is outside the range",
       args = list(c(Inf, 1.5, 0.3, 0.4, 0.5), c(0.1, 0.5, 1, 1.5), c(0L, 0L, 1L, 1L), 0L)),
  list(id = "RSimEpi-negative-mu", entry = "RSimEpi", open = FALSE,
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
       cap = 10),
  # Without lineages at the present the walk starts at the first event,
  # which used to be read as a sampled tip whatever its code.
  list(id = "dravolinEval-youngest-code-4", entry = "dravolinEval", open = FALSE,
       note = "a lineage entering as the youngest event got the sampling factor psi",
       args = list(c(10, 1.5, 0.3, 0.4, 0), c(1, 2), c(4L, 1L), 0L),
       check = near(-0.02042841)),
  list(id = "dravolinEval-youngest-rate-shift", entry = "dravolinEval", open = FALSE,
       note = "a rate shift as the youngest event stood in for the tip",
       args = list(rbind(c(10, 1.5, 0.3, 0.4, 0), c(10, 1.5, 0.3, 0.4, 0)), c(0.5, 1, 2),
                   c(3L, 0L, 1L), 0L),
       check = function(res) if (any(res != -Inf)) "not refused with -Inf" else NULL),
  list(id = "loglik_finite-shift-before-youngest", entry = "R", open = FALSE,
       note = "a rate shift before the youngest event changed the likelihood (-Inf -2.754 ...)",
       expr = quote(loglik_finite(data.frame(times = c(1, 2), ttypes = c(0, 1)), N = 10,
                                  beta = 1.5, mu = 0.3, psi = 0.4, shifts = 0.5)),
       # the same rates without the shift
       check = function(res) {
         near(loglik_finite(data.frame(times = c(1, 2), ttypes = c(0, 1)), N = 10,
                            beta = 1.5, mu = 0.3, psi = 0.4)[2])(res)
       }),
  list(id = "dravolinEval-root-correction-at-a-tip", entry = "dravolinEval", open = FALSE,
       note = "a tip sharing the root age got the root correction (-1.964, not -0.916)",
       args = list(c(10, 1.5, 0.3, 0.4, 0), c(1, 1), c(0L, 1L), 0L),
       check = near(log(0.4))),
  list(id = "loglik_finite-survival-root-age-1e-16", entry = "R", open = FALSE,
       note = "survival = TRUE with a root age of 1e-16 gave +Inf",
       expr = quote(loglik_finite(data.frame(times = c(0, 1e-16), ttypes = c(0, 1)), N = 10,
                                  beta = 1.5, mu = 0.3, psi = 0.4, survival = TRUE)),
       check = near(36.84136149)),
  list(id = "loglik_finite-survival-tiny-psi", entry = "R", open = FALSE,
       note = "psi = 1e-12 over a tree of height 1: the survival probability has no digits left",
       expr = quote(loglik_finite(data.frame(times = c(0, 1), ttypes = c(0, 1)), N = 10,
                                  beta = 1.5, mu = 0.3, psi = 1e-12, survival = TRUE)),
       error = "'survival' must be FALSE for this tree"),
  list(id = "dravolinEval-subnormal-beta", entry = "dravolinEval", open = FALSE,
       note = "beta = 1e-310: the norm after a branching has no finite reciprocal; NaN",
       args = list(c(3, 1e-310, 0.3, 0.4, 0), c(0.5, 1, 1.5, 2), c(0L, 0L, 1L, 1L), 0L),
       check = finite_tail),
  list(id = "dravolinEval-survival-quiet", entry = "dravolinEval", open = FALSE, quiet = TRUE,
       note = "a quiet survival call printed 'Log survival probability is non-negative!'",
       args = list(c(4, 2, 0.4, 5, 0.5), c(0, 0), c(0L, 1L), 1L)),
  list(id = "dravolinEval-negative-dt-quiet", entry = "dravolinEval", open = FALSE, quiet = TRUE,
       note = "a quiet call with unsorted times printed the negative-time lines",
       args = list(c(10, 1.5, 0.3, 0.4, 0.5), c(0, 0.7, 0.3, 1), c(0L, 0L, 1L, 1L),
                   c(0L, 0L, 1L, 1L))),
  list(id = "loglik_finite-N-2^31", entry = "R", open = FALSE,
       note = "N = 2^31: 'cannot allocate vector of size 16.0 Gb'",
       expr = quote(loglik_finite(data.frame(times = c(1, 2), ttypes = c(0, 1)), N = 2^31,
                                  beta = 1.5, mu = 0.3, psi = 0.4)),
       error = "'N' must be at most"),
  list(id = "loglik_finite-N-1e308", entry = "R", open = FALSE,
       note = "N = 1e308: 'invalid 'times' argument'",
       expr = quote(loglik_finite(data.frame(times = c(1, 2), ttypes = c(0, 1)), N = 1e308,
                                  beta = 1.5, mu = 0.3, psi = 0.4)),
       error = "'N' must be at most"),
  list(id = "loglik_finite-N-above-workspace", entry = "R", open = FALSE,
       note = "N = 1.7e7 (beyond the 2 GiB workspace): -Inf for every entry, no error",
       expr = quote(loglik_finite(data.frame(times = c(1, 2), ttypes = c(0, 1)), N = 1.7e7,
                                  beta = 1.5, mu = 0.3, psi = 0.4)),
       error = "'N' must be at most"),
  # Simulations that grew until memory ran out.
  list(id = "simulate_epidemic-psi-0-small-population", entry = "R", open = FALSE,
       note = "psi = 0, N = 100 < max_samples = 200, no clock: grew to the memory limit",
       expr = quote(simulate_epidemic(beta = 2, mu = 0.5, psi = 0, N = 100, max_samples = 200,
                                      max_tries = 1)),
       error = "'max_samples' must be at most N = 100"),
  list(id = "simulate_epidemic-huge-beta", entry = "R", open = FALSE,
       note = "beta = 1e9, max_samples = 6, max_time = 3: no answer after 120 s",
       expr = quote(simulate_epidemic(beta = 1e9, mu = 0.5, psi = 0.5, max_samples = 6,
                                      max_time = 3, max_hosts = 1e6)),
       error = "the simulation passed 'max_hosts' = 1000000 hosts"),
  list(id = "RSimEpi-host-budget", entry = "RSimEpi", open = FALSE,
       note = "an epidemic of transmissions only, with five tries: every try grew without end",
       args = list(structure(c(0, 2, 0, 1e-9), max_hosts = 1000), 100L, 5L, -1),
       check = function(res) if (!identical(attr(res, "stopped"), "max_hosts"))
         "not stopped on the host budget" else NULL),
  list(id = "simulate_epidemic-max-samples-list", entry = "R", open = FALSE,
       note = "max_samples = list(1): 'default method not implemented for type list'",
       expr = quote(simulate_epidemic(2, 0.5, 0.5, max_samples = list(1))),
       error = "'max_samples' must be a number"),
  list(id = "simulate_epidemic-max-samples-1:2", entry = "R", open = FALSE,
       note = "max_samples = 1:2: a '&&' length warning before the error",
       expr = quote(simulate_epidemic(2, 0.5, 0.5, max_samples = 1:2)),
       error = "'max_samples' must be a single number"),
  list(id = "simulate_epidemic-max-time-NA", entry = "R", open = FALSE,
       note = "max_time = NA",
       expr = quote(simulate_epidemic(2, 0.5, 0.5, max_time = NA)),
       error = "'max_time' must be free of missing values")
)

# R functions of the package that once crashed R or answered malformed trees
# with a value; each must now stop with an R error naming the argument.
# `fun` is the exported function, `error` a regular expression for its message.
phylo3 <- function(...) {
  p <- structure(list(edge = matrix(c(4L, 5L, 5L, 4L, 5L, 1L, 2L, 3L), 4),
                      edge.length = c(0.7, 1.1, 0.9, 2), tip.label = c("A", "B", "C"),
                      Nnode = 2L, root.edge = 0.5), class = "phylo")
  utils::modifyList(p, list(...))
}
tree_fault <- function(id, note, tree, error) {
  list(id = id, entry = "as_dravolin_tree", fun = "as_dravolin_tree", open = FALSE,
       note = note, args = list(tree), error = error)
}
regressions <- c(regressions, list(
  tree_fault("phylo-no-tip-labels", "tip.label NULL: segfault inside ape",
             phylo3(tip.label = NULL), "'tree\\$tip.label' must be"),
  tree_fault("phylo-node-99", "edge[1, 2] = 99: ape read out of bounds",
             phylo3(edge = replace(phylo3()$edge, 5, 99L)), "'tree\\$edge' must be node numbers"),
  tree_fault("phylo-no-edges", "empty edge matrix: ape asked for 8 GB",
             phylo3(edge = matrix(0L, 0, 2)), "'tree\\$edge' must be a matrix with at least one edge"),
  tree_fault("phylo-node-0", "edge index 0: evaluated silently",
             phylo3(edge = replace(phylo3()$edge, 6, 0L)), "'tree\\$edge' must be node numbers"),
  tree_fault("phylo-node-negative", "edge index -3: evaluated silently",
             phylo3(edge = replace(phylo3()$edge, 6, -3L)), "'tree\\$edge' must be node numbers"),
  tree_fault("phylo-Nnode-wrong", "Nnode 5: 'invalid times argument'",
             phylo3(Nnode = 5L), "'tree\\$Nnode' must be"),
  tree_fault("phylo-root-edge-NA", "root.edge NA: a likelihood of NA",
             phylo3(root.edge = NA), "'tree\\$root.edge' must be"),
  tree_fault("phylo-root-edge-Inf", "root.edge Inf: -Inf",
             phylo3(root.edge = Inf), "'tree\\$root.edge' must be"),
  tree_fault("phylo-root-edge-text", "root.edge \"a\": an arithmetic error",
             phylo3(root.edge = "a"), "'tree\\$root.edge' must be"),
  tree_fault("phylo-root-edge-negative", "root.edge -3: a misleading message",
             phylo3(root.edge = -3), "'tree\\$root.edge' must be"),
  tree_fault("phylo-infinite-length", "an infinite branch length: NA/NaN/Inf in foreign call",
             phylo3(edge.length = c(0.7, Inf, 0.9, 2)), "'tree\\$edge.length' must be"),
  tree_fault("tree-unsorted", "an edited tree object with unsorted times reached the native code",
             structure(list(times = c(0.3, 0, 0.8, 1.3, 2, 2.3), ttypes = c(0L, 0L, 0L, 1L, 1L, 1L)),
                       class = "dravolin_tree"), "'tree\\$times' must be sorted"),
  tree_fault("tree-code-9", "an edited tree object with event code 9",
             structure(list(times = c(0, 0.3, 0.8, 1.3, 2, 2.3), ttypes = c(0L, 9L, 0L, 1L, 1L, 1L)),
                       class = "dravolin_tree"), "'tree\\$ttypes' must be event codes"),
  tree_fault("tree-code-NA", "an edited tree object with a missing event code",
             structure(list(times = c(0, 0.3, 0.8, 1.3, 2, 2.3), ttypes = c(0L, NA, 0L, 1L, 1L, 1L)),
                       class = "dravolin_tree"), "'tree\\$ttypes' must be free of missing values"),
  tree_fault("tree-no-codes", "a tree object without ttypes",
             structure(list(times = c(0, 0.3, 0.8, 1.3, 2, 2.3)), class = "dravolin_tree"),
             "'tree' must be a tree with elements")
))
local({
  sim <- structure(list(
    tree = structure(list(times = c(0, 1, 3, 4), ttypes = c(0L, 0L, 1L, 1L)), class = "dravolin_tree"),
    hosts = data.frame(id = 0:2, parent = c(NA, 0L, 5L), infection_age = c(4, 3, 2),
                       end_age = c(0, 1, 1.5), status = factor(c("sampled", "sampled", "removed"),
                                                              levels = c("sampled", "removed", "infected"))),
    end_time = 4, parameters = c(N = Inf, beta = 1, mu = 0.1, psi = 0.5),
    limits = c(max_samples = 2, min_samples = 1, max_time = Inf), tries = 1L), class = "dravolin_sim")
  regressions[[length(regressions) + 1L]] <<- list(
    id = "newick-edited-hosts", entry = "newick", fun = "newick", open = FALSE,
    note = "a host table edited to an infector that does not exist: the text \"NA;\"",
    args = list(sim), error = "'x\\$hosts\\$parent' must be")
})
