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
\method{as_dravolin_tree}{phylo}(x, youngest = NULL, rho_sampled = NULL,
  tol = NULL, tip_dates = NULL, present = NULL, ...)
\method{as_dravolin_tree}{dravolin_sim}(x, rho_sampled = NULL, ...)
\method{as_dravolin_tree}{dravolin_tree}(x, rho_sampled = NULL, ...)
\method{as_dravolin_tree}{data.frame}(x, rho_sampled = NULL, ...)
\method{as_dravolin_tree}{list}(x, rho_sampled = NULL, ...)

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
    \code{\link{as.phylo.dravolin_sim}}) or else 0. Branch lengths cannot
    hold the time between the youngest sample and the present; give it here
    or through \code{tip_dates} and \code{present}.}
  \item{rho_sampled}{whether tips at the present (age 0) are lineages
    sampled at the present with probability \eqn{\rho}: they are then left
    out of the events and count as lineages extant at the present. By default
    (\code{NULL}) a \code{"phylo"} tree whose tips all lie at the present
    (within \code{tol}) is read that way, as is a simulation without serial
    sampling (\eqn{\psi = 0}); a serially sampled tree keeps its youngest
    tips as serial samples, and trees given by their events are kept as they
    are. \code{TRUE} or \code{FALSE} decides for any tree.}
  \item{tol}{tolerance on the tip ages of a \code{"phylo"} object, as a
    fraction of the tree height (the depth of the deepest tip): tips within
    it of the youngest tip are put exactly at its age. The default follows
    the precision of the branch lengths: for lengths written with \eqn{d}
    decimals it is \eqn{k 10^{-d}} relative to the height, \eqn{k} being the
    largest number of edges between the root and a tip (the most that
    rounding can move two tips apart), at least \code{sqrt(.Machine$double.eps)}
    and at most \code{1e-4}; so a tree sampled at the present that was written
    as six-decimal Newick text reads as sampled at the present.}
  \item{tip_dates}{sampling dates of the tips of a \code{"phylo"} object:
    numbers in the unit of the branch lengths (such as decimal years), or
    \code{Date}s or text \code{"YYYY-MM-DD"}, both converted to decimal
    years; named by tip label, or in the order of \code{x$tip.label}. A single
    character string is a regular expression (Perl syntax) that finds the
    date in each tip label: its first parenthesised group, or else the whole
    match, such as \code{"\\\\|([^|]*)$"} for labels written
    \code{"A123|2019.45"}. The dates must agree with the branch lengths up
    to the rounding of both: by default each date stands for any time within
    half a unit of its last digit (0.005 for \code{"2019.74"}; for numbers,
    of the last decimal that all the dates hold) or within its day for
    \code{"YYYY-MM-DD"} and \code{Date}s, and the tolerance is that of the
    date, that of the rest of the dates and the rounding of the branch
    lengths (as for \code{tol}); a \code{tol} given replaces all of it.
    Dates that disagree by more are refused with the tip, by how much they
    disagree and the \code{tol} that would accept them. The finer of the two
    fixes the ages: dates at least as precise as the branch lengths give
    the tip ages (the lengths the ages of the nodes); coarser dates, such as
    calendar days or two-decimal years, only place the tree, whose ages then
    come from the branch lengths, the youngest tip at the present (or, with
    \code{present}, at the age that the dates give it on average).}
  \item{present}{the date of the present, in the form of \code{tip_dates};
    by default the youngest tip date.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{\dots}{nothing: any further argument, such as a misspelt option,
    stops with an error that names it. \code{youngest}, \code{tol},
    \code{tip_dates} and \code{present} apply to \code{"phylo"} objects
    only and are refused for other trees.}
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

  Newick text rounds branch lengths, so a tree whose tips were all at the
  present is read back with tip depths that differ slightly; \code{tol}
  puts such tips back at one age. A likelihood with \eqn{\psi = 0} warns
  when it meets tips sampled through \eqn{\psi} and names this remedy; one
  with \eqn{\rho = 0} warns when it meets lineages sampled at the present
  and names \code{rho > 0} or \code{rho_sampled = FALSE}.

  A \code{"dravolin_tree"} is a plain list that can be edited, so it is
  checked again (ages, codes and their lengths) whenever it is converted or
  handed to a likelihood; the checks are linear in the number of events.
}
\value{
  A \code{"dravolin_tree"} object: a list with the double vector
  \code{times} and the integer vector \code{ttypes}.
  \code{as.data.frame} gives a data frame with those two columns.
}
\seealso{\code{\link{loglik_bds}}, \code{\link{loglik_finite}};
  \code{\link{plot.dravolin_tree}} and \code{\link{summary.dravolin_tree}}}
\examples{
# three tips at ages 0, 0.4 and 0.9, branchings at 1.3 and 2, origin at 2.5
tr <- dravolin_tree(c(0, 0.4, 0.9, 1.3, 2, 2.5), c(0, 0, 0, 1, 1, 1))
tr
as.data.frame(tr)

if (requireNamespace("ape", quietly = TRUE)) {
  phy <- ape::read.tree(text = "((A:1.1,B:0.9):0.7,C:2):0.5;")
  print(as_dravolin_tree(phy))

  # sampled at the present, written with six decimals
  phy <- ape::read.tree(text = "((A:0.500001,B:0.5):0.5,C:1):0.2;")
  print(as_dravolin_tree(phy))           # three lineages at the present
  print(as_dravolin_tree(phy, tol = 0))  # three serial samples

  # sampling dates in the tip labels fix the ages
  phy <- ape::read.tree(text = "((A|2019.4:1.1,B|2019.2:0.9):0.7,C|2019.6:2);")
  print(as_dravolin_tree(phy, tip_dates = "\\\\|(.*)$"))
  print(as_dravolin_tree(phy, tip_dates = "\\\\|(.*)$", present = 2020))

  # calendar days, coarser than the branch lengths: these fix the ages
  phy <- ape::read.tree(text = "((A|2019-05-27:1.1,B|2019-03-16:0.9):0.7,C|2019-08-08:2);")
  print(as_dravolin_tree(phy, tip_dates = "\\\\|(.*)$"))
}
}
