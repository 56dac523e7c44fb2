\name{as.phylo.dravolin_sim}
\alias{as.phylo.dravolin_sim}
\title{The Sampled Tree of a Simulation as an ape Tree}
\description{
  Converts the sampled tree of a simulated epidemic, with its topology, to
  an \pkg{ape} \code{"phylo"} object.
}
\usage{
\method{as.phylo}{dravolin_sim}(x, tip_dates = FALSE, ...)
}
\arguments{
  \item{x}{a \code{"dravolin_sim"} object with at least two sampled hosts.}
  \item{tip_dates}{label each tip \code{"id|time"}, its host id and the
    clock time of its sampling (time since the first infection, written
    exactly), the form in which dated-phylogeny tools read sampling dates.}
  \item{\dots}{not used.}
}
\details{
  The method is registered for the generic \code{ape::as.phylo} and is
  available when \pkg{ape} is installed. The tree is rebuilt from the host
  table: each host's lineage runs from its infection to its end, and a
  transmission is a node of the sampled tree when both the infectee's
  subtree and the rest of the infector's lineage lead to sampled hosts.
  Tips are labelled with the host ids; branch lengths are clock time. The
  root edge runs from the infection of the index case to the first branching,
  and the attribute \code{"youngest_age"} keeps the age of the youngest tip
  so that \code{\link{as_dravolin_tree}} restores the ages exactly.

  Newick text has room for branch lengths only: written with
  \code{ape::write.tree} and read back, the tree loses that attribute, and
  with it the time between the youngest sample and the end of the run (the
  end need not be a sampling when the run stopped at \code{max_time} or by
  extinction). With \code{tip_dates = TRUE} the labels keep the sampling
  times, and \code{as_dravolin_tree(phy, tip_dates = "\\\\|(.*)$",
  present = sim$end_time)} restores the ages; \code{youngest} does the same
  for a caller who knows the age of the youngest sample. Write with
  \code{digits = 17} for lengths that read back exactly (\code{write.tree}
  writes 10 digits by default).
}
\value{A rooted, binary \code{"phylo"} object with a root edge.}
\examples{
# Inside the if block only print() shows a value.
if (requireNamespace("ape", quietly = TRUE)) {
  set.seed(2)
  # stopped at a time, not at a sample: the youngest tip is older than 0
  sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.6, max_time = 2.5,
                           max_samples = 30, min_samples = 8)
  phy <- ape::as.phylo(sim)
  print(phy)                     # tips, nodes, labels, rooted with a root edge
  print(attr(phy, "youngest_age"))  # age of the youngest tip
  plot(phy, root.edge = TRUE)
  # the same likelihood from either form
  print(c(sim = loglik_bds(sim, 2, 0.4, 0.6), phylo = loglik_bds(phy, 2, 0.4, 0.6)))

  # through Newick text and back, with the sampling times in the labels
  txt <- ape::write.tree(ape::as.phylo(sim, tip_dates = TRUE), digits = 17)
  back <- ape::read.tree(text = txt)
  print(head(back$tip.label))    # "id|time"
  # without the ages, the youngest tip is taken to be at the present
  print(loglik_bds(back, 2, 0.4, 0.6))
  tr <- as_dravolin_tree(back, tip_dates = "\\\\|(.*)$", present = sim$end_time)
  print(loglik_bds(tr, 2, 0.4, 0.6))   # the ages restored: as from sim
}
}
