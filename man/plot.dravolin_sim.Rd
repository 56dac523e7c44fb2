\name{plot.dravolin_sim}
\alias{plot.dravolin_sim}
\title{Plot a Simulated Epidemic through Time}
\description{
  Draws the number of infected hosts through time as a step curve, with the
  sampling times marked and the rate shifts that the run reached as dotted
  lines, in base graphics.
}
\usage{
\method{plot}{dravolin_sim}(x, xlab = "time since the first infection",
     ylab = "number infected", main = NULL, col = "black",
     sample_col = "firebrick", xlim = NULL, ylim = NULL, log = "",
     legend = TRUE, max_markers = 300L, ...)
}
\arguments{
  \item{x}{a \code{"dravolin_sim"} object from \code{\link{simulate_epidemic}}.}
  \item{xlab, ylab, main}{axis labels and title.}
  \item{col}{colour of the curve.}
  \item{sample_col}{colour of the sampling marks (points on the curve and a
    rug on the time axis).}
  \item{xlim, ylim}{axis ranges; by default the whole run, and from 0 (or 1
    on a log axis) to a little above the peak, leaving room for the legend.}
  \item{log}{\code{"y"} for a log count axis, as for \code{\link{plot.default}};
    on it the curve leaves out the stretch with no one infected.}
  \item{legend}{draw a legend, in the upper corner where the curve stays
    lowest.}
  \item{max_markers}{at most this many sampling points are drawn, evenly
    spread over the samples, so that a large run does not hide its curve;
    the rug still marks every sample.}
  \item{\dots}{further graphical parameters for \code{\link{plot}}.}
}
\value{Invisibly, the curve: a data frame with columns \code{time} (clock
  time, 0 = infection of the index case) and \code{infected} (the number
  infected from that time on).}
\seealso{\code{\link{plot.dravolin_tree}} for the lineages of the sampled
  tree.}
\examples{
set.seed(2)
sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.6, N = 500,
                         max_samples = 60, min_samples = 30)
plot(sim)
plot(sim, log = "y", xlim = c(2, sim$end_time))
}
