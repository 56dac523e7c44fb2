# How many rate shifts does a tree support? The best fits with 0, 1, ...,
# max_shifts shift ages estimated, each search started from the ages of the
# fit with one shift fewer, compared by AIC or BIC and by likelihood-ratio
# tests of each fit against the one with a shift fewer. A shift age sits at
# a boundary of the smaller model (two periods with equal rates put it
# anywhere), so the chi-squared reference of those tests is only a guide:
# the criterion chooses.

select_shifts <- function(tree, max_shifts = 3L, model = c("bds", "finite"),
                          criterion = c("AIC", "BIC"), start = NULL, ...) {
  max_shifts <- check_count(max_shifts, "max_shifts", lower = 1, upper = 20)
  model <- check_choice(model, "model")
  criterion <- check_choice(criterion, "criterion")
  dots <- list(...)
  if ("shifts" %in% names(dots)) {
    stop("select_shifts estimates every shift age: leave out 'shifts'", call. = FALSE)
  }
  fitter <- if (model == "bds") fit_bds else fit_finite
  start <- as_par_list(start, "start")
  fits <- vector("list", max_shifts + 1L)
  ages <- NULL
  for (k in 0:max_shifts) {
    st <- start
    if (k > 1L) {
      # The ages found with one shift fewer, and the new one in the middle
      # of the longest period.
      edges <- c(0, ages, max(event_ages(as_tree_list(tree))))
      w <- which.max(diff(edges))
      new <- sort(c(ages, (edges[w] + edges[w + 1L]) / 2))
      st <- c(st, stats::setNames(as.list(new), paste0("shift", seq_len(k))))
    }
    fits[[k + 1L]] <- do.call(fitter, c(list(tree, start = st, shifts = if (k) rep(NA_real_, k)),
                                        dots))
    ages <- unname(fits[[k + 1L]]$shift_ages)
  }
  ll <- vapply(fits, `[[`, 0, "loglik")
  df <- vapply(fits, `[[`, 0, "df")
  n <- fits[[1]]$nobs
  lr <- c(NA, 2 * diff(ll))
  tab <- data.frame(shifts = 0:max_shifts, loglik = ll, df = df, AIC = -2 * ll + 2 * df,
                    BIC = -2 * ll + log(n) * df, LR = lr, p = c(NA, stats::pchisq(
                      pmax(lr[-1], 0), diff(df), lower.tail = FALSE)),
                    ages = vapply(fits, function(f) {
                      if (length(f$shift_ages)) paste(format(f$shift_ages, digits = 4),
                                                      collapse = ", ") else ""
                    }, ""))
  chosen <- which.min(tab[[criterion]])
  structure(list(table = tab, fits = fits, chosen = chosen - 1L, criterion = criterion,
                 fit = fits[[chosen]]),
            class = "dravolin_shift_selection")
}

print.dravolin_shift_selection <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Rate shifts of the", x$fit$model$label, "model, 0 to", nrow(x$table) - 1L, "estimated\n\n")
  tab <- x$table
  names(tab)[names(tab) == "ages"] <- "shift ages"
  names(tab)[names(tab) == "p"] <- "Pr(>Chisq)"
  print(tab, digits = digits, row.names = FALSE)
  cat(sprintf("\nChosen by %s: %s\n", x$criterion,
              if (x$chosen == 0L) "no shift" else
                sprintf("%s at %s", count_text(x$chosen, "shift"),
                        tab[["shift ages"]][x$chosen + 1L])))
  cat("LR tests compare each fit with the one with a shift fewer; a shift age is not identified",
      "under the smaller model, so their chi-squared p-values are approximate.\n")
  invisible(x)
}
