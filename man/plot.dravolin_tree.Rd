\name{plot.dravolin_tree}
\alias{plot.dravolin_tree}
\alias{summary.dravolin_tree}
\alias{print.summary.dravolin_tree}
\title{Lineages through Time and a Summary of a Dated Tree}
\description{
  \code{plot} draws the number of lineages of a dated tree through time,
  with its sampling events marked; \code{summary} counts its tips,
  lineages at the present and branchings, and gives its root and origin
  ages.
}
\usage{
\method{plot}{dravolin_tree}(x, log = "y", xlim = NULL, ylim = NULL,
     xlab = "age (time before the present)", ylab = "lineages", main = NULL,
     col = "black", sample_col = "firebrick", legend = TRUE,
     max_markers = 300L, ...)
\method{summary}{dravolin_tree}(object, ...)
\method{print}{summary.dravolin_tree}(x, ...)
}
\arguments{
  \item{x, object}{a \code{"dravolin_tree"} (see \code{\link{as_dravolin_tree}}
    for other forms of trees); for \code{print}, a summary.}
  \item{log}{\code{"y"} (the default) for a log axis of lineage counts,
    \code{""} for a linear one.}
  \item{xlim, ylim}{axis ranges; by default from the origin (left) to the
    present (right), and from 1 lineage to a little above the most.}
  \item{xlab, ylab, main}{axis labels and title.}
  \item{col}{colour of the curve.}
  \item{sample_col}{colour of the sampling events (filled points, on the
    step each makes) and of the lineages sampled at the present (a circle
    at age 0).}
  \item{legend}{draw a legend.}
  \item{max_markers}{at most this many sampling events are marked, evenly
    spread over them, so that a large tree does not hide its curve.}
  \item{\dots}{further graphical parameters for \code{\link{plot}}.}
}
\details{
  Ages increase to the left, so that time runs from the origin to the
  present. Each count holds from an event's age to the next event's. A
  crown tree (one without a root edge, written with its root branching and
  its origin at one age) starts with two lineages at its root; a stem tree
  has one lineage on its root edge, from the origin to the root. On a log
  axis the stretch below the youngest tip of a tree with nothing sampled at
  the present is left out.

  The summary counts tips sampled through time (sampling events, with and
  without removal), lineages extant at the present (sampled with
  probability \eqn{\rho}), branchings (the origin is not one) and lineages
  entering; the root is the oldest branching, the origin the last event.
}
\value{
  \code{plot}: invisibly, the lineages through time as \code{\link{ltt}}
  gives them.
  \code{summary}: a \code{"summary.dravolin_tree"} list with \code{events},
  \code{tips}, \code{tips_removed}, \code{at_present}, \code{branchings},
  \code{entering}, \code{tip_ages} (youngest and oldest), \code{root_age},
  \code{origin_age}, \code{stem} (the root edge) and \code{form}
  (\code{"crown"} or \code{"stem"}).
}
\seealso{\code{\link{ltt}}, \code{\link{dravolin_tree}}, \code{\link{plot.dravolin_sim}}}
\examples{
set.seed(2)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 40,
                         min_samples = 20)
tr <- as_dravolin_tree(sim)
summary(tr)
plot(tr)
plot(tr, log = "")

if (requireNamespace("ape", quietly = TRUE)) {
  phy <- ape::read.tree(text = "((A:0.500001,B:0.5):0.5,C:1);")
  summary(as_dravolin_tree(phy))     # a crown tree sampled at the present
}
}
