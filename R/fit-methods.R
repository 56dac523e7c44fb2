# R's model-fit conventions for "dravolin_fit": coef, vcov, logLik (so that
# AIC and BIC work across fits of both models), nobs, confint, print,
# summary, anova. update() works through the stored call.

# `parameters` gives the estimates in either set of coordinates ("rates":
# beta, mu, psi; "epi": R0, delta, s), whichever the fit was made in. An N
# not bounded above by the data is Inf.
coef.dravolin_fit <- function(object, complete = FALSE, parameters = NULL, ...) {
  parameters <- check_parameters(parameters, object)
  tab <- object$table
  co <- if (parameters != fit_parameters(object)) {
    cv <- convert_table(tab, parameters)
    if (isTRUE(complete)) cv$value else cv$value[cv$free]
  } else if (isTRUE(complete)) {
    out <- stats::setNames(tab$value, tab$name)
    if (!is.null(object$unbounded)) out[[object$unbounded$parameter]] <- Inf
    out
  } else {
    reported_coefficients(object)
  }
  c(co, object$shift_ages)
}

# The covariance of the estimates on the natural scale (delta method) or on
# the scale the optimiser works on (log for rates and N, logit for rho).
vcov.dravolin_fit <- function(object, scale = c("natural", "transformed"), parameters = NULL, ...) {
  scale <- check_choice(scale, "scale")
  parameters <- check_parameters(parameters, object)
  if (parameters != fit_parameters(object)) {
    if (scale != "natural") {
      arg_error("scale", "\"natural\" for the covariance in the other coordinates", scale)
    }
    return(with_shift_rows(converted_estimates(object, parameters)$vcov, object$shift_ages))
  }
  with_shift_rows(if (scale == "natural") object$vcov else object$vcov_eta, object$shift_ages)
}

logLik.dravolin_fit <- function(object, ...) {
  structure(object$loglik, df = object$df, nobs = object$nobs, class = "logLik")
}

nobs.dravolin_fit <- function(object, ...) object$nobs

std_errors <- function(object) {
  v <- diag(object$vcov)
  se <- sqrt(pmax(v, 0))
  se[is.na(v)] <- NA_real_
  stats::setNames(se, names(object$coefficients))
}

print.dravolin_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(fit_heading(x), "\n\n", sep = "")
  if (x$df) {
    tab <- cbind(Estimate = c(reported_coefficients(x), x$shift_ages),
                 `Std. Error` = c(std_errors(x), x$shift_ages * NA))
    print(tab, digits = digits)
  } else {
    cat("No free parameters.\n")
  }
  print_fixed(x, digits)
  if (length(x$combinations)) {
    cat("Identifiable combinations: ",
        paste(sprintf("%s = %s", names(x$combinations), format(x$combinations, digits = digits)),
              collapse = ", "), "\n", sep = "")
  }
  cat(sprintf("\nLog-likelihood %s (df = %d), AIC %s\n", format(x$loglik, digits = digits + 3L),
              x$df, format(stats::AIC(x), digits = digits + 3L)))
  print_notes(x)
  invisible(x)
}

summary.dravolin_fit <- function(object, level = 0.95, method = c("profile", "wald"),
                                 parameters = NULL, budget = NULL, progress = interactive(), ...) {
  method <- check_choice(method, "method")
  parameters <- check_parameters(parameters, object)
  same <- parameters == fit_parameters(object)
  # The reasons for Wald intervals not given are notes of the summary.
  ci <- if (object$df && method == "wald" && same) {
    level <- check_level(level)
    nm <- names(object$coefficients)
    wald <- wald_intervals(object, nm, ci_matrix(nm, level), level, warn = FALSE)
    if (length(object$shift_ages)) {
      shift_confint(wald, object, names(object$shift_ages), level)
    } else {
      wald
    }
  } else if (object$df) {
    stats::confint(object, level = level, method = method, parameters = parameters,
                   budget = budget, progress = progress)
  }
  est <- stats::coef(object, parameters = parameters)
  se <- if (same) c(std_errors(object), object$shift_ages * NA) else
    sqrt(pmax(diag(stats::vcov(object, parameters = parameters)), 0))[names(est)]
  coefs <- cbind(Estimate = est, `Std. Error` = unname(se))
  if (!is.null(ci)) coefs <- cbind(coefs, ci[names(est), , drop = FALSE])
  structure(list(fit = object, coefficients = coefs, level = level, method = method,
                 notes = attr(ci, "notes"), open = attr(ci, "open"),
                 budget = attr(ci, "budget"), refused = attr(ci, "refused")),
            class = "summary.dravolin_fit")
}

