\name{dravolin-package}
\alias{dravolin-package}
\alias{dravolin}
\docType{package}
\title{Likelihoods and Simulation of Sampled Epidemic Trees}
\description{
  Log-likelihoods of dated trees of sampled infections (transmission trees)
  under two epidemic models with sampling, and simulation of such epidemics
  reproducible from R's random seed.
}
\details{
  \itemize{
    \item \code{\link{simulate_epidemic}} simulates an epidemic in a finite or
      unlimited population and returns the sampled tree, the host table and
      the settings as a \code{"dravolin_sim"} object, with
      \code{print}, \code{summary} and \code{plot} methods, conversion to an
      \pkg{ape} \code{"phylo"} object (\code{\link{as.phylo.dravolin_sim}}) and
      Newick text of the transmission tree below any host
      (\code{\link{newick}}).
    \item \code{\link{loglik_bds}}: the closed-form log-likelihood under a
      linear birth-death-sampling model (an unlimited population).
    \item \code{\link{loglik_finite}}: the log-likelihood under an epidemic in
      a population of \eqn{N} hosts, for every number of infected hosts at the
      root, with rate periods.
    \item \code{\link{loglik_grid}}: many evaluations over a grid or a list of
      parameter sets, optionally on several processes.
    \item \code{\link{dravolin_tree}} and \code{\link{as_dravolin_tree}}: the
      tree that the likelihoods read, from event times and codes, a data
      frame, a simulation or a dated \code{"phylo"} object (with a tolerance
      for tips rounded near the present, and sampling dates), with
      \code{summary} and a lineages-through-time \code{plot}
      (\code{\link{plot.dravolin_tree}}).
  }
  The R functions check their arguments and stop with a message that names
  the offending argument. The native routines below them (called with
  \code{.Call}) never raise an R error: they answer bad input with
  \code{-Inf}.

  \code{vignette("fitting", package = "dravolin")} works through a complete
  example: a simulated epidemic, both likelihoods, and maximum-likelihood
  estimates of the transmission rate.
}
\references{
  Stadler, T. (2010). Sampling-through-time in birth-death trees.
  \emph{Journal of Theoretical Biology} \bold{267}(3), 396--404.
  \doi{10.1016/j.jtbi.2010.09.010}

  Al-Mohy, A. H. and Higham, N. J. (2011). Computing the action of the
  matrix exponential, with an application to exponential integrators.
  \emph{SIAM Journal on Scientific Computing} \bold{33}(2), 488--511.
  \doi{10.1137/100788860}
}
\keyword{package}
