# dravolinEval: flags, shapes, refusals, the initial vector and the messages.

pars1 <- c(10, 2.0, 0.4, 0.5, 0.3)
tree <- list(times = c(0, 0.3, 0.7, 1.2, 1.6, 2.0), ttypes = c(0L, 0L, 1L, 0L, 1L, 1L))

test_that("flags give the mode, verbosity, rescaling and root lineages", {
  one <- expect_silent(fin_eval(pars1, tree$times, tree$ttypes, 0L))
  expect_length(one, 11)
  expect_identical(fin_eval(pars1, tree$times, tree$ttypes, c(0L, 0L)), one)
  expect_identical(fin_eval(pars1, tree$times, tree$ttypes, c(0L, 0L, 5L)), one)
  off <- fin_eval(pars1, tree$times, tree$ttypes, c(0L, 0L, 0L))
  expect_equal(off, one, tolerance = 1e-12)
  expect_output(fin_eval(pars1, tree$times, tree$ttypes, c(0L, 1L, 1L, 0L)),
                paste0("^Verbose mode is on.\nRescaling is on.\n0 lineages extant at the root.\n",
                       "Maximum dimension: N = 10\n",
                       "0 extant lineages at the present; 2 maximum.$"))
  expect_output(fin_eval(pars1, tree$times, tree$ttypes, c(0L, 1L, 0L, 2L)),
                paste0("^Verbose mode is on.\n2 lineages extant at the root.\n",
                       "Maximum dimension: N = 10\n",
                       "2 extant lineages at the present; 4 maximum.$"))
  m <- matrix(pars1, nrow = 1)
  expect_output(from_matrix <- fin_eval(m, tree$times, tree$ttypes, c(0L, 1L)),
                "Checking matrix dimensions: nrow = 1, ncol = 5\n", fixed = TRUE)
  expect_identical(from_matrix, one)
  expect_identical(fin_eval(c(pars1, 99, 99), tree$times, tree$ttypes, 0L), one)
})

test_that("shapes and inputs that cannot be evaluated give a length-1 -Inf", {
  cases <- list(
    list(p = matrix(1, 2, 4), f = c(0L, 1L),
         out = "Checking matrix dimensions: nrow = 2, ncol = 4\nExiting prematurely.\n"),
    list(p = matrix(1, 0, 5), f = c(0L, 1L),
         out = "Checking matrix dimensions: nrow = 0, ncol = 5\nExiting prematurely.\n"),
    list(p = c(10, 2, 0.4, 0.5), f = c(0L, 1L),
         out = "Error: parameter vector must have a minimum length of 5!\nExiting prematurely.\n"),
    list(p = pars1, t = numeric(0), tt = integer(0), f = c(0L, 1L),
         out = "Error: the tree is empty!\n"),
    list(p = pars1, t = numeric(0), tt = integer(0), f = c(1L, 1L),
         out = "Error: the tree is empty!\n"),
    list(p = pars1, tt = c(0L, 1L), f = c(0L, 1L), out = "Error: ttypes is shorter than times!\n"),
    list(p = list(1, 2), f = c(0L, 1L),
         out = "Error: parameters, times, ttypes and flags must be numeric vectors!\n"),
    list(p = c(3e8, 2, 0.4, 0.5, 0.3), f = c(0L, 1L),
         out = "Error: the population size is too large for the available workspace!\n"),
    list(p = c(Inf, 2, 0.4, 0.5, 0.3), f = c(0L, 1L),
         out = "Error: the population size is too large for the available workspace!\n"),
    list(p = rbind(c(10, 2, 0.4, 0.5, 0.3), c(2e7, 2, 0.4, 0.5, 0.3)), f = c(0L, 1L),
         out = "Error: the population size is too large for the available workspace!\n"),
    list(p = pars1, f = integer(0), out = NA)
  )
  for (cs in cases) {
    t <- if (is.null(cs[["t"]])) tree$times else cs[["t"]]
    tt <- if (is.null(cs[["tt"]])) tree$ttypes else cs[["tt"]]
    if (is.na(cs$out)) {
      expect_silent(v <- fin_eval(cs$p, t, tt, cs$f))
    } else {
      out <- capture.output(v <- fin_eval(cs$p, t, tt, cs$f))
      expect_true(endsWith(paste0(paste(out, collapse = "\n"), "\n"), cs$out), info = cs$out)
    }
    expect_identical(v, -Inf)
    # Quiet without the verbose flag.
    if (length(cs$f) > 1) expect_silent(fin_eval(cs$p, t, tt, cs$f[1]))
  }
  # Refused before anything is allocated: milliseconds, against minutes of
  # walk; the bound leaves headroom for a loaded machine.
  expect_lt(system.time(fin_eval(c(3e8, 2, 0.4, 0.5, 0.3), tree$times, tree$ttypes, 0L))[["elapsed"]], 5)
})

