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
              if (is.matrix(edge)) sprintf("%s matrix with %d columns", typeof(edge), ncol(edge))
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
  if (length(inner) != nnode && all(edge >= 1 & edge <= ntip + length(inner))) {
    arg_error(field("Nnode"),
              sprintf("the number of internal nodes in '%s' (%d)", field("edge"),
                      length(inner)),
              show_value(nnode))
  }
  nn <- ntip + nnode
  out <- edge < 1 | edge > nn
  if (any(out)) {
    arg_error(field("edge"),
              sprintf("node numbers from 1 to %d (%d tips, then %d internal nodes)",
                      nn, ntip, as.integer(nnode)),
              show_value(unique(edge[out])))
  }
  parent <- as.integer(edge[, 1])
  child <- as.integer(edge[, 2])
  if (any(parent <= ntip)) {
    arg_error(field("edge"), sprintf("tips (nodes 1 to %d) only as children", ntip),
              paste("parent", show_value(unique(parent[parent <= ntip]))))
  }
  if (length(inner) != nnode) {
    arg_error(field("Nnode"),
              sprintf("the number of internal nodes in '%s' (%d)", field("edge"),
                      length(inner)),
              show_value(nnode))
  }
  nparents <- tabulate(child, nn)
  tips_missing <- which(nparents[seq_len(ntip)] != 1L)
  if (length(tips_missing)) {
    arg_error(field("edge"), "a tree in which every tip has exactly one parent edge",
              sprintf("tip %d has %d", tips_missing[1], nparents[tips_missing[1]]))
  }
  root <- which(nparents == 0L)
  if (length(root) != 1L || m != nn - 1L || any(nparents > 1L)) {
    arg_error(field("edge"), "a tree: one root, and one parent edge for every other node",
              sprintf("%d edges for %d nodes, %d without a parent", m, as.integer(nn),
                      length(root)))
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
       child = child, length = as.double(len), root_edge = root_edge,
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
phylo_to_tree <- function(x, youngest = NULL, rho_sampled = FALSE) {
  ph <- check_phylo(x)
  ntip <- ph$ntip
  kids <- tabulate(ph$parent, ntip + ph$nnode)
  if (is.null(ph$root_edge) && kids[ph$root] > 2L) {
    arg_error("tree", "a rooted \"phylo\" object", "unrooted")
  }
  if (is.null(youngest)) youngest <- attr(x, "youngest_age")
  if (is.null(youngest)) youngest <- 0
  youngest <- check_number(youngest, "youngest", lower = 0)
  check_flag(rho_sampled, "rho_sampled")
  depth <- ph$depth
  top <- max(depth[seq_len(ntip)])
  age <- youngest + (top - depth)
  internal <- seq.int(ntip + 1L, length.out = ph$nnode)
  branchings <- rep(age[internal], pmax(kids[internal] - 1L, 0L))
  tips <- age[seq_len(ntip)]
  # Tips at the root age belong below it, which is where the tie rule sorts
  # them; a tip exactly at the present with rho_sampled becomes a lineage
  # sampled at the present.
  if (rho_sampled) tips <- tips[tips > sqrt(.Machine$double.eps) * max(1, top)]
  origin <- age[ph$root] + (if (is.null(ph$root_edge)) 0 else ph$root_edge)
  times <- c(tips, branchings, origin)
  ttypes <- c(rep(0L, length(tips)), rep(1L, length(branchings) + 1L))
  s <- sort_events(times, ttypes)
  new_tree(s$times, s$ttypes)
}
