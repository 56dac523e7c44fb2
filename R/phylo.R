# Dated ape "phylo" objects as the likelihoods read them. A "phylo" object
# is a plain list that any code can build or edit, and ape's own routines
# trust its structure (a wrong node number makes them read out of bounds),
# so the structure is checked here and the node depths are computed here,
# without handing the object to ape at all.

# The structure of a "phylo" object, checked: tips are nodes 1..ntip,
# internal nodes ntip + 1..ntip + Nnode; every node but the root has exactly
# one parent edge and every node is reached from the root. Returns the parts
# the conversion needs, with the depth of every node below the root and the
# number of edges on the way there.
check_phylo <- function(x, arg = "tree") {
  field <- function(nm) paste0(arg, "$", nm)
  if (!is.list(x)) arg_error(arg, "a \"phylo\" object (a list)", show_value(x))
  edge <- x[["edge"]]
  if (!is.matrix(edge) || !is.numeric(edge) || ncol(edge) != 2L) {
    arg_error(field("edge"), "a two-column numeric matrix of parent and child nodes",
              if (is.matrix(edge)) paste(typeof(edge), "matrix with",
                                         count_text(ncol(edge), "column"))
              else show_value(edge))
  }
  m <- nrow(edge)
  if (m == 0L) arg_error(field("edge"), "a matrix with at least one edge", "no rows")
  if (anyNA(edge) || any(edge != round(edge))) {
    arg_error(field("edge"), "whole node numbers without missing values")
  }
  labels <- x[["tip.label"]]
  if (!is.character(labels) || length(labels) == 0L) {
    arg_error(field("tip.label"), "a character vector with one label per tip",
              show_value(labels))
  }
  ntip <- length(labels)
  nnode <- x[["Nnode"]]
  if (!is.numeric(nnode) || length(nnode) != 1L || is.na(nnode) || nnode < 1 ||
      nnode != round(nnode) || nnode > .Machine$integer.max) {
    arg_error(field("Nnode"), "the number of internal nodes, a whole number >= 1",
              show_value(nnode))
  }
  # A wrong Nnode shows as node numbers beyond ntip + Nnode; say so when the
  # edges themselves are consistent with the number of parents they list.
  inner <- unique(as.vector(edge[, 1]))
  wrong_nnode <- function() {
    arg_error(field("Nnode"),
              sprintf("the number of internal nodes in '%s' (%d)", field("edge"),
                      length(inner)),
              show_value(nnode))
  }
  if (length(inner) != nnode && all(edge >= 1 & edge <= ntip + length(inner))) wrong_nnode()
  nn <- ntip + nnode
  out <- edge < 1 | edge > nn
  if (any(out)) {
    arg_error(field("edge"),
              sprintf("node numbers from 1 to %d (%s, then %s)", nn, count_text(ntip, "tip"),
                      count_text(nnode, "internal node")),
              show_value(unique(edge[out])))
  }
  parent <- as.integer(edge[, 1])
  child <- as.integer(edge[, 2])
  if (any(parent <= ntip)) {
    arg_error(field("edge"), sprintf("tips (nodes 1 to %d) only as children", ntip),
              paste("parent", show_value(unique(parent[parent <= ntip]))))
  }
  if (length(inner) != nnode) wrong_nnode()
  nparents <- tabulate(child, nn)
  tips_missing <- which(nparents[seq_len(ntip)] != 1L)
  if (length(tips_missing)) {
    arg_error(field("edge"), "a tree in which every tip has exactly one parent edge",
              sprintf("tip %d has %d", tips_missing[1], nparents[tips_missing[1]]))
  }
  root <- which(nparents == 0L)
  if (length(root) != 1L || m != nn - 1L || any(nparents > 1L)) {
    arg_error(field("edge"), "a tree: one root, and one parent edge for every other node",
              sprintf("%s for %s, %d without a parent", count_text(m, "edge"),
                      count_text(nn, "node"), length(root)))
  }
  len <- x[["edge.length"]]
  if (is.null(len)) arg_error(arg, "a dated \"phylo\" object with branch lengths", "no edge.length")
  if (!is.numeric(len) || length(len) != m) {
    arg_error(field("edge.length"), sprintf("a numeric vector with one length per edge (%d)", m),
              show_value(len))
  }
  if (anyNA(len) || any(is.infinite(len)) || any(len < 0)) {
    arg_error(field("edge.length"), "finite non-negative branch lengths",
              show_value(len[is.na(len) | is.infinite(len) | len < 0]))
  }
  root_edge <- x[["root.edge"]]
  if (!is.null(root_edge)) {
    root_edge <- check_number(root_edge, field("root.edge"), lower = 0,
                              what = "NULL or a finite length >= 0")
  }
  up <- integer(nn)
  up[child] <- parent
  up[root] <- root
  dist <- numeric(nn)
  dist[child] <- len
  steps <- numeric(nn)
  steps[child] <- 1
  depth <- path_sums(up, cbind(dist, steps), root)
  if (is.null(depth)) {
    arg_error(field("edge"), "a tree in which every node is reached from the root",
              "a cycle of edges")
  }
  list(ntip = ntip, nnode = as.integer(nnode), root = root, parent = parent,
       child = child, up = up, length = as.double(len), root_edge = root_edge,
       depth = depth[, 1], edges_above = depth[, 2], labels = labels)
}