test_that("illegal parameters give Nmax + 1 entries of -Inf", {
  base <- rbind(c(10, 2.0, 0.4, 0.5, 0.3), c(6.5, 1.0, 0.2, 0.1, 0.9))
  bad <- list(c(1, 2, 0), c(2, 2, 0), c(1, 3, -0.1), c(2, 4, -1e-9), c(1, 5, 1.2),
              c(1, 5, -0.1), c(1, 1, 0.5), c(2, 1, NaN), c(2, 1, -3))
  for (b in bad) {
    p <- base
    p[b[1], b[2]] <- b[3]
    v <- expect_silent(fin_eval(p, tree$times, c(0L, 0L, 1L, 0L, 3L, 1L), 0L))
    Nmax <- max(0, ceiling(p[, 1]), na.rm = TRUE)
    expect_identical(v, rep(-Inf, Nmax + 1), info = paste(b, collapse = " "))
  }
  p <- base; p[2, 2] <- 0
  expect_output(fin_eval(p, tree$times, tree$ttypes, c(0L, 1L)),
                paste0("Illegal parameters:\n10.000000 2.000000 0.400000 0.500000 0.300000\n",
                       "6.500000 0.000000 0.200000 0.100000 0.900000"), fixed = TRUE)
  # rho of later rows is not read.
  p <- base; p[2, 5] <- 7
  expect_true(any(is.finite(fin_eval(p, tree$times, tree$ttypes, 0L))))
  # A population of no host: N below 1 in the first row gives one entry.
  expect_identical(fin_eval(c(0.5, 2, 0.4, 0.5, 0.3), tree$times, tree$ttypes, 0L), c(-Inf, -Inf))
  expect_identical(fin_eval(c(-3, 2, 0.4, 0.5, 0.3), tree$times, tree$ttypes, 0L), -Inf)
})

test_that("a NaN rho is refused with Nmax + 1 entries of -Inf, read or not", {
  p <- c(10, 2.0, 0.4, 0.5, NaN)
  # Without lineages at the present the walk would not read rho; a number
  # that is no number is refused all the same.
  for (f in list(0L, c(0L, 0L, 1L, 2L), 1L)) {
    expect_identical(fin_eval(p, tree$times, tree$ttypes, f), rep(-Inf, 11))
  }
  out <- capture.output(fin_eval(p, tree$times, tree$ttypes, c(0L, 1L)))
  expect_true("Error: every parameter must be a finite number!" %in% out)
})

test_that("the initial vector over the infected at the present", {
  rho <- 0.3; psi <- 0.5
  p <- c(10.5, 2.0, 0.4, psi, rho)
  k <- 0:11
  # One time point at the present: no propagation, no event.
  for (L in 1:3) {
    v <- fin_eval(p, 0, 9L, c(0L, 0L, 1L, L))
    expect_length(v, 12)
    want <- ifelse(k < L, -Inf, (k - L) * log(1 - rho) + L * log(rho))
    want[1] <- -Inf
    want[12] <- -Inf  # above N0 = 10.5
    expect_equal(v, want, tolerance = 1e-14)
  }
  # L = 0: the most recent event starts the walk with its own factor, psi
  # for a sampling (removed or not), none for a lineage that enters; any
  # other code there is refused. A tip that shares the root age asks for no
  # root correction (that is for a branching at the root age).
  for (y in list(c(0, log(psi)), c(2, log(psi)), c(4, 0))) {
    v <- fin_eval(p, c(0.4, 0.4), c(y[1], 1L), 0L)
    expect_equal(v, c(-Inf, rep(y[2], 10), -Inf), tolerance = 1e-14,
                 label = paste("youngest code", y[1]))
  }
  for (code in c(3L, 7L)) {
    expect_identical(fin_eval(p, c(0.2, 0.4, 0.4), c(code, 0L, 1L), 0L), rep(-Inf, 12))
  }
  expect_output(fin_eval(p, c(0.2, 0.4, 0.4), c(7L, 0L, 1L), c(0L, 1L)),
                "the most recent event (code 7) is not a sampling", fixed = TRUE)
  # Survival: log(1 - (1 - rho)^k); k = 0 gives a value 0, turned into -Inf.
  v <- expect_silent(fin_eval(p, 0, 1L, 1L))
  expect_equal(v[2:11], log(1 - (1 - rho)^(1:10)), tolerance = 1e-13)
  expect_identical(v[c(1, 12)], c(-Inf, -Inf))
  # rho = 1 and rho = 0 both give p[k] = 0 for k >= 1, so a certain survival.
  for (r in c(0, 1)) expect_identical(fin_eval(c(10, 2, 0.4, 0.5, r), 0, 1L, 1L)[2:11], rep(0, 10))
  # rho = 0 with lineages at the present: B = -Inf.
  expect_identical(fin_eval(c(10, 2, 0.4, 0.5, 0), c(0.2, 0.5), c(1L, 1L), c(0L, 0L, 1L, 1L)),
                   rep(-Inf, 11))
})

