\name{plot.dravolin_grid}
\alias{plot.dravolin_grid}
\title{Plot a Likelihood Grid}
\description{
  A curve of the log-likelihood over one varying parameter of a grid from
  \code{\link{loglik_grid}}, or a filled contour over two, with the largest
  value marked.
}
\usage{
\method{plot}{dravolin_grid}(x, which = NULL, relative = FALSE, drop = 10, ...)
}
\arguments{
  \item{x}{a grid with one log-likelihood per row (for
    \code{loglik_finite}, give \code{infected}).}
  \item{which}{the one or two varying columns to plot; by default all
    varying columns, which must then be one or two. With more varying
    columns, each plotted point is the largest log-likelihood over the
    others (a profile over the grid).}
  \item{relative}{show the log-likelihood minus its maximum.}
  \item{drop}{for a contour: values more than this below the maximum are
    shown in the lowest band, so that the colours resolve the region of the
    maximum.}
  \item{\dots}{graphical parameters passed to \code{\link{plot.default}}
    or \code{\link{filled.contour}}.}
}
\details{
  The axis of a curve is titled log-likelihood, or profile log-likelihood
  where each point is the best over columns left out of the plot; the key
  of a contour, which is narrow, is titled on one line in the short form
  (\code{log L}, \code{profile log L}, with \code{- max} for
  \code{relative}); \code{ylab} and \code{key.title} override them. The
  largest value is marked; when it lies on the edge of the grid it is also
  circled in blue, the contour says so above the plot, and a warning names
  the column and value: the maximum may lie beyond the grid. Missing and infinite log-likelihoods (failed or
  impossible sets) are left out of a curve and left blank in a contour. A contour needs the two
  columns on a full grid, as \code{\link{expand.grid}} makes one.
}
\value{The plotted values, invisibly: a data frame of the plotted columns
  and \code{loglik}.}
\seealso{\code{\link{loglik_grid}}}
\examples{
tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5),
                 ttypes = c(0, 0, 0, 1, 1, 1))
g <- loglik_grid(loglik_bds, expand.grid(beta = seq(0.4, 4, length.out = 30),
                                         psi = seq(0.1, 1.5, length.out = 30)),
                 tree = tr, mu = 0.2)
plot(g)
plot(g, which = "beta", relative = TRUE)
}
