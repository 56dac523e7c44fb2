\name{dravolin_tree}
\alias{dravolin_tree}
\alias{as_dravolin_tree}
\alias{as_dravolin_tree.default}
\alias{as_dravolin_tree.dravolin_tree}
\alias{as_dravolin_tree.dravolin_sim}
\alias{as_dravolin_tree.data.frame}
\alias{as_dravolin_tree.list}
\alias{as_dravolin_tree.phylo}
\alias{print.dravolin_tree}
\alias{as.data.frame.dravolin_tree}
\title{Dated Trees of Sampled Infections}
\description{
  The tree that the likelihoods read: the ages of its events, measured
  backwards from the present, with one event code per age.
}
\usage{
dravolin_tree(times, ttypes)

as_dravolin_tree(x, ...)
\method{as_dravolin_tree}{phylo}(x, youngest = NULL, rho_sampled = FALSE, ...)
\method{as_dravolin_tree}{dravolin_sim}(x, rho_sampled = FALSE, ...)
\method{as_dravolin_tree}{data.frame}(x, ...)
\method{as_dravolin_tree}{list}(x, ...)

\method{print}{dravolin_tree}(x, ...)
\method{as.data.frame}{dravolin_tree}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{times}{event ages: non-negative, finite, sorted in non-decreasing
    order; 0 is the present and the last age is the root.}
  \item{ttypes}{event codes, one per age: 0 a sampling event (a tip; the
    sampled host is removed), 1 a branching (a transmission) or the origin,
    2 a sampling event without removal, 4 a lineage that enters with no rate
    factor.}
  \item{x}{a tree: a \code{"dravolin_tree"}; a data frame or list with the
    ages in \code{times} (or \code{time}) and the codes in \code{ttypes} (or
    \code{type}), or an unnamed list of the two; a simulated epidemic
    (\code{"dravolin_sim"}); or a dated \pkg{ape} \code{"phylo"} object.}
  \item{youngest}{age of the youngest tip of a \code{"phylo"} object; by
    default the \code{"youngest_age"} attribute of \code{x} (set by
    \code{\link{as.phylo.dravolin_sim}}) or else 0.}
  \item{rho_sampled}{if \code{TRUE}, tips at the present (age 0) are
    lineages sampled at the present with probability \eqn{\rho}: they are left
    out of the events and count as lineages extant at the present.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{\dots}{not used.}
}
\details{
  Rate shifts (code 3) are not part of a tree: \code{\link{loglik_finite}}
  inserts them from its rate periods.

  A \code{"phylo"} object is checked before it is read: a two-column edge
  matrix with tips numbered \code{1..length(tip.label)} and internal nodes
  after them, \code{Nnode} internal nodes, one parent edge for every node but
  the root, every node reached from the root, finite non-negative branch
  lengths and a \code{root.edge} that is \code{NULL} or one finite length.
  Node ages come from the node depths (sums of branch lengths from the
  root): a sampling event (code 0) at the age of
  every tip, \eqn{c - 1} branchings (code 1) at the age of every internal
  node with \eqn{c} children, and the origin (code 1) at the top of the root
  edge. A tree without a root edge starts at its root with two lineages; its
  origin then has the age of the root, and the finite-population likelihood
  recognises the two equal root ages and corrects for them.

  Events that share an age are sorted with sampling events (codes 0, 2, 4)
  before branchings, so that the lineages joined by a branching exist below
  it and the root stays last. A data frame or list must already be sorted.

  A \code{"dravolin_tree"} is a plain list that can be edited, so it is
  checked again (ages, codes and their lengths) whenever it is converted or
  handed to a likelihood; the checks are linear in the number of events.
}
\value{
  A \code{"dravolin_tree"} object: a list with the double vector
  \code{times} and the integer vector \code{ttypes}.
  \code{as.data.frame} gives a data frame with those two columns.
}
\seealso{\code{\link{loglik_bds}}, \code{\link{loglik_finite}}}
\examples{
# three tips at ages 0, 0.4 and 0.9, branchings at 1.3 and 2, origin at 2.5
tr <- dravolin_tree(c(0, 0.4, 0.9, 1.3, 2, 2.5), c(0, 0, 0, 1, 1, 1))
tr
as.data.frame(tr)

if (requireNamespace("ape", quietly = TRUE)) {
  phy <- ape::read.tree(text = "((A:1.1,B:0.9):0.7,C:2):0.5;")
  as_dravolin_tree(phy)
}
}
