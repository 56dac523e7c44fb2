\name{plot.dravolin_sim}
\alias{plot.dravolin_sim}
\title{Plot a Simulated Epidemic through Time}
\description{
  Draws the number of infected hosts through time as a step curve, with the
  sampling times marked, in base graphics.
}
\usage{
\method{plot}{dravolin_sim}(x, xlab = "time since the first infection",
     ylab = "number infected", main = NULL, col = "black",
     sample_col = "firebrick", ...)
}
\arguments{
  \item{x}{a \code{"dravolin_sim"} object from \code{\link{simulate_epidemic}}.}
  \item{xlab, ylab, main}{axis labels and title.}
  \item{col}{colour of the curve.}
  \item{sample_col}{colour of the sampling marks (points on the curve and a
    rug on the time axis).}
  \item{\dots}{further graphical parameters for \code{\link{plot}}.}
}
\value{Invisibly, the curve: a data frame with columns \code{time} (clock
  time, 0 = infection of the index case) and \code{infected} (the number
  infected from that time on).}
\examples{
set.seed(2)
sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.6, N = 500,
                         max_samples = 30)
plot(sim)
}
