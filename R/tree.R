# Dated trees of sampled infections as the likelihoods read them: event ages
# measured backwards from the present (0 = present, larger = older), sorted,
# the last entry being the root, and one event code per age:
#   0 sampling (the sampled host is removed; a tip)
#   1 transmission (a branching of the tree; also the origin)
#   2 sampling without removal
#   4 a lineage that enters with no rate factor
# Rate shifts (code 3) are not part of a tree: the finite-population
# likelihood inserts them from its rate periods.

tree_codes <- c(0L, 1L, 2L, 4L)

# Order of events that share an age, from the present towards the root:
# lineages that enter (sampling events, codes 0, 2, 4) come before the
# branchings that join them, so that the number of lineages never drops below
# what the tree needs while an equal-age group is taken apart, and the
# branching (or origin) at the root stays last.
tie_rank <- function(ttypes) ifelse(ttypes == 1L, 1L, 0L)

sort_events <- function(times, ttypes) {
  o <- order(times, tie_rank(ttypes), seq_along(times))
  list(times = times[o], ttypes = ttypes[o])
}

dravolin_tree <- function(times, ttypes) {
  times <- check_tree_times(times, "times")
  ttypes <- check_tree_codes(ttypes, length(times), "ttypes")
  new_tree(times, ttypes)
}

new_tree <- function(times, ttypes) {
  structure(list(times = as.double(times), ttypes = as.integer(ttypes)),
            class = "dravolin_tree")
}

check_tree_times <- function(times, arg) {
  # A valid tree, the common case, passes in two scans that allocate
  # nothing: once sorted, the first age is the smallest and the last the
  # largest. Anything else goes through the checks below for its message.
  n <- length(times)
  if (is.numeric(times) && n > 0 && !anyNA(times) && !is.unsorted(times) &&
      times[1] >= 0 && times[n] < Inf) {
    return(as.double(times))
  }
  if (!is.numeric(times) || length(times) == 0) {
    arg_error(arg, "a non-empty numeric vector of event ages", show_value(times))
  }
  if (anyNA(times)) arg_error(arg, "free of missing values (NA or NaN)")
  if (any(!is.finite(times))) arg_error(arg, "finite ages", show_value(times[!is.finite(times)]))
  if (any(times < 0)) {
    arg_error(arg, "ages >= 0 (measured backwards from the present)",
              show_value(times[times < 0]))
  }
  d <- which(diff(times) < 0)
  if (length(d)) {
    arg_error(arg, "sorted in non-decreasing order, the root last",
              sprintf("%s before %s at positions %d and %d", format(times[d[1]]),
                      format(times[d[1] + 1]), d[1], d[1] + 1))
  }
  as.double(times)
}

check_tree_codes <- function(ttypes, n, arg) {
  if (is.integer(ttypes) && length(ttypes) == n && n > 0 && !anyNA(ttypes) &&
      min(ttypes) >= 0L && max(ttypes) <= 4L && !any(ttypes == 3L)) {
    return(ttypes)
  }
  if (!is.numeric(ttypes)) arg_error(arg, "a vector of event codes", show_value(ttypes))
  if (length(ttypes) != n) {
    arg_error(arg, sprintf("as long as the event ages (%d)", n),
              paste("length", length(ttypes)))
  }
  if (anyNA(ttypes)) arg_error(arg, "free of missing values")
  bad <- !(ttypes %in% tree_codes)
  if (any(bad)) {
    arg_error(arg, paste("event codes 0 (sampling), 1 (branching or origin),",
                         "2 (sampling without removal) or 4 (lineage entering);",
                         "rate shifts are given as rate periods"),
              show_value(unique(ttypes[bad])))
  }
  as.integer(ttypes)
}

# Number of lineages in each interval between consecutive events, counted
# from the present: a sampling event adds a lineage (it was alive before it
# was sampled), a branching removes one. `present` is the number extant at
# age 0, from the codes and the lineages at the root.
tree_lineages <- function(tree, root_lineages = 0L) {
  # In a checked tree every event other than a branching adds a lineage.
  join <- tree$ttypes == 1L
  step <- 1L - 2L * join
  present <- root_lineages - sum(step)
  list(present = present, between = present + cumsum(step))
}

