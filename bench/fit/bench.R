# The fitters against optim over the raw likelihood on a 200-tip tree: wall
# time, likelihood evaluations, and the share of the wall time spent outside
# the likelihood (the fitter's own overhead); then the coverage of the 95 %
# profile interval for beta over simulated trees.
# Usage: Rscript bench.R LIBDIR COVERAGE_TREES
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
ntrees <- as.integer(args[2])

# Every likelihood call goes through a wrapper put in the package
# namespace, which the fitter and the reference both use: it records the
# function called and its arguments. The closed-form fitter evaluates a
# prepared likelihood (bds_prepared) rather than loglik_bds, so the function
# that prepares it is wrapped too, and records the calls of what it returns.
# The time inside the likelihood is then measured by replaying the recorded
# calls in a plain loop (a clock read per call would be coarser than a
# closed-form evaluation). The recording and the replay loop cost about a
# microsecond a call, a tenth of a prepared closed-form evaluation: both are
# measured on a function that does nothing and taken off.
ns <- asNamespace("dravolin")
clock <- new.env()
clock$calls <- 0
clock$args <- new.env(hash = TRUE)
recorded <- function(orig) {
  force(orig)
  function(...) {
    n <- clock$calls + 1
    clock$calls <- n
    assign(as.character(n), list(fun = orig, args = list(...)), envir = clock$args)
    orig(...)
  }
}
originals <- mget(c("loglik_bds", "loglik_finite", "bds_prepared"), envir = ns,
                   ifnotfound = list(NULL))
originals <- originals[!vapply(originals, is.null, TRUE)]  # older versions: no bds_prepared
wrapped <- list(loglik_bds = recorded(originals$loglik_bds),
                loglik_finite = recorded(originals$loglik_finite),
                bds_prepared = function(...) recorded(originals$bds_prepared(...)))
for (nm in names(originals)) {
  unlockBinding(nm, ns)
  assign(nm, wrapped[[nm]], envir = ns)
}
loglik_bds <- get("loglik_bds", ns)
loglik_finite <- get("loglik_finite", ns)

# Elapsed seconds, to the microsecond (proc.time counts milliseconds, too
# coarse for a fit of a few milliseconds).
now <- function() as.numeric(Sys.time())

replay <- function(calls, fun = NULL) {
  t0 <- now()
  for (a in calls) do.call(if (is.null(fun)) a$fun else fun, a$args)
  now() - t0
}

# Wall time of `reps` runs of expr (the median run), the recorded calls of
# that run, and the time of replaying them; the wall time without the
# recording and the replay without its loop.
measure <- function(expr, reps = 1L) {
  ex <- substitute(expr)
  env <- parent.frame()
  runs <- lapply(seq_len(reps), function(i) {
    clock$calls <- 0
    clock$args <- new.env(hash = TRUE)
    gc()
    t0 <- now()
    value <- eval(ex, env)
    wall <- now() - t0
    list(value = value, wall = wall, calls = clock$calls,
         args = mget(as.character(seq_len(clock$calls)), envir = clock$args))
  })
  m <- runs[[order(vapply(runs, `[[`, 0, "wall"))[ceiling(reps / 2)]]]
  # Each timing repeated enough to span about 0.1 s.
  rounds <- max(reps, ceiling(0.1 / max(m$wall, 1e-3)))
  timed <- function(fun = NULL) {
    stats::median(vapply(seq_len(rounds), function(i) replay(m$args, fun), 0))
  }
  nothing <- function(...) NULL
  loop <- timed(nothing)
  m$inside <- timed() - loop
  saved <- list(calls = clock$calls, args = clock$args)
  recording <- timed(recorded(nothing)) - loop
  clock$calls <- saved$calls
  clock$args <- saved$args
  m$wall <- m$wall - recording
  m$overhead <- (m$wall - m$inside) / m$inside
  m$args <- NULL
  m
}

row <- function(label, m, loglik) {
  cat(sprintf("%-34s %8.4f s %6d evals %9.3f ms/eval  overhead %5.1f %%  loglik %.6f\n",
              label, m$wall, as.integer(m$calls), 1000 * m$inside / m$calls,
              100 * m$overhead, loglik))
}

set.seed(20)
sim_inf <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 200, min_samples = 200)
tr_inf <- as_dravolin_tree(sim_inf)
set.seed(21)
sim_fin <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 400, max_samples = 200,
                             min_samples = 200)
tr_fin <- as_dravolin_tree(sim_fin)

cat("== Fits on a 200-tip tree (fitter: optimisation and curvature; reference: optim's",
    "Nelder-Mead on the log scale, no curvature;\n   closed form: median of 21 runs, finite model: of 3)\n")