# Sums of a quantity along the path from every node to the root, by pointer
# jumping: each round adds the sum held by the node's current ancestor and
# jumps to that ancestor's ancestor, so paths of any length are summed in
# log2(nodes) vectorised rounds (a caterpillar tree of 10^4 tips takes 15).
# `up` holds each node's parent (the root its own); `value` one column per
# quantity, the amount on the edge above each node (0 at the root). NULL
# when some node never reaches the root (a cycle).
path_sums <- function(up, value, root) {
  value[root, ] <- 0
  rounds <- ceiling(log2(max(2, length(up)))) + 1L
  for (i in seq_len(rounds)) {
    if (all(up == root)) break
    value <- value + value[up, , drop = FALSE]
    up <- up[up]
  }
  if (any(up != root)) return(NULL)
  value
}

# Branching events at the ages of the internal nodes (a node with c children
# stands for c - 1 branchings at its age), sampling events at the tip ages,
# and the origin at the top of the root edge; without a root edge the tree
# starts at its root with two lineages, written as the root branching and an
# origin at the same age (the finite-population likelihood recognises the
# pair and corrects for it).
#
# The branch lengths give the shape; the ages are fixed by `youngest` (the
# age of the youngest tip) or by sampling dates. Tips within `tol` (a
# fraction of the tree height) of the youngest are at its age exactly, so
# that a tree whose lengths were rounded when it was written is read as the
# ultrametric tree it was.
phylo_to_tree <- function(x, youngest = NULL, rho_sampled = NULL, tol = NULL,
                          tip_dates = NULL, present = NULL) {
  ph <- check_phylo(x)
  ntip <- ph$ntip
  kids <- tabulate(ph$parent, ntip + ph$nnode)
  if (is.null(ph$root_edge) && kids[ph$root] > 2L) {
    arg_error("tree", "a rooted \"phylo\" object", "unrooted")
  }
  if (!is.null(rho_sampled)) check_flag(rho_sampled, "rho_sampled")
  depth <- ph$depth
  tip <- seq_len(ntip)
  height <- max(depth[tip])
  len_tol <- default_tip_tol(ph$length, ph$edges_above[tip], height)
  tol_given <- if (!is.null(tol)) check_number(tol, "tol", lower = 0, upper = 1)
  tol <- if (is.null(tol_given)) len_tol else tol_given
  slack <- tol * height
  if (!is.null(tip_dates)) {
    if (!is.null(youngest)) either_or_error("'youngest'", "'tip_dates'")
    dates <- read_tip_dates(tip_dates, ph$labels)
    now <- max(dates)
    if (!is.null(present)) {
      now <- date_values(present, "present", 1L)
      if (now < max(dates)) {
        arg_error("present", sprintf("no earlier than the youngest tip date (%s)",
                                     format(max(dates), digits = 15)), format(now, digits = 15))
      }
    }
    # The dates and the branch lengths must agree up to their rounding
    # (see dated_ages); the finer of the two gives the ages.
    a <- dated_ages(dates, now, !is.null(present), depth, ph$up, ph$labels, tol_given, len_tol)
    age <- a$age
    tips <- a$tips
  } else {
    if (!is.null(present)) arg_error("present", "given together with 'tip_dates'")
    if (is.null(youngest)) youngest <- attr(x, "youngest_age")
    if (is.null(youngest)) youngest <- 0
    youngest <- check_number(youngest, "youngest", lower = 0)
    age <- youngest + (height - depth)
    tips <- age[tip]
    tips[tips - youngest <= slack] <- youngest
  }
  # All tips at the present: an ultrametric tree, read as sampled at the
  # present with probability rho unless the caller says otherwise; its tips
  # become lineages extant at the present.
  at_present <- tips == 0
  if (is.null(rho_sampled)) rho_sampled <- all(at_present)
  if (rho_sampled) tips <- tips[!at_present]
  internal <- seq.int(ntip + 1L, length.out = ph$nnode)
  branchings <- rep(age[internal], pmax(kids[internal] - 1L, 0L))
  origin <- age[ph$root] + (if (is.null(ph$root_edge)) 0 else ph$root_edge)
  times <- c(tips, branchings, origin)
  ttypes <- c(rep(0L, length(tips)), rep(1L, length(branchings) + 1L))
  s <- sort_events(times, ttypes)
  new_tree(s$times, s$ttypes)
}

