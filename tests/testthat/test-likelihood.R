test_that("loglik_bds passes its arguments to the native routine unchanged", {
  pars <- c(1.3, 0.2, 0.5, 0.3)
  tr <- as_dravolin_tree(small_df)
  for (surv in c(FALSE, TRUE)) for (L in 0:2) {
    expect_identical(
      loglik_bds(tr, pars[1], pars[2], pars[3], pars[4], survival = surv, root_lineages = L),
      native_bds(pars, tr, c(as.integer(surv), 0L, L)))
  }
  expect_output(v <- loglik_bds(tr, 1.3, 0.2, 0.5, verbose = TRUE), "Verbose mode is on.")
  expect_identical(v, native_bds(c(1.3, 0.2, 0.5, 0), tr, 0L))
  # The closed form accepts the edges of the parameter ranges.
  expect_true(is.finite(loglik_bds(tr, 1, 0, 0.5, rho = 1)))
})

finite_tree <- data.frame(times = c(0.1, 0.4, 0.6, 0.9, 1.5, 2.2),
                          ttypes = c(0L, 0L, 0L, 1L, 1L, 1L))
native_finite <- function(pars, times, ttypes, flags) {
  # loglik_finite walks the window over the live states (fifth flag) by
  # default, from the present also without lineages there (sixth flag) and
  # with the exact walk (seventh flag); the survival term without the sixth.
  if (length(flags) == 4) flags <- c(flags, 1L, as.integer(flags[1] == 0L), 1L)
  .Call("dravolinEval", pars, times, ttypes, flags, PACKAGE = "dravolin")
}

test_that("loglik_finite agrees with the native routine, with and without rate shifts", {
  ref <- native_finite(c(12, 1.5, 0.3, 0.4, 0), finite_tree$times, finite_tree$ttypes,
                       c(0L, 0L, 1L, 0L))
  got <- loglik_finite(finite_tree, N = 12, beta = 1.5, mu = 0.3, psi = 0.4)
  expect_identical(unname(got), ref[1:13])
  expect_identical(names(got), as.character(0:12))
  expect_identical(loglik_finite(finite_tree, N = 12, beta = 1.5, mu = 0.3, psi = 0.4,
                                 infected = c(1, 3)), got[c("1", "3")])

  # Two shifts: code-3 events after the tree's events of the same age; a
  # shift above the root is dropped with its period.
  pars <- cbind(c(12, 10, 8), c(1.5, 2, 1), c(0.3, 0.3, 0.5), c(0.4, 0.2, 0.4), 0.1)
  times <- c(0.1, 0.4, 0.6, 0.6, 0.9, 1.5, 1.7, 2.2)
  ttypes <- c(0L, 0L, 0L, 3L, 1L, 1L, 3L, 1L)
  ref <- native_finite(pars, times, ttypes, c(0L, 0L, 1L, 0L))
  vec <- loglik_finite(finite_tree, N = c(12, 10, 8), beta = c(1.5, 2, 1), mu = c(0.3, 0.3, 0.5),
                       psi = c(0.4, 0.2, 0.4), rho = 0.1, shifts = c(0.6, 1.7))
  expect_identical(unname(vec), ref[1:9])
  per <- data.frame(start = c(0, 0.6, 1.7, 5), N = c(12, 10, 8, 3), beta = c(1.5, 2, 1, 9),
                    mu = c(0.3, 0.3, 0.5, 9), psi = c(0.4, 0.2, 0.4, 9))
  expect_identical(loglik_finite(finite_tree, periods = per, rho = 0.1), vec)
  expect_identical(loglik_finite(finite_tree, periods = as.matrix(per), rho = 0.1), vec)

  # Survival conditioning divides by the probability of at least one sample
  # given k infected at the root, from the process carried to the root age.
  sv <- native_finite(pars, c(0.6, 1.7, 2.2), c(3L, 3L, 1L), c(1L, 0L, 1L, 0L))
  cond <- loglik_finite(finite_tree, periods = per, rho = 0.1, survival = TRUE)
  keep <- is.finite(vec)
  expect_equal(cond[keep], vec[keep] - sv[1:9][keep])
  expect_true(all(cond[!keep] == -Inf))

  # Without sampling at the present, none of the k hosts at the present is
  # sampled: the limit rho -> 0 of the conditioning term.
  cond0 <- loglik_finite(finite_tree, N = 12, beta = 1.5, mu = 0.3, psi = 0.4, survival = TRUE)
  plain <- loglik_finite(finite_tree, N = 12, beta = 1.5, mu = 0.3, psi = 0.4)
  near0 <- native_finite(c(12, 1.5, 0.3, 0.4, 1e-12), 2.2, 1L, c(1L, 0L, 1L, 0L))
  expect_equal(unname(cond0 - plain)[-1], -near0[2:13], tolerance = 1e-9)
  expect_false(isTRUE(all.equal(
    unname(cond0 - plain)[-1],
    -native_finite(c(12, 1.5, 0.3, 0.4, 1), 2.2, 1L, c(1L, 0L, 1L, 0L))[2:13])))

  # Flags: rescaling off, lineages at the root, verbosity.
  expect_identical(unname(loglik_finite(finite_tree, N = 12, beta = 1.5, mu = 0.3, psi = 0.4,
                                        rescale = FALSE)),
                   native_finite(c(12, 1.5, 0.3, 0.4, 0), finite_tree$times, finite_tree$ttypes,
                                 c(0L, 0L, 0L, 0L))[1:13])
  expect_output(loglik_finite(finite_tree, N = 12, beta = 1.5, mu = 0.3, psi = 0.4,
                              verbose = TRUE), "Verbose mode is on.")
})

