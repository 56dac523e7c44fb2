# R's model-fit conventions for "dravolin_fit": coef, vcov, logLik (so that
# AIC and BIC work across fits of both models), nobs, confint, print,
# summary, anova. update() works through the stored call.

coef.dravolin_fit <- function(object, complete = FALSE, ...) {
  if (isTRUE(complete)) {
    tab <- object$table
    return(stats::setNames(tab$value, tab$name))
  }
  object$coefficients
}

# The covariance of the estimates on the natural scale (delta method) or on
# the scale the optimiser works on (log for rates and N, logit for rho).
vcov.dravolin_fit <- function(object, scale = c("natural", "transformed"), ...) {
  scale <- match.arg(scale)
  if (scale == "natural") object$vcov else object$vcov_eta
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
    tab <- cbind(Estimate = x$coefficients, `Std. Error` = std_errors(x))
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

summary.dravolin_fit <- function(object, level = 0.95, method = c("profile", "wald"), ...) {
  method <- match.arg(method)
  ci <- if (object$df) stats::confint(object, level = level, method = method) else NULL
  coefs <- cbind(Estimate = object$coefficients, `Std. Error` = std_errors(object))
  if (!is.null(ci)) coefs <- cbind(coefs, ci)
  structure(list(fit = object, coefficients = coefs, level = level, method = method),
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
  cat(sprintf("%s after %s (%s) from %s; %d more for the curvature\n",
              if (fit$convergence == 0) "Converged" else "Did not converge",
              count_text(fit$evaluations[["optimisation"]], "evaluation"), fit$message,
              count_text(nrow(fit$starts), "start"), as.integer(fit$evaluations[["hessian"]])))
  if (nrow(fit$starts) > 1) {
    spread <- diff(range(fit$starts$loglik[is.finite(fit$starts$loglik)]))
    cat(sprintf("Best log-likelihoods of the starts span %s\n", format(spread, digits = 3)))
  }
  print_notes(fit)
  invisible(x)
}

fit_heading <- function(x) {
  i <- x$info
  what <- if (i$trees > 1) sprintf("%d trees with %s in all", i$trees, count_text(i$tips, "tip")) else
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
  if (length(numeric_flat)) {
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
  at_edge <- setdiff(x$at_edge, at_bound)
  if (length(at_edge)) {
    out <- c(out, sprintf(paste("%s at the edge of the search range, far from the start",
                                "(the likelihood may keep rising beyond it); no standard error"),
                          paste(at_edge, collapse = ", ")))
  }
  if (x$convergence != 0) out <- c(out, sprintf("the optimiser did not converge: %s", x$message))
  out
}

# Likelihood-ratio tests of nested fits, smallest model first.
anova.dravolin_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (length(fits) < 2L) stop("anova needs at least two fits to compare", call. = FALSE)
  if (!all(vapply(fits, inherits, TRUE, "dravolin_fit"))) {
    stop("anova compares \"dravolin_fit\" objects only", call. = FALSE)
  }
  same_data <- vapply(fits[-1], function(f) identical(f$trees, object$trees), TRUE)
  if (!all(same_data)) stop("anova needs fits to the same trees", call. = FALSE)
  fits <- fits[order(vapply(fits, `[[`, 0, "df"))]
  for (i in seq_along(fits)[-1]) {
    small <- fits[[i - 1L]]
    big <- fits[[i]]
    # Free parameters, by name or by the parameter that a per-period one
    # refines (beta in one period is nested in beta1, beta2).
    free_bases <- function(x) unique(x$table$base[x$table$free])
    if (small$model$name != big$model$name ||
        !all(free_bases(small) %in% free_bases(big))) {
      warning(sprintf("fit %d does not look nested in fit %d: the test assumes it is", i - 1L, i),
              call. = FALSE)
    }
  }
  ll <- vapply(fits, `[[`, 0, "loglik")
  df <- vapply(fits, `[[`, 0, "df")
  lr <- c(NA, 2 * diff(ll))
  ddf <- c(NA, diff(df))
  p <- ifelse(is.na(ddf) | ddf <= 0, NA_real_,
              stats::pchisq(pmax(lr, 0), ddf, lower.tail = FALSE))
  labels <- vapply(fits, function(f) {
    paste0(f$model$name, ": ", if (f$df) paste(names(f$coefficients), collapse = ", ") else "none free")
  }, "")
  tab <- data.frame(`Log-lik` = ll, Df = df, AIC = -2 * ll + 2 * df, `LR stat` = lr,
                    `Df diff` = ddf, `Pr(>Chisq)` = p, check.names = FALSE,
                    row.names = labels)
  structure(tab, heading = "Likelihood-ratio tests of nested fits\n",
            class = c("anova", "data.frame"))
}
