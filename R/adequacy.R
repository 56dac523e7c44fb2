# Does the fitted model produce trees like the data? Trees simulated from
# the fit with the data's design (fit-simulate.R) are set beside the data:
# the lineages through time against the simulated envelope, and a few
# summary statistics with their tail probabilities among the simulations.

adequacy <- function(fit, R = 200L, level = 0.95, max_hosts = NULL, progress = interactive(),
                     ...) {
  check_fit(fit)
  no_extra(list(...))
  R <- check_count(R, "R", lower = 1, upper = 1e6)
  level <- check_level(level)
  progress <- check_flag(progress, "progress")
  designs <- fit_designs(fit)
  max_hosts <- check_max_hosts(max_hosts, designs)
  data_trees <- fit$trees
  # The ages at which the LTT is compared: a quarter, half and three
  # quarters of the data tree's root age.
  probes <- lapply(data_trees, function(tr) tree_root_age(tr) * c(0.25, 0.5, 0.75))
  one <- function(i) {
    trees <- tryCatch(simulate_designs(designs, max_hosts),
                      error = unless_time_limit(function(e) conditionMessage(e)))
    if (is.character(trees)) return(list(message = trees))
    lapply(seq_along(trees), function(j) {
      l <- ltt(trees[[j]])
      list(stats = tree_statistics(trees[[j]], l, probes[[j]]), ltt = l)
    })
  }
  reps <- seeded_jobs(seq_len(R), one, progress)
  ok <- vapply(reps, function(r) is.null(r$message), TRUE)
  per_tree <- lapply(seq_along(data_trees), function(j) {
    l <- ltt(data_trees[[j]])
    obs <- tree_statistics(data_trees[[j]], l, probes[[j]])
    sims <- do.call(rbind, lapply(reps[ok], function(r) r[[j]]$stats))
    # The envelope spans the data tree and most simulated ones, so that
    # simulated trees much older than the data show as such.
    old_sim <- vapply(reps[ok], function(r) max(r[[j]]$ltt$age), 0)
    top <- max(data_trees[[j]]$times,
               if (length(old_sim)) stats::quantile(old_sim, 0.975, names = FALSE))
    grid <- seq(0, top, length.out = 201L)
    curves <- do.call(rbind, lapply(reps[ok], function(r) ltt_at(r[[j]]$ltt, grid)))
    a <- (1 - level) / 2
    band <- if (is.null(curves)) NULL else
      apply(curves, 2, stats::quantile, probs = c(a, 0.5, 1 - a), names = FALSE, type = 6)
    list(ltt = l, statistics = tail_table(obs, sims),
         simulated = if (is.null(sims)) NULL else as.data.frame(sims),
         envelope = if (is.null(band)) NULL else
           data.frame(age = grid, lower = band[1, ], median = band[2, ], upper = band[3, ]))
  })
  failed <- data.frame(replicate = which(!ok),
                       message = vapply(reps[!ok], `[[`, "", "message"))
  structure(list(trees = per_tree, R = R, failed = failed, level = level,
                 model = fit$model$label, call = fit$call),
            class = "dravolin_adequacy")
}

# The root: the oldest branching below the origin (for a crown tree, the
# branching that shares the origin's age).
tree_root_age <- function(tr) {
  joins <- which(tr$ttypes == 1L)
  n <- length(tr$times)
  branch <- if (n && tr$ttypes[n] == 1L) joins[-length(joins)] else joins
  if (length(branch)) tr$times[branch[length(branch)]] else max(tr$times)
}

# Summary statistics of one tree: its height (root age), its tips, the
# lineages at three ages, and a gamma statistic. Pybus and Harvey's (2000)
# gamma compares the lineage time from the root to each branching below it
# with the uniform spread that a constant-rate pure-birth tree gives; here
# lineage time includes the lineages of serial samples, so that the
# statistic is defined for serially sampled trees too and is theirs for
# trees sampled at the present only.
tree_statistics <- function(tr, l, probes) {
  root <- tree_root_age(tr)
  # Lineage time from the present up to each age of the LTT table.
  cum <- c(0, cumsum(l$lineages[-nrow(l)] * diff(l$age)))
  at_root <- cum[match(root, l$age)]
  joins <- which(tr$ttypes == 1L & tr$times < root)
  m <- length(joins)
  gamma <- if (m >= 1L && at_root > 0) {
    below <- at_root - cum[joins + 1L]
    (mean(below) - at_root / 2) / (at_root * sqrt(1 / (12 * m)))
  } else {
    NA_real_
  }
  lin <- ltt_at(l, probes)
  c(height = root, tips = sum(tr$ttypes %in% c(0L, 2L)) + max(0L, l$lineages[1]),
    ltt_25 = lin[1], ltt_50 = lin[2], ltt_75 = lin[3], gamma = gamma)
}