# A tree must be connected: at least one lineage between any two events below
# the root, and none missing at the present.
check_tree_lineages <- function(tree, root_lineages, arg = "tree") {
  lin <- tree_lineages(tree, root_lineages)
  if (lin$present < 0) {
    arg_error(arg, paste("a tree with at least as many branchings and origins",
                         "(plus 'root_lineages') as sampling events"),
              paste(count_text(-lin$present, "sampling event"), "too many"))
  }
  check_tree_samples(tree, lin$present, arg)
  n <- length(tree$times)
  b <- lin$between
  b[n] <- 1L  # the count above the root does not matter
  if (n > 1 && min(b) < 1L) {
    i <- which(b < 1L)[1]
    arg_error(arg, "a connected tree",
              sprintf("no lineage between ages %s and %s", format(tree$times[i]),
                      format(tree$times[i + 1])))
  }
  lin
}

# A tree of sampled infections needs a sample: a sampling event, or a
# lineage extant at the present (sampled there).
# samples: the number of sampling events where a native pass has counted
# them, NULL to count them here.
check_tree_samples <- function(tree, present, arg = "tree", samples = NULL) {
  if (present > 0) return(invisible())
  if (is.null(samples)) samples <- sum(tree$ttypes == 0L | tree$ttypes == 2L)
  if (samples > 0) return(invisible())
  arg_error(arg, paste("a tree with at least one sample: a sampling event (code 0 or 2)",
                       "or a lineage extant at the present"), "no sample")
}

as_dravolin_tree <- function(x, ...) UseMethod("as_dravolin_tree")

# A tree for a likelihood or a fit: converted, checked, and holding at
# least one event.
likelihood_tree <- function(x, rho_sampled = NULL) {
  tree <- as_dravolin_tree(x, rho_sampled = rho_sampled)
  if (length(tree$times) == 0) arg_error("tree", "a tree with at least one event")
  tree
}

as_dravolin_tree.dravolin_tree <- function(x, rho_sampled = NULL, ...) {
  phylo_only(...)
  # A tree object is a plain list that users can edit, so it is checked
  # again on every way in; the checks are vectorised and linear in the size
  # of the tree, cheap beside any likelihood.
  present_as_rho(check_tree_object(x, "tree"), rho_sampled)
}

# A simulation without serial sampling at the end (psi = 0 in the last
# period) samples its hosts at the end only, and one stopped at 'max_time'
# with rho > 0 samples every host infected then with probability rho: the
# tips at age 0 are lineages at the present.
as_dravolin_tree.dravolin_sim <- function(x, rho_sampled = NULL, ...) {
  phylo_only(...)
  if (!is.list(x)) arg_error("tree", "a simulated epidemic (a list)", show_value(x))
  tr <- check_tree_object(x[["tree"]], "tree$tree")
  if (is.null(rho_sampled)) {
    p <- x[["parameters"]]
    per <- x[["periods"]]
    psi_end <- if (is.data.frame(per) && nrow(per)) per$psi[nrow(per)] else
      if (is.numeric(p)) unname(p["psi"]) else NA
    rho_end <- isTRUE(x[["rho"]] > 0) && isTRUE(x[["end_time"]] == x[["limits"]][["max_time"]])
    rho_sampled <- isTRUE(psi_end == 0) || rho_end
  }
  present_as_rho(tr, rho_sampled)
}

# With rho_sampled, sampling events at age 0 are lineages sampled at the
# present with probability rho: they leave the events and count as lineages
# extant at the present. NULL keeps the events as they are.
present_as_rho <- function(tree, rho_sampled) {
  if (is.null(rho_sampled)) return(tree)
  if (!check_flag(rho_sampled, "rho_sampled")) return(tree)
  keep <- !(tree$ttypes == 0L & tree$times == 0)
  if (all(keep)) tree else new_tree(tree$times[keep], tree$ttypes[keep])
}

