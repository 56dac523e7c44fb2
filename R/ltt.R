# Lineages through time of a dated tree, a simulation or a "phylo" object:
# the count of lineages just older than each event age, after a first row
# at age 0 with the lineages extant at the present.

ltt <- function(tree, ...) {
  tr <- as_dravolin_tree(tree, ...)
  lin <- tree_lineages(tr)
  data.frame(age = c(0, tr$times), lineages = c(lin$present, lin$between))
}

# The LTT step function at given ages: the count in force just older than
# each age (at an event age, the count above it).
ltt_at <- function(l, ages) {
  l$lineages[pmax(1L, findInterval(ages, l$age))]
}
