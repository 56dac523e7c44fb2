\name{newick}
\alias{newick}
\title{Newick Text of a Transmission Tree}
\description{
  The whole transmission tree below one host of a simulated epidemic, sampled
  or not, as Newick text written by the library's Newick writer.
}
\usage{
newick(x, host = 0L, digits = NULL, quote = FALSE)
}
\arguments{
  \item{x}{a \code{"dravolin_sim"} object.}
  \item{host}{the \code{id} of the host at the top of the text (0 for the
    index case).}
  \item{digits}{significant digits of the branch lengths, 1 to 17;
    \code{NULL} (the default) writes each length as the shortest text that
    reads back to the same double, so that nothing is lost.}
  \item{quote}{write the labels in single quotes. Newick needs no quotes for
    these labels; \code{digits = 6, quote = TRUE} gives the library's own
    form, that of its exported writer \code{newickString}.}
}
\details{
  Every transmission is a node that joins the infector's continuing lineage
  and the infectee's subtree. Tips are labelled \code{id}, or \code{id+} for
  a sampled host; each host's own label stands at the end of its lineage
  (its sampling, removal or the end of the run). Branch lengths are clock
  time. The text ends with a semicolon, so that
  \code{ape::read.tree(text = newick(x))} reads it.

  The host table is checked first (hosts in order of infection, each
  infector before its infectees, ages that fit together), so that a table
  edited by hand gives an R error that names the faulty column instead of
  text without a tree.
}
\value{A character string.}
\seealso{\code{\link{as.phylo.dravolin_sim}} for the sampled tree alone.}
\examples{
set.seed(4)
sim <- simulate_epidemic(beta = 1.5, mu = 0.5, psi = 0.5, max_samples = 5,
                         min_samples = 5)
newick(sim)
newick(sim, digits = 6, quote = TRUE)
}
