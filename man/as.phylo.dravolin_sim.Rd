\name{as.phylo.dravolin_sim}
\alias{as.phylo.dravolin_sim}
\title{The Sampled Tree of a Simulation as an ape Tree}
\description{
  Converts the sampled tree of a simulated epidemic, with its topology, to
  an \pkg{ape} \code{"phylo"} object.
}
\usage{
\method{as.phylo}{dravolin_sim}(x, ...)
}
\arguments{
  \item{x}{a \code{"dravolin_sim"} object with at least two sampled hosts.}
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
}
\value{A rooted, binary \code{"phylo"} object with a root edge.}
\examples{
if (requireNamespace("ape", quietly = TRUE)) {
  set.seed(3)
  sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.6, max_samples = 15,
                           min_samples = 10)
  phy <- ape::as.phylo(sim)
  plot(phy, root.edge = TRUE)
  # the same likelihood from either form
  c(loglik_bds(sim, 2, 0.4, 0.6), loglik_bds(phy, 2, 0.4, 0.6))
}
}