invisible(fit_bds(tr_inf))  # loads what the first fit loads
m <- measure(fit_bds(tr_inf), reps = 21)
row("fit_bds (beta, mu, psi)", m, m$value$loglik)
raw_bds <- function(p) loglik_bds(tr_inf, exp(p[1]), exp(p[2]), exp(p[3]))
s0 <- log(unlist(m$value$table$start[1:3]))
r <- measure(optim(s0, raw_bds, control = list(fnscale = -1, maxit = 5000)), reps = 21)
row("optim over loglik_bds", r, r$value$value)
cat(sprintf("  fitter / reference wall time: %.2f\n\n", m$wall / r$wall))

fixed <- list(mu = 0.5, N = 400)
m <- measure(fit_finite(tr_fin, fixed = fixed), reps = 3)
row("fit_finite (beta, psi; N fixed)", m, m$value$loglik)
raw_fin <- function(p) loglik_finite(tr_fin, N = 400, beta = exp(p[1]), mu = 0.5, psi = exp(p[2]),
                                     infected = 1)
s0 <- log(m$value$table$start[m$value$table$free])
r <- measure(optim(s0, raw_fin, control = list(fnscale = -1)), reps = 3)
row("optim over loglik_finite", r, r$value$value)
cat(sprintf("  fitter / reference wall time: %.2f\n\n", m$wall / r$wall))

m <- measure(fit_finite(tr_fin, fixed = list(mu = 0.5)), reps = 3)
row("fit_finite (N, beta, psi)", m, m$value$loglik)
raw_finN <- function(p) {
  v <- tryCatch(loglik_finite(tr_fin, N = exp(p[1]), beta = exp(p[2]), mu = 0.5,
                              psi = exp(p[3]), infected = 1), error = function(e) -Inf)
  if (is.finite(v)) v else -1e300
}
s0 <- log(m$value$table$start[m$value$table$free])
r <- measure(optim(s0, raw_finN, control = list(fnscale = -1)), reps = 3)
row("optim over loglik_finite (N free)", r, r$value$value)
cat(sprintf("  fitter / reference wall time: %.2f\n", m$wall / r$wall))
cat(sprintf("  estimates: fitter N = %.2f, beta = %.4f, psi = %.4f; optim N = %.2f, beta = %.4f, psi = %.4f\n\n",
            m$value$coefficients[["N"]], m$value$coefficients[["beta"]], m$value$coefficients[["psi"]],
            exp(r$value$par[1]), exp(r$value$par[2]), exp(r$value$par[3])))

for (nm in names(originals)) assign(nm, originals[[nm]], envir = ns)

if (ntrees > 0) {
  # Epidemics stopped at their 30th sample, a stopping time of the observed
  # tree; runs that die out before it are simulated afresh. (A fixed time
  # window does not fit here: the simulator ends a run at its extinction or
  # at the first event after max_time, neither of which the tree shows.)
  cat(sprintf("== Coverage of the 95 %% profile interval for beta over %d simulated trees\n", ntrees))
  cat("   (beta = 2, mu = 0.5 fixed, psi = 0.5 free, infinite population; stopped at the 30th\n")
  cat("   sample; survival conditioning; an interval open on a side reaches the end of the range)\n")
  truth <- 2
  set.seed(2025)
  hits <- 0
  done <- 0
  open <- 0
  failed <- 0
  est <- numeric(0)
  t0 <- proc.time()[["elapsed"]]
  while (done < ntrees) {
    sim <- simulate_epidemic(beta = truth, mu = 0.5, psi = 0.5, max_samples = 30, min_samples = 30)
    fit <- tryCatch(fit_bds(sim, fixed = list(mu = 0.5), survival = TRUE), error = function(e) NULL)
    ci <- if (is.null(fit)) NULL else tryCatch(confint(fit, "beta"), error = function(e) NULL)
    if (is.null(ci)) {
      failed <- failed + 1
      next
    }
    if (anyNA(ci)) open <- open + 1
    lo <- if (is.na(ci[1, 1])) 0 else ci[1, 1]
    hi <- if (is.na(ci[1, 2])) Inf else ci[1, 2]
    done <- done + 1
    est <- c(est, coef(fit)[["beta"]])
    hits <- hits + (lo <= truth && truth <= hi)
  }
  cat(sprintf("  covered in %d of %d fits: %.1f %% (binomial 95 %% range for a true 95 %%: %.1f-%.1f %%)\n",
              hits, done, 100 * hits / done, 100 * qbinom(0.025, done, 0.95) / done,
              100 * qbinom(0.975, done, 0.95) / done))
  cat(sprintf("  estimates of beta: median %.3f, mean %.3f; %d intervals open on a side; %d fits failed; %.1f s\n",
              stats::median(est), mean(est), open, failed, proc.time()[["elapsed"]] - t0))
}
