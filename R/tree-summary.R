# What a dated tree holds, at a glance: a summary of its events and ages, and
# its lineages through time.

# The origin is the last event (code 1); the root is the oldest branching
# below it. A crown tree starts at its root with two lineages, which the
# encoding writes as the root branching and the origin at one age; a stem
# tree has a root edge between them.
summary.dravolin_tree <- function(object, ...) {
  tr <- check_tree_object(object, "object")
  n <- length(tr$times)
  code <- tr$ttypes
  lin <- tree_lineages(tr)
  joins <- which(code == 1L)
  has_origin <- n > 0L && code[n] == 1L
  branch_at <- if (has_origin) joins[-length(joins)] else joins
  tips <- tr$times[code %in% c(0L, 2L)]
  root <- if (length(branch_at)) tr$times[branch_at[length(branch_at)]] else NA_real_
  origin <- if (has_origin) tr$times[n] else NA_real_
  out <- list(events = n,
              tips = length(tips),
              tips_removed = sum(code == 0L),
              at_present = max(lin$present, 0L),
              branchings = length(branch_at),
              entering = sum(code == 4L),
              tip_ages = if (length(tips)) range(tips) else c(NA_real_, NA_real_),
              root_age = root, origin_age = origin,
              stem = origin - root,
              form = if (is.na(root) || is.na(origin)) NA_character_ else
                if (is_crown(tr)) "crown" else "stem")
  class(out) <- "summary.dravolin_tree"
  out
}

print.summary.dravolin_tree <- function(x, ...) {
  cat("Dated tree of sampled infections\n")
  cat(sprintf("  tips sampled through time  %d%s\n", x$tips,
              if (x$tips > x$tips_removed)
                sprintf(" (%d without removal)", x$tips - x$tips_removed) else ""))
  if (x$tips) {
    cat(sprintf("  tip ages                   %s to %s\n", format(x$tip_ages[1]),
                format(x$tip_ages[2])))
  }
  cat(sprintf("  lineages at the present    %d\n", x$at_present))
  cat(sprintf("  branchings                 %d\n", x$branchings))
  if (x$entering) cat(sprintf("  lineages entering          %d\n", x$entering))
  if (!is.na(x$root_age)) cat(sprintf("  root age                   %s\n", format(x$root_age)))
  if (!is.na(x$origin_age)) cat(sprintf("  origin age                 %s\n", format(x$origin_age)))
  if (!is.na(x$form)) {
    cat(sprintf("  %s tree%s\n", x$form,
                if (x$form == "stem") sprintf(" (root edge %s)", format(x$stem)) else
                  " (starts at its root with two lineages)"))
  }
  invisible(x)
}

plot.dravolin_tree <- function(x, log = "y", xlim = NULL, ylim = NULL,
                               xlab = "age (time before the present)",
                               ylab = "lineages", main = NULL, col = "black",
                               sample_col = "firebrick", legend = TRUE,
                               max_markers = 300L, ...) {
  tr <- check_tree_object(x, "x")
  max_markers <- check_count(max_markers, "max_markers", lower = 1)
  if (!length(tr$times)) arg_error("x", "a tree with at least one event", "no events")
  ltt <- ltt(tr)
  n <- nrow(ltt)
  # Each count holds from its age to the next event's (type "s"). A log axis
  # cannot show the empty stretches, below the youngest tip when nothing is
  # sampled at the present and above the origin: the curve then starts at the
  # first event and its last step ends at the origin.
  logy <- grepl("y", log, fixed = TRUE)
  # A crown tree starts with two lineages at its root: the root branching
  # and the origin share an age, and the curve steps from two to none there.
  curve <- ltt[ltt$age != ltt$age[n] | seq_len(n) == n, , drop = FALSE]
  m <- nrow(curve)
  if (logy) {
    curve$lineages[m] <- if (m > 1L) curve$lineages[m - 1L] else 1
    curve <- curve[curve$lineages > 0, , drop = FALSE]
  }
  top <- max(1, ltt$lineages)
  if (is.null(xlim)) xlim <- c(max(tr$times, 1e-12), 0)
  if (is.null(ylim)) ylim <- if (logy) c(1, top^1.15 * 1.2) else c(0, top * 1.15)
  graphics::plot(NA, xlim = xlim, ylim = ylim, log = log, xlab = xlab, ylab = ylab,
                 main = main, ...)
  graphics::lines(curve$age, curve$lineages, type = "s", col = col)
  # Sampling events on the step they make, at the count rootwards of them
  # (where the sampled lineage is still there), and the lineages sampled at
  # the present.
  # the (age-sorted) sampling events, thinned evenly above max_markers so
  # that the markers do not hide the curve
  samp <- which(tr$ttypes %in% c(0L, 2L))
  ns <- length(samp)
  shown <- if (ns > max_markers) samp[unique(round(seq(1, ns, length.out = max_markers)))] else samp
  graphics::points(tr$times[shown], ltt$lineages[shown + 1L], pch = 19, cex = 0.5,
                   col = sample_col)
  present <- ltt$lineages[1]
  if (present > 0) graphics::points(0, present, pch = 1, cex = 1.2, col = sample_col)
  if (legend) {
    key <- data.frame(what = "lineages", col = col, lty = 1, pch = NA, cex = 1)
    if (ns) {
      what <- if (length(shown) < ns) sprintf("sampling (%d of %d shown)", length(shown), ns) else
        "sampling"
      key <- rbind(key, data.frame(what = what, col = sample_col, lty = NA, pch = 19, cex = 0.5))
    }
    if (present > 0) key <- rbind(key, data.frame(what = "sampled at the present",
                                                  col = sample_col, lty = NA, pch = 1, cex = 1.2))
    graphics::legend("topleft", legend = key$what, col = key$col, lty = key$lty,
                     pch = key$pch, pt.cex = key$cex, bty = "n")
  }
  invisible(ltt)
}