# The arguments beyond x of each way in. The ages of a "phylo" tree come
# from its branch lengths, so the options that fix them mean nothing for
# trees given by their ages; any other argument is a mistake (a misspelt
# option would otherwise be dropped without a word).
phylo_options <- c("youngest", "tol", "tip_dates", "present")

refuse_extra <- function(dots, takes) {
  if (!length(dots)) return(invisible())
  nm <- names(dots)
  if (is.null(nm)) nm <- rep("", length(dots))
  given <- intersect(nm, setdiff(phylo_options, takes))
  if (length(given)) {
    stop(sprintf("'%s' applies to \"phylo\" trees only; this tree is given by its event ages",
                 given[1]), call. = FALSE)
  }
  quoted <- sprintf("'%s'", takes)
  listing <- if (length(quoted) > 1) {
    paste(paste(quoted[-length(quoted)], collapse = ", "), "and", quoted[length(quoted)])
  } else {
    quoted
  }
  what <- if (nzchar(nm[1])) {
    sprintf("unknown argument '%s'", nm[1])
  } else {
    "an unnamed argument after 'x'"
  }
  stop(sprintf("%s: as_dravolin_tree takes only %s for this tree", what, listing), call. = FALSE)
}

phylo_only <- function(...) refuse_extra(list(...), "rho_sampled")

# With psi = 0 a tip sampled through psi (code 0) has probability 0. Such
# tips are usually a tree sampled at the present that was read as serially
# sampled (its tips only nearly at one age, or the option not given), so the
# warning names the remedy.
warn_psi_zero_tips <- function(tree, psi) {
  if (any(psi > 0)) return(invisible(FALSE))
  tips <- tree$times[tree$ttypes == 0L]
  if (!length(tips)) return(invisible(FALSE))
  warning(sprintf(paste(
    "'psi' is 0 but the tree has %s sampled through psi (the youngest at age %s),",
    "which have probability 0: the log-likelihood is -Inf. For a tree sampled at the",
    "present with probability 'rho', read its tips as lineages at the present:",
    "as_dravolin_tree(tree, rho_sampled = TRUE), with a larger 'tol' if they are only",
    "nearly at the present (or 'rho_sampled = TRUE' in the likelihood call)"),
    count_text(length(tips), "tip"), format(min(tips))), call. = FALSE)
  invisible(TRUE)
}

# With rho = 0 the lineages extant at the present, each sampled there with
# probability rho, have probability 0. They are usually the tips of an
# ultrametric tree (a "phylo" object read as sampled at the present) given
# to a likelihood whose rho was left at its default, so the warning names
# both remedies.
warn_rho_zero_present <- function(present, rho) {
  if (present <= 0 || rho > 0) return(invisible(FALSE))
  warning(sprintf(paste(
    "'rho' is 0 but the tree has %s extant at the present, each sampled there",
    "with probability 'rho', which have probability 0: the log-likelihood is -Inf. Give",
    "the sampling probability at the present as 'rho' > 0, or read tips at age 0 as sampled",
    "through psi: as_dravolin_tree(tree, rho_sampled = FALSE) (or 'rho_sampled = FALSE' in",
    "the likelihood call)"),
    count_text(present, "lineage")), call. = FALSE)
  invisible(TRUE)
}

check_tree_object <- function(x, arg) {
  if (!is.list(x) || is.null(x[["times"]]) || is.null(x[["ttypes"]])) {
    arg_error(arg, "a tree with elements 'times' (event ages) and 'ttypes' (event codes)",
              if (is.list(x)) paste("names", paste(names(x), collapse = ", ")) else show_value(x))
  }
  # A run without samples has an empty tree: a valid object, which the
  # likelihoods refuse with their own message.
  if (is.numeric(x[["times"]]) && !length(x[["times"]]) && is.numeric(x[["ttypes"]]) &&
      !length(x[["ttypes"]])) {
    return(new_tree(numeric(0), integer(0)))
  }
  st <- tree_check_native(x[["times"]], x[["ttypes"]])
  if (!is.null(st) && st[1] == 0 && length(x[["times"]])) {
    return(new_tree(x[["times"]], x[["ttypes"]]))
  }
  times <- check_tree_times(x[["times"]], paste0(arg, "$times"))
  ttypes <- check_tree_codes(x[["ttypes"]], length(times), paste0(arg, "$ttypes"))
  new_tree(times, ttypes)
}