print.summary.dravolin_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  fit <- x$fit
  cat(fit_heading(fit), "\n\n", sep = "")
  if (fit$df) {
    cat(sprintf("Estimates with %s intervals (%g%%):\n",
                if (x$method == "profile") "profile-likelihood" else "Wald",
                100 * x$level))
    print(x$coefficients, digits = digits)
    notes <- c(open_notes(x$open, x$budget), x$refused)
    if (length(notes)) cat(paste0("Note: ", notes, collapse = "\n"), "\n", sep = "")
  } else {
    cat("No free parameters.\n")
  }
  print_fixed(fit, digits)
  if (length(fit$combinations)) {
    cat("\nIdentifiable combinations at the estimate:\n")
    print(fit$combinations, digits = digits)
  }
  cat(sprintf("\nLog-likelihood %s (df = %d), AIC %s, BIC %s\n",
              format(fit$loglik, digits = digits + 3L), fit$df,
              format(stats::AIC(fit), digits = digits + 3L),
              format(stats::BIC(fit), digits = digits + 3L)))
  outcome <- if (fit$convergence == 0) {
    "Converged"
  } else if (at_limit(fit)) {
    "Stopped at the iteration limit"
  } else {
    "Did not converge"
  }
  cat(sprintf("%s after %s (%s) from %s; %d more for the curvature\n", outcome,
              count_text(fit$evaluations[["optimisation"]], "evaluation"), fit$message,
              count_text(nrow(fit$starts), "start"), as.integer(fit$evaluations[["hessian"]])))
  if (nrow(fit$starts) > 1) {
    spread <- diff(range(fit$starts$loglik[is.finite(fit$starts$loglik)]))
    cat(sprintf("Best log-likelihoods of the starts span %s\n", format(spread, digits = 3)))
  }
  print_notes(fit)
  if (length(x$notes)) cat(paste0("Note: ", x$notes, collapse = "\n"), "\n", sep = "")
  invisible(x)
}

fit_heading <- function(x) {
  i <- x$info
  what <- if (i$trees > 1) sprintf("%d trees with %s in all", i$trees,
                                   count_text(i$tips, "tip")) else
    sprintf("a tree with %s", count_text(i$tips, "tip"))
  sprintf("Maximum-likelihood fit of the %s model to %s", x$model$label, what)
}

print_fixed <- function(x, digits) {
  if (length(x$fixed)) {
    vals <- vapply(x$fixed, format, "", digits = digits)
    cat("Fixed: ", paste(sprintf("%s = %s", names(x$fixed), vals), collapse = ", "), "\n", sep = "")
  }
}

print_notes <- function(x) {
  notes <- fit_notes(x)
  if (length(notes)) cat("\n", paste0("Note: ", notes, collapse = "\n"), "\n", sep = "")
}

# What a reader of the estimates must know: parameters that the tree does
# not separate, estimates at the edge of the search range, a failed
# convergence.
fit_notes <- function(x) {
  out <- character(0)
  for (r in x$ridges) {
    out <- c(out, sprintf(paste("%s, only %s are identifiable: the estimates of %s are one point",
                                "on a ridge of equal likelihood and have no standard errors"),
                          r$why, paste(names(r$combos), collapse = " and "),
                          paste(r$pars, collapse = ", ")))
  }
  numeric_flat <- setdiff(x$flat, unlist(lapply(x$ridges, `[[`, "pars")))
  # Flatness says something about the tree only at a maximum: where the
  # search stopped short, it is the search that is reported.
  converged <- x$convergence == 0 && !isTRUE(x$not_maximum)
  if (length(numeric_flat) && converged) {
    out <- c(out, sprintf(paste("the log-likelihood is flat at the estimate along %s:",
                                "the tree does not separate them (see profile())"),
                          paste(numeric_flat, collapse = ", ")))
  }
  ft <- x$table[x$table$free, ]
  at_bound <- ft$name[ft$value == ft$lower | ft$value == ft$upper]
  for (nm in at_bound) {
    out <- c(out, sprintf(paste("%s is estimated at %s, the end of its range: it has no",
                                "standard error and its interval is one-sided"),
                          nm, format(x$coefficients[[nm]])))
  }
  out <- c(out, unbounded_note(x))
  at_edge <- setdiff(x$at_edge, c(at_bound, x$unbounded$parameter))
  if (length(at_edge)) {
    out <- c(out, sprintf(paste("%s at the edge of the search range, far from the start",
                                "(the likelihood may keep rising beyond it); no standard error"),
                          paste(at_edge, collapse = ", ")))
  }
  if (x$convergence != 0) out <- c(out, not_converged_text(x))
  else if (isTRUE(x$not_maximum)) {
    out <- c(out, paste("the curvature at the estimate is not that of a maximum:",
                        "refit with more 'starts'"))
  }
  c(out, x$shift_notes)
}

