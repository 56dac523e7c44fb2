# Trees are checked on their way in, whatever their class: malformed "phylo"
# objects used to crash R inside ape (a wrong node number made ape's C code
# read out of bounds), and edited tree objects reached the native code
# unchecked.

# ((A:1.1,B:0.9):0.7,C:2):0.5; as ape::read.tree builds it.
phylo3 <- function(...) {
  p <- structure(list(edge = matrix(c(4L, 5L, 5L, 4L, 5L, 1L, 2L, 3L), 4),
                      edge.length = c(0.7, 1.1, 0.9, 2), tip.label = c("A", "B", "C"),
                      Nnode = 2L, root.edge = 0.5), class = "phylo")
  utils::modifyList(p, list(...))
}

test_that("malformed phylo objects give an R error naming the field, in a child process", {
  cycle <- rbind(c(4L, 3L), c(5L, 6L), c(6L, 5L), c(5L, 1L), c(6L, 2L))
  twice <- rbind(c(4L, 5L), c(5L, 1L), c(5L, 2L), c(4L, 2L))
  cases <- list(
    list(phylo3(tip.label = NULL), "'tree\\$tip.label' must be a character vector"),
    list(phylo3(edge = replace(phylo3()$edge, 5, 99L)),
         "'tree\\$edge' must be node numbers from 1 to 5 .* \\(got 99\\)"),
    list(phylo3(edge = matrix(0L, 0, 2)), "'tree\\$edge' must be a matrix with at least one edge"),
    list(phylo3(edge = replace(phylo3()$edge, 6, 0L)), "node numbers from 1 to 5 .*\\(got 0\\)"),
    list(phylo3(edge = replace(phylo3()$edge, 6, -3L)), "node numbers from 1 to 5 .*\\(got -3\\)"),
    list(phylo3(edge = replace(phylo3()$edge, 6, NA)), "'tree\\$edge' must be whole node numbers"),
    list(phylo3(edge = phylo3()$edge[, 1, drop = FALSE]), "'tree\\$edge' must be a two-column"),
    list(phylo3(edge = "a"), "'tree\\$edge' must be a two-column"),
    list(phylo3(edge = cycle, Nnode = 3L, edge.length = rep(1, 5)),
         "every node is reached from the root \\(got a cycle of edges\\)"),
    list(phylo3(edge = twice), "'tree\\$edge' must be a tree in which every tip has exactly one"),
    list(phylo3(edge = rbind(c(4L, 5L), c(5L, 1L), c(5L, 2L), c(4L, 3L), c(5L, 3L)),
                edge.length = rep(1, 5)), "every tip has exactly one parent edge"),
    list(phylo3(Nnode = 5L), "'tree\\$Nnode' must be the number of internal nodes in 'tree\\$edge' \\(2\\)"),
    list(phylo3(Nnode = 1L), "'tree\\$Nnode' must be the number of internal nodes"),
    list(phylo3(Nnode = NA), "'tree\\$Nnode' must be the number of internal nodes, a whole"),
    list(phylo3(Nnode = 2.5), "'tree\\$Nnode' must be the number of internal nodes, a whole"),
    list(phylo3(root.edge = NA), "'tree\\$root.edge' must be free of missing values"),
    list(phylo3(root.edge = Inf), "'tree\\$root.edge' must be finite"),
    list(phylo3(root.edge = "a"), "'tree\\$root.edge' must be a number"),
    list(phylo3(root.edge = -3), "'tree\\$root.edge' must be NULL or a finite length >= 0"),
    list(phylo3(root.edge = c(1, 2)), "'tree\\$root.edge' must be a single number"),
    list(phylo3(edge.length = c(0.7, Inf, 0.9, 2)), "'tree\\$edge.length' must be finite non-negative"),
    list(phylo3(edge.length = c(0.7, NA, 0.9, 2)), "'tree\\$edge.length' must be finite non-negative"),
    list(phylo3(edge.length = c(0.7, -1, 0.9, 2)), "'tree\\$edge.length' must be finite non-negative"),
    list(phylo3(edge.length = 1:3), "one length per edge \\(4\\)"),
    list(phylo3(edge.length = NULL), "'tree' must be a dated \"phylo\" object with branch lengths"),
    list(structure(1, class = "phylo"), "'tree' must be a \"phylo\" object \\(a list\\)"),
    list(phylo3(edge = rbind(c(4L, 1L), c(4L, 2L), c(4L, 3L)), Nnode = 1L,
                edge.length = c(1, 1, 1), root.edge = NULL), "'tree' must be a rooted")
  )
  got <- in_child(function(cases) {
    vapply(cases, function(cs) {
      tryCatch({ loglik_bds(cs[[1]], 1.5, 0.3, 0.4); "no error" },
               error = function(e) conditionMessage(e))
    }, "")
  }, cases)
  expect_length(got, length(cases))
  for (i in seq_along(cases)) expect_match(got[i], cases[[i]][[2]], info = paste("case", i))
  # The unedited object reads as before.
  expect_equal(as_dravolin_tree(phylo3())$times, c(0, 0.2, 0.4, 1.3, 2, 2.5), tolerance = 1e-14)
})