# The default tolerance on tip ages, relative to the tree height. Lengths
# written with d decimals are each off by up to 10^-d / 2, so two tips k
# edges below the root can differ by up to k 10^-d when the tree they were
# written from had them at one age. Full-precision lengths only carry the
# rounding of the sums (sqrt(eps) is ample); the bound 1e-4 keeps coarse
# hand-written lengths (0.5, 1, 2) from merging tips that truly differ.
default_tip_tol <- function(len, edges, height) {
  floor <- sqrt(.Machine$double.eps)
  d <- length_decimals(len)
  if (is.na(d) || height <= 0) return(floor)
  min(max(max(edges) * 10^-d / height, floor), 1e-4)
}

# The number of decimals the branch lengths were written with: the smallest
# d for which every length is a whole multiple of 10^-d, up to the rounding
# of the double nearest to each decimal; NA when there is no such d <= 10
# (lengths at full precision).
length_decimals <- function(x) {
  x <- x[x > 0]
  if (!length(x)) return(NA_integer_)
  for (d in 0:10) {
    r <- x * 10^d
    if (max(r) > 1e13) break
    if (all(abs(r - round(r)) <= 1e-6)) return(d)
  }
  NA_integer_
}

# Sampling dates of the tips, in tip order, as numbers: given as numbers
# (decimal years, days, ...: the unit of the branch lengths), Dates
# (decimal years) or text; named by tip label or in tip order; or, as one
# string, a regular expression whose first group (or whole match) picks the
# date out of each tip label, as in "A123|2019.45" or "A123_2019-06-13".
read_tip_dates <- function(tip_dates, labels) {
  n <- length(labels)
  if (is.character(tip_dates) && length(tip_dates) == 1L && n > 1L) {
    hit <- regmatches(labels, regexec(tip_dates, labels, perl = TRUE))
    miss <- lengths(hit) == 0L
    if (any(miss)) {
      arg_error("tip_dates", "a pattern that finds a date in every tip label",
                sprintf("no match in '%s'", labels[which(miss)[1]]))
    }
    pick <- if (length(hit[[1]]) > 1L) 2L else 1L
    return(parse_dates(vapply(hit, `[`, "", pick), "tip_dates"))
  }
  dates <- date_values(tip_dates, "tip_dates", NULL)
  prec <- date_precision(tip_dates)
  if (length(dates) != n) {
    arg_error("tip_dates", sprintf("one date per tip (%d), or a pattern for the tip labels", n),
              paste("length", length(dates)))
  }
  nm <- names(tip_dates)
  if (!is.null(nm)) {
    i <- match(labels, nm)
    if (anyNA(i)) {
      arg_error("tip_dates", "named by the tip labels",
                sprintf("no date for tip '%s'", labels[which(is.na(i))[1]]))
    }
    dates <- dates[i]
    prec <- prec[i]
  }
  with_precision(dates, prec)
}

date_values <- function(x, arg, len) {
  if (inherits(x, "Date")) {
    check_date_range(x, arg)
    out <- decimal_year(x)
  } else if (is.character(x)) {
    out <- parse_dates(x, arg)
  } else {
    return(check_number(x, arg, len = len))
  }
  if (!is.null(len) && length(out) != len) {
    arg_error(arg, "a single date", paste("length", length(out)))
  }
  out
}

parse_dates <- function(txt, arg) {
  iso <- grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", txt)
  out <- suppressWarnings(as.numeric(ifelse(iso, NA, txt)))
  if (any(iso)) out[iso] <- decimal_year(as.Date(txt[iso], format = "%Y-%m-%d"))
  bad <- is.na(out) | is.infinite(out)
  if (any(bad)) {
    arg_error(arg, "dates: numbers (such as decimal years) or dates written YYYY-MM-DD",
              sprintf("'%s'", txt[which(bad)[1]]))
  }
  with_precision(out, text_date_precision(txt))
}

# Dates as decimal years, the day's start counted as a fraction of its year
# (2019-01-01 is 2019.0, 2020-07-02 is 2020.5), as dated-phylogeny tools
# count them.
decimal_year <- function(d) {
  out <- rep(NA_real_, length(d))
  ok <- !is.na(d)
  d <- as.Date(d[ok])
  y <- as.POSIXlt(d)$year + 1900L
  start <- as.Date(sprintf("%04d-01-01", y))
  end <- as.Date(sprintf("%04d-01-01", y + 1L))
  out[ok] <- y + as.numeric(d - start) / as.numeric(end - start)
  out
}