test_that("survival values of 0 or more become -Inf, reported only when verbose", {
  # A sampling event with psi = 5 makes the vector exceed 1.
  p <- c(4, 2.0, 0.4, 5, 0.5)
  v <- expect_silent(fin_eval(p, c(0, 0), c(0L, 1L), 1L))
  expect_equal(v, c(0, 0, -Inf, -Inf, log(1 - 5 * 0.5^3)), tolerance = 1e-14)
  out <- capture.output(fin_eval(p, c(0, 0), c(0L, 1L), c(1L, 1L)))
  expect_identical(grep("non-negative", out, value = TRUE),
                   sprintf("Log survival probability is non-negative! p(%d) = %g",
                           2:3, log(5 * 0.5^(1:2))))
  # A survival probability far below 1 keeps its digits: log(-expm1(x)).
  v <- fin_eval(c(4, 2.0, 0.4, 0.5, 0.5), 1e-12, 1L, 1L)
  expect_equal(v[2], log(0.5 + 0.5 * 0.5 * 1e-12), tolerance = 1e-12)
})

test_that("rate periods at the root: length, root correction and the reached state space", {
  pars <- rbind(c(12, 2.0, 0.4, 0.5, 0.3), c(9, 1.5, 0.3, 0.4, 0.3), c(6.5, 1.2, 0.2, 0.3, 0.3))
  times <- c(0, 0.2, 0.5, 0.7, 0.9, 1.3, 1.3)
  ttypes <- c(0L, 0L, 3L, 0L, 3L, 1L, 1L)
  expect_output(v <- fin_eval(pars, times, ttypes, c(0L, 1L)),
                "Root correction required.\n", fixed = TRUE)
  expect_length(v, 13)
  ref <- fin_reference(pars, times, ttypes, 0L)
  expect_equal(v[1:7], ref[1:7], tolerance = 1e-9)
  expect_identical(v[8:13], rep(-Inf, 6))
  # The last code (a shift) is not applied: the walk ends with N = 12, and
  # the results are those of the last row's 9 hosts.
  two <- pars[1:2, ]
  v3 <- fin_eval(two, c(0, 0.4, 0.9), c(0L, 1L, 3L), 0L)
  expect_length(v3, 13)
  expect_equal(v3[1:10], fin_reference(two, c(0, 0.4, 0.9), c(0L, 1L, 3L), 0L)[1:10],
               tolerance = 1e-9)
  expect_true(all(is.finite(v3[2:10])))
  expect_identical(v3[11:13], rep(-Inf, 3))
  # One shift for three rows: the walk ends with the 5 hosts of the second
  # row, and states 6..9 of the last row are impossible at the root.
  three <- rbind(pars[1, ], c(5, 1.5, 0.3, 0.4, 0.3), c(9, 1.2, 0.2, 0.3, 0.3))
  v4 <- fin_eval(three, c(0, 0.4, 0.6, 0.9), c(0L, 3L, 1L, 1L), c(0L, 0L, 1L, 1L))
  ref4 <- fin_reference(three, c(0, 0.4, 0.6, 0.9), c(0L, 3L, 1L, 1L), c(0L, 0L, 1L, 1L))
  expect_equal(v4[1:6], ref4[1:6], tolerance = 1e-9)
  expect_true(all(is.finite(v4[3:6])))
  expect_identical(v4[7:13], rep(-Inf, 7))
})

test_that("unsorted times are -Inf in both modes, and say why when verbose", {
  # Refused at the door; the walk's own negative-dt failure is tested in C++.
  msg <- "Error: times must be finite, non-negative and non-decreasing!"
  for (surv in 0:1) {
    v <- expect_silent(fin_eval(pars1, c(0, 0.7, 0.3, 1.0), c(0L, 0L, 1L, 1L),
                                c(surv, 0L, 1L, 1L)))
    expect_identical(v, rep(-Inf, 11))
    out <- capture.output(fin_eval(pars1, c(0, 0.7, 0.3, 1.0), c(0L, 0L, 1L, 1L),
                                   c(surv, 1L, 1L, 1L)))
    expect_true(all(msg %in% out))
  }
})

test_that("a workspace the walk cannot allocate is R's error, not a likelihood of -Inf", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_quick()
  # A child R whose address space (1 GB) holds R but not the 1.3 GB that the
  # walk needs at N = 1.5e7.
  lib <- dirname(find.package("dravolin"))
  code <- paste0("suppressPackageStartupMessages(library(dravolin, lib.loc = '", lib, "'));",
                 "d <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5),",
                 " ttypes = c(0, 0, 0, 1, 1, 1));",
                 "r <- try(loglik_finite(d, N = 1.5e7, beta = 2, mu = 0.3, psi = 0.4,",
                 " infected = 1), silent = TRUE); cat('RESULT', r, '\\n')")
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  out <- suppressWarnings(system2("sh", c("-c", shQuote(paste(
    "ulimit -v 1000000 &&", shQuote(file.path(R.home("bin"), "Rscript")), "--vanilla",
    shQuote(script)))), stdout = TRUE, stderr = TRUE))
  result <- grep("^RESULT", out, value = TRUE)
  skip_if(length(result) == 0, "no child R under a 1 GB address-space limit")
  expect_match(result, "cannot allocate the memory of the finite-population walk for N = 15,000,000")
})