# The checks above in one native pass, for trees held as double ages and
# integer codes (as tree objects hold them): c(status, position, present,
# samples), status 0 when the tree passes; NULL for other types, which the R checks
# take. A failing tree goes through the R checks too, for their messages.
# root_lineages < 0 leaves the lineage checks out.
tree_check_native <- function(times, ttypes, root_lineages = -1) {
  if (!is.double(times) || !is.integer(ttypes) || length(times) != length(ttypes) ||
      !is.null(attributes(times)) || !is.null(attributes(ttypes))) return(NULL)
  .Call(C_treeCheck, times, ttypes, root_lineages)
}

as_dravolin_tree.data.frame <- function(x, rho_sampled = NULL, ...) {
  as_dravolin_tree.list(as.list(x), rho_sampled = rho_sampled, ...)
}

as_dravolin_tree.list <- function(x, rho_sampled = NULL, ...) {
  phylo_only(...)
  nm <- names(x)
  pick <- function(choices) {
    hit <- intersect(choices, nm)
    if (length(hit)) x[[hit[1]]] else NULL
  }
  times <- pick(c("times", "time", "age", "ages"))
  ttypes <- pick(c("ttypes", "ttype", "type", "types", "code", "codes"))
  if (is.null(times) && is.null(ttypes) && length(x) == 2 && is.null(nm)) {
    times <- x[[1]]
    ttypes <- x[[2]]
  }
  if (is.null(times) || is.null(ttypes)) {
    arg_error("tree", paste("a tree: event ages ('times') and event codes",
                            "('ttypes') as columns or list elements"),
              paste("names", if (is.null(nm)) "none" else paste(nm, collapse = ", ")))
  }
  times <- check_tree_times(times, "tree$times")
  ttypes <- check_tree_codes(ttypes, length(times), "tree$ttypes")
  present_as_rho(new_tree(times, ttypes), rho_sampled)
}

as_dravolin_tree.phylo <- function(x, youngest = NULL, rho_sampled = NULL, tol = NULL,
                                   tip_dates = NULL, present = NULL, ...) {
  refuse_extra(list(...), c("youngest", "rho_sampled", "tol", "tip_dates", "present"))
  phylo_to_tree(x, youngest, rho_sampled, tol, tip_dates, present)
}

as_dravolin_tree.default <- function(x, ...) {
  arg_error("tree", paste("a dravolin_tree, a data frame or list of event ages",
                          "and codes, a dravolin_sim or an ape \"phylo\" object"),
            show_value(x))
}

print.dravolin_tree <- function(x, ...) {
  x <- check_tree_object(x, "x")
  n <- length(x$times)
  cat(sprintf("Dated tree of sampled infections: %s\n", count_text(n, "event")))
  tab <- table(factor(x$ttypes, levels = tree_codes,
                      labels = c("sampling", "branching/origin",
                                 "sampling without removal", "lineage entering")))
  tab <- tab[tab > 0]
  for (i in seq_along(tab)) cat(sprintf("  %-26s %d\n", names(tab)[i], tab[[i]]))
  if (n) cat(sprintf("  ages from %s to %s (root)\n", format(x$times[1]), format(x$times[n])))
  lin <- tree_lineages(x)
  if (lin$present > 0) {
    cat(sprintf("  %s extant at the present\n", count_text(lin$present, "lineage")))
  }
  invisible(x)
}

as.data.frame.dravolin_tree <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(times = x$times, ttypes = x$ttypes, row.names = row.names)
}
