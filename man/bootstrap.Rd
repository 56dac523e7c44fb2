\name{bootstrap}
\alias{bootstrap}
\alias{dravolin_bootstrap}
\alias{simulate.dravolin_fit}
\alias{confint.dravolin_bootstrap}
\alias{summary.dravolin_bootstrap}
\alias{print.summary.dravolin_bootstrap}
\alias{print.dravolin_bootstrap}
\alias{plot.dravolin_bootstrap}
\title{Parametric Bootstrap of a Fit, and Trees Simulated from It}
\description{
  \code{bootstrap} simulates trees from a fitted model with the data's
  sampling design, refits each with the fit's own call, and returns the
  bootstrap distribution of the estimates with percentile intervals.
  \code{simulate} gives the simulated trees themselves.
}
\usage{
bootstrap(fit, R = 200L, level = 0.95, max_hosts = NULL,
          progress = interactive(), ...)

\method{simulate}{dravolin_fit}(object, nsim = 1, seed = NULL, max_hosts = NULL, ...)
\method{confint}{dravolin_bootstrap}(object, parm = NULL, level = object$level, ...)
\method{summary}{dravolin_bootstrap}(object, level = object$level, ...)
\method{plot}{dravolin_bootstrap}(x, parm = NULL, level = x$level, col = "grey80",
     line_col = "firebrick", ...)
}
\arguments{
  \item{fit, object}{a fit of \code{\link{fit_bds}} or
    \code{\link{fit_finite}}; for the methods, a \code{"dravolin_bootstrap"}
    object.}
  \item{R}{the number of bootstrap replicates.}
  \item{level}{the level of the percentile intervals.}
  \item{max_hosts}{the budget of hosts of one simulated epidemic
    (\code{\link{simulate_epidemic}}); by default 1000 per tip of the data,
    at least \eqn{10^5} and at most \eqn{10^7}. A replicate whose epidemic
    passes it fails.}
  \item{progress}{show progress (through \pkg{progressr}) whatever the
    handlers; with \code{FALSE} progress is still signalled to handlers
    that the user set up.}
  \item{nsim, seed}{the number of simulated data sets, and a seed to set
    first (as in \code{\link[stats]{simulate}}).}
  \item{parm}{names or positions of parameters; by default all.}
  \item{x}{a \code{"dravolin_bootstrap"} object.}
  \item{col, line_col}{colours of the histograms and of the lines marking
    the estimate (solid) and the interval (dashed).}
  \item{\dots}{not used by \code{bootstrap} and \code{simulate}; further
    graphical arguments for \code{plot}.}
}
\details{
  Every tree of the fit is simulated with its own design. A tree with no
  lineages at the present, fitted without rate shifts, is a sample of its
  size: the simulated epidemics stop at its number of samples, and the
  present is their last sample, as in the data. Otherwise an epidemic
  runs as long as the tree is old (its origin or root age), its rate
  periods begin at the fit's shift ages (estimated ones included), and the
  hosts infected at the end are sampled with the fitted \eqn{\rho}; when
  the tree has lineages at the present, only epidemics that last until
  then with a sample there count, and a crown tree (no root edge) is
  simulated as two such epidemics from its root, joined there. The
  rates (and \eqn{N} for the finite-population model) are the fitted and
  fixed values; every epidemic starts from one infected host.

  Each simulated data set is refitted by the fit's own call with the
  simulated trees in place of the data, so that fixed values, shifts, the
  likelihood's settings and the optimiser are those of the original fit.
  The call's other arguments are evaluated where \code{bootstrap} is
  called, as \code{\link{update}} would, and \code{cores} is dropped (the
  replicates are the parallel jobs). The replicates run through the
  user's \pkg{future} plan (\code{\link[future]{plan}}) with
  \pkg{future}'s parallel-safe random numbers (\code{future.seed = TRUE}):
  the same \code{\link{set.seed}} gives the same replicates under every
  plan. Both \pkg{future.apply} and \pkg{progressr} are needed.

  A replicate fails when its simulation does (no run reaches the design
  within the tries, or the epidemic passes \code{max_hosts}) or its refit
  stops with an error; the failures are counted and left out of the
  intervals, and \code{print} says how many there were and why.
}
\value{
  \code{bootstrap}: a \code{"dravolin_bootstrap"} list with
  \code{estimate} (the fit's estimates), \code{replicates} (a matrix with
  one row per replicate and one column per free parameter, \code{NA} for
  failed replicates), \code{loglik} (the refits' maxima), \code{failed} (a
  data frame of the failed replicates: \code{replicate}, \code{stage},
  \code{"simulation"} or \code{"refit"}, and the \code{message}),
  \code{R}, \code{level}, \code{model} and the fit's \code{call}.
  \code{confint}: a matrix of percentile intervals (quantiles of type 6).
  \code{summary}: a table of estimates, bootstrap means, standard errors
  and intervals, which prints itself. \code{simulate}: a list of
  \code{nsim} simulated data sets, each a \code{"dravolin_tree"} (or a list
  of them for a fit of several trees).
}
\seealso{\code{\link{fit_bds}}, \code{\link{confint.dravolin_fit}} (profile
  intervals), \code{\link{adequacy}}}
\examples{
set.seed(1)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 30,
                         min_samples = 30)
fit <- fit_bds(sim, fixed = list(mu = 0.5))
trees <- simulate(fit, nsim = 2)
trees[[1]]
if (requireNamespace("future.apply", quietly = TRUE) &&
    requireNamespace("progressr", quietly = TRUE)) {
  set.seed(2)
  b <- bootstrap(fit, R = 20, progress = FALSE)
  print(b)
  confint(b)                 # percentile intervals
  confint(fit)               # profile intervals, for comparison
}
}
