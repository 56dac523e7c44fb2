# The search that found the small cases of
# tests/testthat/fixtures/finite-small-cases.R: random trees and rates,
# loglik_finite (window and full) against the log-space reference (every
# entry) and the dense exponential (checked against the log-space reference
# within 30 log-units of the top). Each failing case is saved as
# OUTDIR/case_SEED_I.rds and the table of all as OUTDIR/res_SEED.rds.
# Seeds 11, 12, 13 with 1000 cases, and 21 with T20=1 (the t20 regime).
#
# Usage: [T20=1] Rscript bench/finite/search_small_cases.R LIBDIR SEED NCASES OUTDIR
args <- commandArgs(TRUE)
suppressMessages({library(testthat); library(dravolin, lib.loc = args[1])})
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
helpers <- file.path(here, "..", "..", "tests", "testthat")
source(file.path(helpers, "helper-finite-logspace.R"))
source(file.path(helpers, "helper-finite-reference.R"))
seed <- as.integer(args[2]); ncase <- as.integer(args[3]); outdir <- args[4]
dense_ll <- function(cs) {
  mg <- ls_merge(cs$times, cs$ttypes, cs$shifts)
  P <- mg$periods
  pars <- cbind(cs$N, cs$beta, cs$mu, cs$psi, cs$rho)[seq_len(P), , drop = FALSE]
  d <- fin_reference(pars, mg$times, mg$ttypes, c(0L, 0L, 1L, 0L, 1L, 1L))
  K <- floor(pars[P, 1]); d <- d[seq_len(K + 1)]
  if (cs$survival) {
    sp <- pars; if (cs$rho == 0) sp[, 5] <- .Machine$double.xmin
    st <- c(mg$times[mg$ttypes == 3], max(mg$times))
    raw <- fin_reference(sp, st, c(rep(3L, length(st) - 1), 1L), c(1L, 0L, 1L))
    n <- length(mg$times)
    crown <- mg$times[n] == mg$times[n - 1] && mg$ttypes[n - 1] == 1
    s <- raw[0:K + crown + 1]
    d <- ifelse(d == -Inf, -Inf, d - s)
  }
  d
}
make_case <- function(i) if (nzchar(Sys.getenv("T20"))) make_t20(i) else make_case0(i)
make_t20 <- function(i) {
  lu <- function(n, a, b) exp(runif(n, log(a), log(b)))
  tr <- fin_random_tree(sample(8:20, 1), 0L)
  times <- round(tr$times * lu(1, 0.3, 2), 2); times <- cummax(times)
  list(times = times, ttypes = tr$ttypes, N = sample(20:60, 1), beta = lu(1, 5, 40), mu = lu(1, 1e-3, 0.05),
       psi = lu(1, 0.01, 0.1), rho = runif(1, 0.5, 0.99), shifts = numeric(0), survival = FALSE, P = 1L)
}
make_case0 <- function(i) {
  P <- sample(1:3, 1, prob = c(.6, .25, .15))
  N0 <- sample(2:60, 1) + if (runif(1) < .2) round(runif(1), 2) else 0
  Nj <- c(N0, if (P > 1) sample(10:60, P - 1, TRUE))
  lu <- function(n, a, b) exp(runif(n, log(a), log(b)))
  extant <- sample(0:3, 1, prob = c(.55, .15, .15, .15))
  tr <- fin_random_tree(sample(1:20, 1), extant)
  tscale <- lu(1, 0.1, 3)
  times <- tr$times * tscale
  if (any(diff(times) < 0)) times <- sort(times)
  # a few equal ages (rounded times), as in real dated trees
  if (runif(1) < .3) times <- round(times, 2)
  times <- cummax(times)
  shifts <- if (P > 1) sort(runif(P - 1, 0, max(times))) else numeric(0)
  list(times = times, ttypes = tr$ttypes, N = Nj, beta = lu(P, .2, 40), mu = lu(P, 1e-3, 5),
       psi = lu(P, 1e-3, 3), rho = if (extant > 0 || runif(1) < .4) runif(1, .05, .99) else 0,
       shifts = shifts, survival = runif(1) < .2, P = P)
}
set.seed(seed)
rows <- list()
for (i in seq_len(ncase)) {
  cs <- make_case(i)
  tree <- tryCatch(dravolin_tree(cs$times, cs$ttypes), error = function(e) NULL)
  if (is.null(tree)) next
  call <- function(method) tryCatch(suppressWarnings(loglik_finite(tree, N = cs$N, beta = cs$beta, mu = cs$mu, psi = cs$psi,
      rho = cs$rho, shifts = if (cs$P > 1) cs$shifts, survival = cs$survival, method = method)),
      error = function(e) conditionMessage(e))
  w <- call("window"); f <- call("full")
  if (is.character(w) || is.character(f)) next
  d <- tryCatch(dense_ll(cs), error = function(e) NULL)
  if (is.null(d) || length(d) != length(w)) next
  rel <- function(a, b) { ok <- is.finite(b); if (!any(ok)) return(0)
    e <- ifelse(is.finite(a[ok]), abs(a[ok] - b[ok]) / pmax(1, abs(b[ok])), Inf); max(e) }
  t0 <- proc.time()[[3]]
  l <- ls_loglik_finite(cs$times, cs$ttypes, cs$N, cs$beta, cs$mu, cs$psi, cs$rho,
                        if (cs$P > 1) cs$shifts, cs$survival)
  tl <- proc.time()[[3]] - t0
  top <- max(l)
  near <- is.finite(l) & l > top - 30
  r <- data.frame(seed = seed, i = i, N = cs$N[1], P = cs$P, surv = cs$survival, rho = cs$rho,
                  n = length(cs$times), w1 = abs(w[2] - l[2]) / max(1, abs(l[2])), f1 = abs(f[2] - l[2]) / max(1, abs(l[2])),
                  wall = rel(w, l), fall = rel(f, l), wf = rel(w, f), dnear = rel(d[near], l[near]),
                  dall = rel(d, l), top = top, finite = sum(is.finite(l)), inf_mismatch = sum(is.finite(l) != is.finite(w)) + sum(is.finite(l) != is.finite(f)), tl = tl)
  bad <- !is.finite(r$wall) || !is.finite(r$fall) || max(r$wall, r$fall) > 1e-9 || r$inf_mismatch > 0
  if (bad) saveRDS(cs, file.path(outdir, sprintf("case_%d_%d.rds", seed, i)))
  rows[[length(rows) + 1]] <- r
}
res <- do.call(rbind, rows)
saveRDS(res, file.path(outdir, sprintf("res_%d.rds", seed)))
cat("cases", nrow(res), " bad", sum(!is.finite(res$wall) | !is.finite(res$fall) | pmax(res$wall, res$fall) > 1e-9), "\n")
