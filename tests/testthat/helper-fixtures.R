# A small dated tree written three ways. As Newick, ((A:1,B:0.5):0.7,C:2):0.3
# has the root 2 before the present, C at the present, A at 0.3, B at 0.8,
# the A-B branching at 1.3 and the origin (top of the root edge) at 2.3.
small_newick <- "((A:1,B:0.5):0.7,C:2):0.3;"
small_df <- data.frame(times = c(0, 0.3, 0.8, 1.3, 2, 2.3),
                       ttypes = c(0L, 0L, 0L, 1L, 1L, 1L))

native_bds <- function(pars, tree, flags) {
  .Call("infTreeEval", pars, tree$times, tree$ttypes, flags, PACKAGE = "dravolin")
}

# A simulation object made by hand (the host table of the simulator's
# result): host 0 infected at 0 and sampled at 4, host 1 infected by 0 at 1
# and sampled at 3, host 2 infected by 0 at 2 and removed at 2.5; the run
# ends at 4. Ages are times before the end.
hand_sim <- function() {
  T <- 4
  res <- list(times = c(T - 1, T, T - 3, T - 4), ttypes = c(1L, 1L, 0L, 0L),
              itimes = T - c(0, 1, 2), dtimes = T - c(4, 3, 2.5),
              dtypes = c(0L, 0L, -1L), id = 0:2, parent = c(-1L, 0L, 0L))
  dravolin:::new_sim(res, N = Inf, beta = 1, mu = 0.1, psi = 0.5, max_samples = 2L,
                     min_samples = 1L, max_time = Inf, tries = 1L)
}

expect_valid_phylo <- function(phy) {
  out <- paste(utils::capture.output(ape::checkValidPhylo(phy)), collapse = "\n")
  expect_match(out, "Done")
  expect_no_match(out, "FATAL|MODERATE")
}
