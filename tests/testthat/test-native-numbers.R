# Numbers that no likelihood can use (NA, NaN, infinities, negative or
# decreasing ages, a lineage count that is NA) are refused at the door of
# every entry point with -Inf: a length-1 -Inf from the closed forms, Nmax + 1
# entries of -Inf from the finite model (the shape of illegal rates), and
# never an NA, a NaN, a +Inf or a finite number.

tr <- c(0, 0.4, 0.9, 1.3, 2, 2.5)
ty <- c(0L, 0L, 0L, 1L, 1L, 1L)
bds <- c(1.5, 0.3, 0.4, 0.5)
sky <- matrix(c(0, 1.5, 0.3, 0.4, 0.5), 1)
fin <- c(20, 1.5, 0.3, 0.4, 0.5)
fin_flags <- c(0L, 0L, 1L, 0L, 1L, 1L)

call_entry <- function(entry, pars, times = tr, ttypes = ty, flags = NULL) {
  switch(entry,
    infTreeEval = .Call("infTreeEval", pars, times, ttypes, if (is.null(flags)) c(0L, 0L, 0L) else flags,
                        PACKAGE = "dravolin"),
    infSkylineEval = .Call("infSkylineEval", pars, times, ttypes,
                           if (is.null(flags)) c(0L, 0L, 0L, 0L) else flags, PACKAGE = "dravolin"),
    dravolinEval = .Call("dravolinEval", pars, times, ttypes,
                         if (is.null(flags)) fin_flags else flags, PACKAGE = "dravolin"))
}

# One row per spoiled call; `pars` defaults to the entry point's good rates.
cases <- list(
  list("times NA", times = replace(tr, 3, NA)),
  list("times NaN at the root", times = replace(tr, 6, NaN)),
  list("times +Inf at the root", times = replace(tr, 6, Inf)),
  list("times -Inf", times = replace(tr, 1, -Inf)),
  list("a negative age", times = replace(tr, 1, -1)),
  list("decreasing ages", times = c(0, 0.9, 0.4, 1.3, 2, 2.5)),
  list("every time NA", times = rep(NA_real_, 6)),
  list("a lone NA time", times = NA_real_, ttypes = 0L),
  list("an NA event code", ttypes = replace(ty, 2, NA)),
  list("beta NaN", k = 2, v = NaN),
  list("beta +Inf", k = 2, v = Inf),
  list("mu NA", k = 3, v = NA),
  list("psi +Inf", k = 4, v = Inf),
  list("rho NaN", k = 5, v = NaN))
survival_flags <- list(infTreeEval = c(1L, 0L, 0L), infSkylineEval = c(1L, 0L, 0L, 0L),
                       dravolinEval = replace(fin_flags, 1, 1L))

test_that("every likelihood entry point refuses unusable numbers with -Inf", {
  good <- list(infTreeEval = bds, infSkylineEval = sky, dravolinEval = fin)
  # Column k of the entry's parameters (infTreeEval has no first column).
  at <- function(entry, k) if (entry == "infTreeEval") k - 1L else k
  for (entry in names(good)) {
    want <- if (entry == "dravolinEval") rep(-Inf, 21) else -Inf
    for (survival in c(FALSE, TRUE)) {
      flags <- if (survival) survival_flags[[entry]]
      expect_true(any(is.finite(call_entry(entry, good[[entry]], flags = flags))))
      for (cs in cases) {
        pars <- good[[entry]]
        if (!is.null(cs$k)) pars[at(entry, cs$k)] <- cs$v
        got <- call_entry(entry, pars, if (is.null(cs$times)) tr else cs$times,
                          if (is.null(cs$ttypes)) ty else cs$ttypes, flags)
        expect_identical(got, want, info = sprintf("%s, %s, survival %s", entry, cs[[1]], survival))
      }
    }
  }
})

test_that("a lineage count of NA and unusable period starts are refused too", {
  expect_identical(call_entry("infTreeEval", bds, flags = c(0L, 0L, NA)), -Inf)
  expect_identical(call_entry("infSkylineEval", sky, flags = c(0L, 0L, NA, 0L)), -Inf)
  expect_identical(call_entry("dravolinEval", fin, flags = replace(fin_flags, 4, NA)), rep(-Inf, 21))
  for (s in c(NaN, Inf, NA)) {
    two <- rbind(sky, c(s, 1, 0.3, 0.4, 0.5))
    expect_identical(call_entry("infSkylineEval", two), -Inf, info = paste("start", s))
  }
  # A population size that is no number cannot size the result: one -Inf.
  for (N in c(NA, NaN)) expect_identical(call_entry("dravolinEval", replace(fin, 1, N)), -Inf)
})

test_that("the refusal says why when verbose", {
  cases <- list(
    list(pars = c(NaN, 0.3, 0.4, 0.5), times = tr, msg = "every parameter must be a finite number"),
    list(pars = bds, times = rev(tr), msg = "times must be finite, non-negative and non-decreasing"),
    list(pars = bds, times = replace(tr, 2, NA), msg = "times must be finite"))
  for (cs in cases) {
    out <- capture.output(v <- call_entry("infTreeEval", cs$pars, cs$times, flags = c(0L, 1L, 0L)))
    expect_true(any(grepl(cs$msg, out, fixed = TRUE)), info = cs$msg)
    expect_identical(v, -Inf)
    expect_silent(call_entry("infTreeEval", cs$pars, cs$times))
  }
})

test_that("the .C integration marks p with -Inf for unusable numbers", {
  run <- function(times = c(0.5, 1, 1.5), t0 = 0.1, beta = 1.5, p0 = c(0, rep(0.4, 10))) {
    .C("rDravolin", 10, 1L, beta, 0.3, 0.4, 3L, 1L, as.double(times), c(0L, 1L, 1L), p0,
       t0, 1L, 0L, 1L, NAOK = TRUE, PACKAGE = "dravolin")[[10]]
  }
  expect_true(all(is.finite(run()[-1])))
  bad <- list(list(times = c(0.5, NA, 1.5)), list(times = c(0.5, 0.3, 1.5)), list(beta = NaN),
              list(beta = Inf), list(t0 = NaN), list(t0 = -1), list(t0 = 0.7),
              list(p0 = c(0, NaN, rep(0.4, 9))), list(p0 = c(0, Inf, rep(0.4, 9))))
  for (b in bad) expect_identical(do.call(run, b), rep(-Inf, 11), info = deparse(b))
})

test_that("the simulators answer rates that are no finite number with the empty result", {
  for (k in 2:4) {
    for (v in c(NA, NaN, Inf)) {
      pars <- replace(c(0, 2, 0.5, 0.5), k, v)
      set.seed(1)
      r <- .Call("RSimEpi", pars, 5L, 1L, 3, PACKAGE = "dravolin")
      expect_true(all(lengths(r) == 0), info = paste(k, v))
      a <- as.list(pars)
      out <- .C("RSimTrees", 0L, a[[2]], a[[3]], a[[4]], 5L, 1L, 3, 10L, rep(-1, 10), rep(-7L, 10),
                NAOK = TRUE, PACKAGE = "dravolin")
      expect_identical(out[[10]], rep(-7L, 10), info = paste(k, v))
    }
  }
})