# Each statistic of the data with the simulated median and the shares of
# simulations at or below, and at or above, the data's value; the two-sided
# tail probability is twice the smaller share.
tail_table <- function(obs, sims) {
  if (is.null(sims)) sims <- matrix(NA_real_, 0, length(obs), dimnames = list(NULL, names(obs)))
  rows <- lapply(names(obs), function(s) {
    v <- sims[, s]
    v <- v[is.finite(v)]
    lo <- if (length(v)) mean(v <= obs[[s]]) else NA_real_
    hi <- if (length(v)) mean(v >= obs[[s]]) else NA_real_
    data.frame(statistic = s, observed = obs[[s]],
               median = if (length(v)) stats::median(v) else NA_real_,
               lower_tail = lo, upper_tail = hi, p_value = min(1, 2 * min(lo, hi)))
  })
  do.call(rbind, rows)
}

print.dravolin_adequacy <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Adequacy of a %s fit: %d simulated data sets, %d failed\n", x$model, x$R,
              nrow(x$failed)))
  cat("Statistics of the data among the simulations (p: two-sided tail probability)\n")
  labels <- c(height = "root age", tips = "tips", ltt_25 = "LTT at root age/4",
              ltt_50 = "LTT at root age/2", ltt_75 = "LTT at 3 root age/4", gamma = "gamma")
  for (j in seq_along(x$trees)) {
    if (length(x$trees) > 1L) cat(sprintf("\nTree %d\n", j)) else cat("\n")
    st <- x$trees[[j]]$statistics
    tab <- data.frame(data = st$observed, `sim median` = st$median,
                      `P(sim<=data)` = st$lower_tail, `P(sim>=data)` = st$upper_tail,
                      p = st$p_value, check.names = FALSE, row.names = labels[st$statistic])
    print(tab, digits = digits)
  }
  if (nrow(x$failed)) {
    cat(sprintf("\n%d simulations failed, e.g.: %s\n", nrow(x$failed), x$failed$message[1]))
  }
  invisible(x)
}

# The data's lineages through time against the simulated envelope: the
# median and the central band at the check's level.
plot.dravolin_adequacy <- function(x, tree = 1L, log = "y", xlim = NULL, ylim = NULL,
                                   xlab = "age (time before the present)", ylab = "lineages",
                                   main = NULL, col = "black", band_col = "#4682B440",
                                   median_col = "steelblue", legend = TRUE, ...) {
  tree <- check_count(tree, "tree", lower = 1, upper = length(x$trees))
  d <- x$trees[[tree]]
  env <- d$envelope
  if (is.null(env)) stop("no simulation succeeded: there is no envelope to draw", call. = FALSE)
  logy <- grepl("y", log, fixed = TRUE)
  # A log axis cannot show counts of 0 (above a simulated tree's root):
  # the band is drawn down to 1 there.
  floor_at <- if (logy) 1 else 0
  lower <- pmax(env$lower, floor_at)
  upper <- pmax(env$upper, floor_at)
  med <- ifelse(env$median >= max(floor_at, 1e-300), env$median, NA)
  l <- d$ltt
  curve <- l[l$lineages > 0 | !logy, , drop = FALSE]
  top <- max(1, upper, l$lineages)
  if (is.null(xlim)) xlim <- c(max(env$age), 0)
  if (is.null(ylim)) ylim <- if (logy) c(1, top^1.15 * 1.2) else c(0, top * 1.15)
  if (is.null(main)) main <- sprintf("Lineages through time: data and %d simulations",
                                     x$R - nrow(x$failed))
  graphics::plot(NA, xlim = xlim, ylim = ylim, log = log, xlab = xlab, ylab = ylab,
                 main = main, ...)
  # The band as steps, like the curves: each value holds from its grid age
  # to the next one towards the root.
  n <- length(env$age)
  sx <- as.vector(rbind(env$age[-n], env$age[-1]))
  graphics::polygon(c(sx, rev(sx)), c(rep(lower[-n], each = 2), rev(rep(upper[-n], each = 2))),
                    col = band_col, border = NA)
  graphics::lines(env$age, med, type = "s", col = median_col, lwd = 2)
  graphics::lines(curve$age, curve$lineages, type = "s", col = col, lwd = 1.5)
  if (legend) {
    graphics::legend("topleft", bty = "n",
                     legend = c("data", "simulated median",
                                sprintf("simulated %g%% band", 100 * x$level)),
                     col = c(col, median_col, band_col), lty = c(1, 1, NA),
                     lwd = c(1.5, 2, NA), pch = c(NA, NA, 15), pt.cex = 2)
  }
  invisible(d)
}
