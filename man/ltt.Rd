\name{ltt}
\alias{ltt}
\title{Lineages through Time}
\description{
  The number of lineages of a dated tree through time, as a table: for
  every event age, the lineages just older than it.
}
\usage{
ltt(tree, ...)
}
\arguments{
  \item{tree}{a \code{"dravolin_tree"}, a simulated epidemic, a dated
    \pkg{ape} \code{"phylo"} object, or a data frame or list of event ages
    and codes (see \code{\link{as_dravolin_tree}}).}
  \item{\dots}{options of \code{\link{as_dravolin_tree}} for
    \code{"phylo"} trees (\code{tol}, \code{tip_dates}, ...) and
    \code{rho_sampled}.}
}
\value{
  A data frame with columns \code{age} and \code{lineages}: a first row
  at age 0 with the lineages extant at the present, then one row per event
  of the tree in order of age, with the number of lineages from that age
  to the next event's (just older than the event). The count above the
  origin is 0. This is the step function that
  \code{\link{plot.dravolin_tree}} draws.
}
\seealso{\code{\link{plot.dravolin_tree}}, \code{\link{adequacy}}}
\examples{
tr <- dravolin_tree(c(0, 0.5, 1, 2), c(0L, 0L, 1L, 1L))
ltt(tr)
set.seed(1)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 20)
head(ltt(sim))
if (requireNamespace("ape", quietly = TRUE)) {
  ltt(ape::read.tree(text = "((A:1,B:1):1,C:2);"))
}
}
