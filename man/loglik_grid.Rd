\name{loglik_grid}
\alias{loglik_grid}
\title{Likelihoods over a Grid of Parameter Sets}
\description{
  Evaluates a likelihood function once per parameter set, through the
  \pkg{future} framework when it is installed (the user's
  \code{\link[future]{plan}} decides where), with progress reported through
  \pkg{progressr}.
}
\usage{
loglik_grid(fun, grid, ..., cores = NULL, progress = interactive())
}
\arguments{
  \item{fun}{the function to evaluate, such as \code{\link{loglik_bds}} or
    \code{\link{loglik_finite}}.}
  \item{grid}{a data frame with one row per parameter set and one column per
    argument of \code{fun} (for example made with \code{\link{expand.grid}}),
    or a list of parameter sets, each a named list or named vector.}
  \item{\dots}{arguments of \code{fun} that stay fixed, such as the tree.}
  \item{cores}{\code{NULL} to run under the \pkg{future} plan in force
    (sequential unless the user chose another), or a number of local worker
    processes for this call only: forked where the platform allows it,
    otherwise background R sessions. Without \pkg{future}, the sets are
    shared out with \pkg{parallel}.}
  \item{progress}{show progress with \pkg{progressr}'s handlers (its
    progress is signalled in any case, so that global handlers show it).}
}
\details{
  The finite-population model keeps its state in one process-wide record,
  so evaluations must not overlap within a process; every worker of a
  \pkg{future} plan (multicore, multisession, a cluster, a scheduler
  through \pkg{future.batchtools}) is a process of its own, so spreading
  over them is safe where threads are not. No random numbers are drawn in
  the likelihoods, so the results do not depend on the plan or on
  \code{cores}.

  \strong{Which plan pays.} The sets go to the workers in one chunk per
  worker (the sets of a chunk spread over the whole grid, so that work
  growing along the grid, as with \eqn{N}, is shared evenly), with
  \code{fun} and the fixed arguments (the tree) once per chunk, and one
  result message back per chunk; progress counts the chunks as they come
  back. Each chunk still costs a message to its worker and one back: a
  few milliseconds for forked workers (\code{cores = n}, or
  \code{plan(multicore)}); for background sessions
  (\code{plan(multisession)}, a cluster) on Linux, a message of some
  kilobytes can wait some 40 ms for the worker's acknowledgement (Nagle's
  algorithm on the session's sockets), once per call as the chunks go out
  together; \code{options(socketOptions = "no-delay")}, set \emph{before}
  the plan is made, removes that wait. So: cheap evaluations (the closed
  form at microseconds each, grids of a few hundredths of a second) are
  best left sequential; a grid of a tenth of a second or more per worker
  pays on any local plan (the 225-point finite-population grid of
  \file{bench/grid}, 0.35 to 0.6 s sequentially: 1.6 to 3 times as fast on
  four warm multisession workers, 1.9 to 3.7 times with \code{"no-delay"},
  1.6 to 3 times with \code{cores = 4}); expensive evaluations (large
  \eqn{N}, \code{method = "full"}) pay on any plan.

  \strong{Interrupts.} Ctrl-C during a parallel grid stops the work it
  started: forked workers are killed, and the local workers of a
  multisession or cluster plan that hold its chunks are killed and the
  plan is started afresh with new workers (the plan stays the same), so
  that the next call does not wait for abandoned sets. Workers on other
  machines cannot be stopped from here: their chunks run to the end, and
  the next call may wait for them. A time limit (\code{\link{setTimeLimit}})
  reached during the grid is an error that ends the whole call, not a
  failed set.

  A parameter set whose evaluation fails gives \code{NA}, and one warning
  names the failed sets with their error messages; the other sets keep
  their values. A column of \code{grid} or a fixed argument that is not an
  argument of \code{fun} (unless \code{fun} takes \code{...}) is an
  error before anything is evaluated.
}
\value{
  For a data frame \code{grid}: the grid with a column \code{loglik} added,
  numeric when every evaluation gives one number, otherwise a list column,
  of class \code{"dravolin_grid"} (see \code{\link{plot.dravolin_grid}}).
  For a list \code{grid}: a numeric vector, or a list when some evaluation
  gives more than one number.
}
\seealso{\code{\link{loglik_bds}}, \code{\link{loglik_finite}},
  \code{\link{plot.dravolin_grid}}, \code{\link{fit_bds}}}
\examples{
tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5),
                 ttypes = c(0, 0, 0, 1, 1, 1))
g <- loglik_grid(loglik_bds, expand.grid(beta = c(1, 1.5, 2), mu = c(0.2, 0.4)),
                 tree = tr, psi = 0.4)
g
# the same on two local processes
g2 <- loglik_grid(loglik_bds, expand.grid(beta = c(1, 1.5, 2), mu = c(0.2, 0.4)),
                  tree = tr, psi = 0.4, cores = 2)
all.equal(g, g2)
plot(g)

# a set that fails gives NA and a warning
loglik_grid(loglik_bds, data.frame(beta = c(1, -1)), tree = tr, mu = 0.2, psi = 0.4)

g3 <- loglik_grid(loglik_finite, data.frame(beta = seq(0.5, 3, by = 0.1)), tree = tr,
                  N = 20, mu = 0.3, psi = 0.4, infected = 1)
plot(g3, relative = TRUE)

\dontrun{
# any future plan: here two background R sessions, whose sockets do not
# hold back small messages (set before the plan is made)
options(socketOptions = "no-delay")
future::plan(future::multisession, workers = 2)
loglik_grid(loglik_bds, expand.grid(beta = c(1, 1.5, 2), mu = c(0.2, 0.4)),
            tree = tr, psi = 0.4)
future::plan(future::sequential)
}
}