test_that("node depths without ape agree with ape's on random and caterpillar trees", {
  skip_if_not_installed("ape")
  set.seed(4)
  cat_tree <- ape::stree(2000, "left")
  cat_tree$edge.length <- runif(nrow(cat_tree$edge))
  for (phy in list(ape::rtree(300), ape::rcoal(50), cat_tree)) {
    got <- dravolin:::check_phylo(phy)$depth
    expect_equal(got, ape::node.depth.edgelength(phy), tolerance = 1e-12)
  }
})

test_that("edited tree objects and simulations are checked again on every way in", {
  good <- dravolin_tree(c(0, 0.3, 0.8, 1.3, 2, 2.3), c(0, 0, 0, 1, 1, 1))
  edit <- function(...) { tr <- good; l <- list(...); tr[names(l)] <- l; tr }
  cases <- list(
    list(edit(times = c(0.3, 0, 0.8, 1.3, 2, 2.3)), "'tree\\$times' must be sorted in non-decreasing"),
    list(edit(ttypes = c(0L, 9L, 0L, 1L, 1L, 1L)), "'tree\\$ttypes' must be event codes 0"),
    list(edit(ttypes = c(0L, NA, 0L, 1L, 1L, 1L)), "'tree\\$ttypes' must be free of missing values"),
    list(edit(ttypes = NULL), "'tree' must be a tree with elements 'times' \\(event ages\\) and 'ttypes'"),
    list(edit(times = c(0, 0.3, NaN, 1.3, 2, 2.3)), "'tree\\$times' must be free of missing values"),
    list(edit(times = c(0, 0.3, 0.8, 1.3, 2, Inf)), "'tree\\$times' must be finite"),
    list(edit(ttypes = c(0L, 0L, 1L)), "'tree\\$ttypes' must be as long as the event ages \\(6\\)"),
    list(edit(times = as.character(good$times)), "'tree\\$times' must be a non-empty numeric")
  )
  for (cs in cases) {
    expect_error(loglik_bds(cs[[1]], 1.5, 0.3, 0.4), cs[[2]])
    expect_error(loglik_finite(cs[[1]], N = 10, beta = 1.5, mu = 0.3, psi = 0.4), cs[[2]])
    expect_error(as_dravolin_tree(cs[[1]]), cs[[2]])
  }
  sim <- hand_sim()
  sim$tree$ttypes[1] <- 9L
  expect_error(loglik_bds(sim, 1.5, 0.3, 0.4), "'tree\\$tree\\$ttypes' must be event codes")
  sim$tree <- NULL
  expect_error(loglik_bds(sim, 1.5, 0.3, 0.4), "'tree\\$tree' must be a tree with elements")
  # An unedited object passes through with its values.
  expect_identical(as_dravolin_tree(good), good)
})

test_that("a run without samples has an empty tree that prints but has no likelihood", {
  set.seed(1)
  sim <- simulate_epidemic(beta = 1, mu = 0.1, psi = 0.1, max_time = 1e-3, min_samples = 0)
  expect_length(sim$tree$times, 0)
  expect_length(as_dravolin_tree(sim)$times, 0)
  expect_output(print(sim$tree), "0 events")
  expect_identical(summary(sim$tree)$tips, 0L)
  expect_error(loglik_bds(sim, 1, 0.1, 0.1), "'tree' must be a tree with at least one event")
  expect_error(plot(sim$tree), "'x' must be a tree with at least one event")
})
