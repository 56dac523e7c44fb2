# Parametric bootstrap of a fit: R data sets simulated from the fitted model
# with the data's design (fit-simulate.R), each refitted by the fit's own
# call, so that whatever that call asked for (fixed values, shifts, the
# likelihood's settings, the optimiser) holds for every refit. The
# replicates run through the user's future plan with parallel-safe random
# numbers (future's seed = TRUE): the same seed gives the same replicates
# under every plan.

bootstrap <- function(fit, R = 200L, level = 0.95, max_hosts = NULL, progress = interactive(),
                      ...) {
  check_fit(fit)
  no_extra(list(...))
  R <- check_count(R, "R", lower = 1, upper = 1e6)
  level <- check_level(level)
  progress <- check_flag(progress, "progress")
  if (!fit$df) stop("the fit has no free parameters to bootstrap", call. = FALSE)
  designs <- fit_designs(fit)
  max_hosts <- check_max_hosts(max_hosts, designs)
  refit <- fit_refitter(fit, parent.frame())
  # A failed replicate is recorded with its message; a time limit ends the
  # bootstrap.
  boot_failure <- function(e) structure(conditionMessage(e), class = "boot_failure")
  one <- function(i) {
    trees <- tryCatch(simulate_designs(designs, max_hosts),
                      error = unless_time_limit(boot_failure))
    if (inherits(trees, "boot_failure")) return(list(stage = "simulation",
                                                     message = unclass(trees)))
    f <- tryCatch(suppressWarnings(refit(trees)),
                  error = unless_time_limit(boot_failure))
    if (inherits(f, "boot_failure")) return(list(stage = "refit", message = unclass(f)))
    list(coef = f$coefficients, loglik = f$loglik, tips = f$info$tips)
  }
  reps <- seeded_jobs(seq_len(R), one, progress)
  new_bootstrap(fit, reps, level)
}

# A function that refits the fit's call to other trees. The call's
# arguments are evaluated once here, in the caller's frame, so that the
# refits need nothing of it (they may run in other processes); parallel
# settings are dropped, the replicates being the parallel jobs already.
fit_refitter <- function(fit, env) {
  call <- fit$call
  f <- call[[1]]
  fun <- if (is.name(f) && as.character(f) %in% c("fit_bds", "fit_finite")) {
    get(as.character(f), envir = asNamespace("dravolin"))
  } else {
    eval(f, env)
  }
  args <- as.list(call)[-1]
  args <- args[names(args) != "tree"]
  args <- tryCatch(lapply(args, eval, envir = env), error = function(e) {
    stop(sprintf(paste("the arguments of the fit's call cannot be evaluated here (%s);",
                       "call this where the fit was made"), conditionMessage(e)), call. = FALSE)
  })
  args$cores <- NULL
  function(trees) do.call(fun, c(list(tree = trees), args))
}

# The error of a run that needs a suggested package it cannot load.
stop_needs_package <- function(name) {
  stop(sprintf(paste("simulating replicates needs the package %s;",
                     "install it with install.packages(\"%s\")"), name, name), call. = FALSE)
}

# Jobs through future.apply with future's parallel random numbers
# (L'Ecuyer-CMRG streams, one per job, from the current seed), with a
# progressor for progressr's handlers.
seeded_jobs <- function(X, FUN, progress) {
  if (!requireNamespace("future.apply", quietly = TRUE)) stop_needs_package("future.apply")
  if (!requireNamespace("progressr", quietly = TRUE)) stop_needs_package("progressr")
  go <- function() {
    tick <- progressr::progressor(steps = length(X))
    future.apply::future_lapply(X, function(x) {
      out <- FUN(x)
      tick()
      out
    }, future.seed = TRUE)
  }
  if (progress) progressr::with_progress(go(), enable = TRUE) else go()
}

new_bootstrap <- function(fit, reps, level) {
  ok <- vapply(reps, function(r) !is.null(r$coef), TRUE)
  nm <- names(fit$coefficients)
  est <- matrix(NA_real_, length(reps), length(nm), dimnames = list(NULL, nm))
  for (i in which(ok)) est[i, ] <- reps[[i]]$coef[nm]
  failed <- data.frame(replicate = which(!ok),
                       stage = vapply(reps[!ok], `[[`, "", "stage"),
                       message = vapply(reps[!ok], `[[`, "", "message"))
  structure(list(estimate = fit$coefficients, replicates = est,
                 loglik = vapply(reps, function(r) if (is.null(r$loglik)) NA_real_ else r$loglik,
                                 0),
                 failed = failed, R = length(reps), level = level,
                 model = fit$model$label, call = fit$call),
            class = "dravolin_bootstrap")
}