test_that("bad input gives an R error that names the argument", {
  tr <- small_df
  bds <- function(...) loglik_bds(...)
  fin <- function(...) loglik_finite(...)
  cases <- list(
    list(quote(bds(tr, "1", 0.2, 0.3)), "'beta' must be a number \\(got 1\\)"),
    list(quote(bds(tr, 1, NA, 0.3)), "'mu' must be free of missing values"),
    list(quote(bds(tr, 1, 0.2, NaN)), "'psi' must be free of missing values"),
    list(quote(bds(tr, Inf, 0.2, 0.3)), "'beta' must be finite"),
    list(quote(bds(tr, c(1, 2), 0.2, 0.3)), "'beta' must be a single number"),
    list(quote(bds(tr, 0, 0.2, 0.3)), "'beta' must be a number > 0 \\(got 0\\)"),
    list(quote(bds(tr, 1, -0.2, 0.3)), "'mu' must be a number >= 0"),
    list(quote(bds(tr, 1, 0.2, 0.3, rho = 1.5)), "'rho' must be a number >= 0 and <= 1"),
    list(quote(bds(tr, 1, 0.2, 0.3, survival = NA)), "'survival' must be TRUE or FALSE"),
    list(quote(bds(tr, 1, 0.2, 0.3, root_lineages = 1.5)), "'root_lineages' must be a whole number"),
    list(quote(bds(tr, 1, 0.2, 0.3, root_lineages = -1)), "'root_lineages' must be a whole number between 0"),
    list(quote(bds("tree", 1, 0.2, 0.3)), "'tree' must be a dravolin_tree"),
    list(quote(bds(list(a = 1), 1, 0.2, 0.3)), "'tree' must be a tree: event ages"),
    list(quote(bds(list(times = c(1, 0.5, 2), ttypes = c(0, 1, 1)), 1, 0.2, 0.3)),
         "'tree\\$times' must be sorted in non-decreasing order.*positions 1 and 2"),
    list(quote(bds(list(times = c(0.5, NA), ttypes = c(0, 1)), 1, 0.2, 0.3)),
         "'tree\\$times' must be free of missing values"),
    list(quote(bds(list(times = c(-1, 2), ttypes = c(0, 1)), 1, 0.2, 0.3)),
         "'tree\\$times' must be ages >= 0"),
    list(quote(bds(list(times = c(1, 2), ttypes = c(0, 1, 1)), 1, 0.2, 0.3)),
         "'tree\\$ttypes' must be as long as the event ages \\(2\\)"),
    list(quote(bds(list(times = c(1, 2), ttypes = c(0, 3)), 1, 0.2, 0.3)),
         "'tree\\$ttypes' must be event codes .*\\(got 3\\)"),
    list(quote(bds(list(times = c(1, 2, 3), ttypes = c(0, 0, 1)), 1, 0.2, 0.3)),
         "'tree' must be a tree with at least as many branchings.*1 sampling event too many"),
    list(quote(bds(list(times = c(1, 2, 3, 4), ttypes = c(0, 1, 0, 1)), 1, 0.2, 0.3)),
         "'tree' must be a connected tree \\(got no lineage between ages 2 and 3\\)"),
    list(quote(fin(tr, N = 2, beta = 1, mu = 0.2, psi = 0.3)),
         "'N' must be at least the number of lineages in the tree \\(3 in rate period 1\\)"),
    list(quote(fin(tr, N = c(5, 2), beta = 1, mu = 0.2, psi = 0.3, shifts = 1)),
         "'N' must be at least the number of lineages in the tree \\(3 in rate period 2\\)"),
    list(quote(fin(tr, N = 0.5, beta = 1, mu = 0.2, psi = 0.3)), "'N' must be at least 1"),
    list(quote(fin(tr, N = Inf, beta = 1, mu = 0.2, psi = 0.3)), "'N' must be finite"),
    list(quote(fin(tr, N = 5, beta = c(1, 2), mu = 0.2, psi = 0.3)),
         "'beta' must be a single number or one number per rate period \\(1\\)"),
    list(quote(fin(tr, N = 5, beta = 1, mu = 0.2, psi = 0.3, shifts = c(1, 0.5))),
         "'shifts' must be strictly increasing"),
    list(quote(fin(tr, N = 5, beta = 1, mu = 0.2)), "argument 'psi' is missing"),
    list(quote(fin(tr, N = 5, beta = 1, mu = 0.2, psi = 0.3, infected = 6)),
         "'infected' must be .*from 0 to 5"),
    list(quote(fin(tr, periods = data.frame(N = 5, beta = 1, mu = 0.2))),
         "'periods' must be a table with columns N, beta, mu, psi"),
    list(quote(fin(tr, periods = data.frame(start = c(0, 1), N = 5, beta = c(1, -1), mu = 0.2, psi = 0.3))),
         "'periods\\$beta' must be numbers > 0 \\(got -1\\)"),
    list(quote(fin(tr, periods = data.frame(start = 1, N = 5, beta = 1, mu = 0.2, psi = 0.3))),
         "'periods\\$start' must be 0 in the first row"),
    list(quote(fin(tr, N = 5, beta = 1, mu = 0.2, psi = 0.3,
                   periods = data.frame(N = 5, beta = 1, mu = 0.2, psi = 0.3))),
         "either as N, beta, mu and psi or as 'periods'")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]])
})
