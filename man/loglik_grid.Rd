\name{loglik_grid}
\alias{loglik_grid}
\title{Likelihoods over a Grid of Parameter Sets}
\description{
  Evaluates a likelihood function once per parameter set, optionally spread
  over several processes, with a progress bar for long grids.
}
\usage{
loglik_grid(fun, grid, ..., cores = 1L, progress = interactive())
}
\arguments{
  \item{fun}{the function to evaluate, such as \code{\link{loglik_bds}} or
    \code{\link{loglik_finite}}.}
  \item{grid}{a data frame with one row per parameter set and one column per
    argument of \code{fun} (for example made with \code{\link{expand.grid}}),
    or a list of parameter sets, each a named list or named vector.}
  \item{\dots}{arguments of \code{fun} that stay fixed, such as the tree.}
  \item{cores}{number of processes. With more than one, the parameter sets
    are shared out with \code{parallel::mclapply} (forked processes) or, where
    the platform does not fork, on a socket cluster.}
  \item{progress}{show a text progress bar.}
}
\details{
  The finite-population model keeps its state in one process-wide record,
  so evaluations must not overlap within a process; every worker process
  has its own record, so spreading over processes is safe where threads are
  not. The results do not depend on \code{cores}.

  If an evaluation fails, \code{loglik_grid} stops with the number of the
  failing parameter set and its error message.
}
\value{
  For a data frame \code{grid}: the grid with a column \code{loglik} added,
  numeric when every evaluation gives one number, otherwise a list column.
  For a list \code{grid}: a numeric vector, or a list when some evaluation
  gives more than one number.
}
\seealso{\code{\link{loglik_bds}}, \code{\link{loglik_finite}}}
\examples{
tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5),
                 ttypes = c(0, 0, 0, 1, 1, 1))
g <- loglik_grid(loglik_bds, expand.grid(beta = c(1, 1.5, 2), mu = c(0.2, 0.4)),
                 tree = tr, psi = 0.4)
g
# the same on two processes
g2 <- loglik_grid(loglik_bds, expand.grid(beta = c(1, 1.5, 2), mu = c(0.2, 0.4)),
                  tree = tr, psi = 0.4, cores = 2)
all.equal(g, g2)

loglik_grid(loglik_finite, data.frame(beta = c(1, 1.5, 2)), tree = tr,
            N = 20, mu = 0.3, psi = 0.4, infected = 1)
}