# Percentile intervals of the refitted estimates; failed refits are left
# out (their number is part of the print).
confint.dravolin_bootstrap <- function(object, parm = NULL, level = object$level, ...) {
  level <- check_level(level)
  est <- object$replicates
  if (!is.null(parm)) {
    if (is.numeric(parm)) parm <- colnames(est)[parm]
    bad <- setdiff(parm, colnames(est))
    if (length(bad)) {
      arg_error("parm", sprintf("names of bootstrapped parameters (%s)",
                                paste(colnames(est), collapse = ", ")), bad[1])
    }
    est <- est[, parm, drop = FALSE]
  }
  a <- (1 - level) / 2
  probs <- c(a, 1 - a)
  ci <- t(apply(est, 2, function(x) {
    if (all(is.na(x))) return(c(NA_real_, NA_real_))
    stats::quantile(x, probs, na.rm = TRUE, names = FALSE, type = 6)
  }))
  dimnames(ci) <- list(colnames(est), sprintf("%s %%", format(100 * probs, trim = TRUE)))
  ci
}

summary.dravolin_bootstrap <- function(object, level = object$level, ...) {
  est <- object$replicates
  tab <- cbind(Estimate = object$estimate,
               `Bootstrap mean` = colMeans(est, na.rm = TRUE),
               `Bootstrap SE` = apply(est, 2, stats::sd, na.rm = TRUE),
               confint(object, level = level))
  structure(list(table = tab, R = object$R, failed = object$failed, model = object$model,
                 level = level), class = "summary.dravolin_bootstrap")
}

print.summary.dravolin_bootstrap <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Parametric bootstrap of a %s fit: %d replicates, %d refitted, %d failed\n",
              x$model, x$R, x$R - nrow(x$failed), nrow(x$failed)))
  cat(sprintf("Percentile intervals at level %g\n\n", x$level))
  print(x$table, digits = digits)
  if (nrow(x$failed)) {
    why <- table(paste0(x$failed$stage, ": ", x$failed$message))
    why <- sort(why, decreasing = TRUE)
    cat("\nFailed replicates:\n")
    for (i in seq_len(min(3L, length(why)))) {
      cat(sprintf("  %d x %s\n", why[[i]], names(why)[i]))
    }
    if (length(why) > 3L) cat(sprintf("  ... and %d other reasons\n", length(why) - 3L))
  }
  invisible(x)
}

print.dravolin_bootstrap <- function(x, ...) {
  print(summary(x), ...)
  invisible(x)
}

# The bootstrap distribution of each estimate, with the fit's estimate and
# the percentile interval marked.
plot.dravolin_bootstrap <- function(x, parm = NULL, level = x$level, col = "grey80",
                                    line_col = "firebrick", ...) {
  ci <- confint(x, parm = parm, level = level)
  nm <- rownames(ci)
  k <- length(nm)
  if (k > 1L) {
    old <- graphics::par(mfrow = rev(grDevices::n2mfrow(k)))
    on.exit(graphics::par(old), add = TRUE)
  }
  for (p in nm) {
    v <- x$replicates[, p]
    v <- v[is.finite(v)]
    if (!length(v)) {
      graphics::plot.new()
      graphics::title(main = sprintf("%s: no refit succeeded", p))
      next
    }
    # Equal bins over every value, the axis over the central 99 % with the
    # estimate and the interval, so that a few outlying refits neither
    # squeeze the bins nor the axis.
    breaks <- if (diff(range(v)) > 0) seq(min(v), max(v), length.out = 31L) else 10L
    xlim <- range(stats::quantile(v, c(0.005, 0.995), names = FALSE), x$estimate[[p]], ci[p, ])
    graphics::hist(v, breaks = breaks, col = col, border = NA, main = p, xlab = p,
                   xlim = xlim, ...)
    graphics::abline(v = x$estimate[[p]], col = line_col, lwd = 2)
    graphics::abline(v = ci[p, ], col = line_col, lty = 2)
    if (p == nm[1]) {
      graphics::legend("topright", bty = "n", cex = 0.8, col = line_col, lty = c(1, 2),
                       lwd = c(2, 1), legend = c("estimate", sprintf("%g%% interval", 100 * level)))
    }
  }
  invisible(x)
}
