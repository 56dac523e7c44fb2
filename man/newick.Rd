\name{newick}
\alias{newick}
\title{Newick Text of a Transmission Tree}
\description{
  The whole transmission tree below one host of a simulated epidemic, sampled
  or not, as Newick text written by the library's Newick writer.
}
\usage{
newick(x, host = 0L)
}
\arguments{
  \item{x}{a \code{"dravolin_sim"} object.}
  \item{host}{the \code{id} of the host at the top of the text (0 for the
    index case).}
}
\details{
  Every transmission is a node that joins the infector's continuing lineage
  and the infectee's subtree. Tips are labelled \code{'id'}, or
  \code{'id+'} for a sampled host; each host's own label stands at the end of
  its lineage (its sampling, removal or the end of the run). Branch lengths
  are clock time, written with six significant digits. The text ends with a
  semicolon, so that \code{ape::read.tree(text = newick(x))} reads it.
}
\value{A character string.}
\seealso{\code{\link{as.phylo.dravolin_sim}} for the sampled tree alone.}
\examples{
set.seed(4)
sim <- simulate_epidemic(beta = 1.5, mu = 0.5, psi = 0.5, max_samples = 5)
newick(sim)
}
