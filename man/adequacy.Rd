\name{adequacy}
\alias{adequacy}
\alias{dravolin_adequacy}
\alias{print.dravolin_adequacy}
\alias{plot.dravolin_adequacy}
\title{Does the Fitted Model Produce Trees Like the Data?}
\description{
  Simulates trees from a fit with the data's sampling design and sets the
  data beside them: its lineages through time against the simulated
  envelope, and summary statistics with their tail probabilities among the
  simulations.
}
\usage{
adequacy(fit, R = 200L, level = 0.95, max_hosts = NULL,
         progress = interactive(), ...)

\method{plot}{dravolin_adequacy}(x, tree = 1L, log = "y", xlim = NULL, ylim = NULL,
     xlab = "age (time before the present)", ylab = "lineages", main = NULL,
     col = "black", band_col = "#4682B440", median_col = "steelblue",
     legend = TRUE, ...)
}
\arguments{
  \item{fit}{a fit of \code{\link{fit_bds}} or \code{\link{fit_finite}}.}
  \item{R}{the number of simulated data sets.}
  \item{level}{the level of the simulated band.}
  \item{max_hosts, progress}{as for \code{\link{bootstrap}}.}
  \item{\dots}{not used by \code{adequacy}; further graphical arguments for
    \code{plot}.}
  \item{x}{an \code{"dravolin_adequacy"} object.}
  \item{tree}{which tree of the fit to draw.}
  \item{log}{\code{"y"} for a log axis of lineage counts, \code{""} for a
    linear one; on a log axis the band is drawn down to 1 where
    simulated trees have no lineages.}
  \item{xlim, ylim, xlab, ylab, main}{axis ranges, labels and title; by
    default the age axis spans the data tree and 97.5 \% of the simulated
    ones, the present on the right.}
  \item{col, band_col, median_col}{colours of the data's curve, of the
    simulated band and of the simulated median.}
  \item{legend}{whether to draw the legend.}
}
\details{
  The trees are simulated as \code{\link{bootstrap}} simulates them, one
  per tree of the fit, through the user's \pkg{future} plan with
  \pkg{future}'s parallel-safe random numbers; the same seed gives the same
  check under every plan.

  The statistics of each tree are its root age (\code{height}), its number
  of tips, the lineages at a quarter, half and three quarters of the data
  tree's root age (\code{ltt_25}, \code{ltt_50}, \code{ltt_75}), and a
  gamma statistic: Pybus and Harvey's (2000) \eqn{\gamma}, computed from
  the lineage time between the root and each branching below it, where
  lineage time includes the lineages of serial samples (for a tree sampled
  at the present only it is their \eqn{\gamma}; negative values mean
  branchings nearer the root than under constant rates). For each, the
  shares of simulations at or below and at or above the data's value are
  given, and twice the smaller as a two-sided tail probability. In the
  sample-size design the number of tips is the data's in every
  simulation, so its tail probability is 1.
}
\value{
  An \code{"dravolin_adequacy"} list with \code{trees}, one element per
  tree of the fit: \code{ltt} (the data's, as \code{\link{ltt}}),
  \code{statistics} (a data frame: \code{statistic}, \code{observed},
  the simulated \code{median}, \code{lower_tail}, \code{upper_tail},
  \code{p_value}), \code{simulated} (the statistics of every simulation)
  and \code{envelope} (a data frame of \code{age}, \code{lower},
  \code{median} and \code{upper}); and \code{R}, \code{failed} (the
  simulations that failed, with their messages), \code{level},
  \code{model}, \code{call}. \code{plot} returns the element of the tree
  drawn, invisibly.
}
\references{
  Pybus, O. G. and Harvey, P. H. (2000) Testing macro-evolutionary models
  using incomplete molecular phylogenies. \emph{Proceedings of the Royal
  Society B} 267, 2267--2272.
}
\seealso{\code{\link{bootstrap}}, \code{\link{ltt}}}
\examples{
set.seed(1)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 30,
                         min_samples = 30)
fit <- fit_bds(sim, fixed = list(mu = 0.5))
if (requireNamespace("future.apply", quietly = TRUE) &&
    requireNamespace("progressr", quietly = TRUE)) {
  set.seed(2)
  check <- adequacy(fit, R = 40, progress = FALSE)
  print(check)
  plot(check)
}
}