# Likelihood-ratio tests of nested fits, smallest model first. A pair that
# is not nested gets no test, and a note says why.
anova.dravolin_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (length(fits) < 2L) stop("anova needs at least two fits to compare", call. = FALSE)
  if (!all(vapply(fits, inherits, TRUE, "dravolin_fit"))) {
    stop("anova compares \"dravolin_fit\" objects only", call. = FALSE)
  }
  same_data <- vapply(fits[-1], function(f) identical(f$trees, object$trees), TRUE)
  if (!all(same_data)) stop("anova needs fits to the same trees", call. = FALSE)
  fits <- fits[order(vapply(fits, `[[`, 0, "df"))]
  ll <- vapply(fits, `[[`, 0, "loglik")
  df <- vapply(fits, `[[`, 0, "df")
  lr <- c(NA, 2 * diff(ll))
  ddf <- c(NA, diff(df))
  notes <- character(0)
  for (i in seq_along(fits)[-1]) {
    why <- not_nested(fits[[i - 1L]], fits[[i]])
    if (!is.null(why)) {
      lr[i] <- ddf[i] <- NA
      notes <- c(notes,
                 sprintf("Note: fit %d is not nested in fit %d (%s): no test", i - 1L, i, why))
    }
  }
  p <- ifelse(is.na(ddf) | ddf <= 0, NA_real_,
              stats::pchisq(pmax(lr, 0), ddf, lower.tail = FALSE))
  labels <- vapply(seq_along(fits), function(i) {
    f <- fits[[i]]
    paste0(i, " ", f$model$name, ": ",
           if (f$df) paste(names(stats::coef(f)), collapse = ", ") else "none free")
  }, "")
  tab <- data.frame(`Log-lik` = ll, Df = df, AIC = -2 * ll + 2 * df, `LR stat` = lr,
                    `Df diff` = ddf, `Pr(>Chisq)` = p, check.names = FALSE,
                    row.names = labels)
  if (length(notes)) notes[length(notes)] <- paste0(notes[length(notes)], "\n")
  structure(tab, heading = c("Likelihood-ratio tests of nested fits\n", notes),
            class = c("anova", "data.frame"))
}

# NULL when every parameter set of fit `a` is one of fit `b`, else why not.
# Both are laid out on the common refinement of their rate periods: a cell
# per parameter and elementary period holds its fixed value or the name of
# the free parameter that sets it. `a` lies in `b` when every cell that `b`
# fixes `a` fixes at the same value, and the cells that one free parameter
# of `b` sets are all set alike in `a`.
not_nested <- function(a, b) {
  if (a$model$name != b$model$name) return("another model")
  strip <- function(f) f$model$settings[setdiff(names(f$model$settings), "shifts")]
  if (!identical(strip(a), strip(b))) return("other settings of the likelihood")
  ages <- sort(unique(c(a$model$settings$shifts, b$model$settings$shifts)))
  ca <- period_cells(a, ages)
  cb <- period_cells(b, ages)
  fixed_b <- is.na(cb$name)
  if (any(!is.na(ca$name[fixed_b]) | ca$value[fixed_b] != cb$value[fixed_b])) {
    return(sprintf("it does not hold %s where the other does",
                   paste(unique(cb$base[fixed_b & (!is.na(ca$name) | ca$value != cb$value)]),
                         collapse = ", ")))
  }
  key <- ifelse(is.na(ca$name), paste("=", ca$value), ca$name)
  split_b <- split(key[!fixed_b], cb$name[!fixed_b])
  apart <- names(split_b)[lengths(lapply(split_b, unique)) > 1L]
  if (length(apart)) {
    return(sprintf("it lets %s differ between periods where the other does not",
                   paste(unique(cb$base[cb$name %in% apart]), collapse = ", ")))
  }
  NULL
}

# The cells of a fit over the elementary periods between `ages` (numbered
# from the present back): base, the fit's free parameter name (NA where
# fixed) and the value.
period_cells <- function(fit, ages) {
  tab <- fit$table
  own <- fit$model$settings$shifts
  starts <- c(0, ages)
  # The fit's own period of each elementary period.
  per <- 1L + vapply(starts, function(t) sum(own <= t), 0L)
  rows <- lapply(seq_along(starts), function(e) {
    r <- tab[is.na(tab$period) | tab$period == per[e], ]
    data.frame(base = r$base, period = e, name = ifelse(r$free, r$name, NA_character_),
               value = r$value, stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, rows)
  out[order(out$base, out$period), ]
}
