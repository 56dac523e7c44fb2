\name{fit_bds}
\alias{fit_bds}
\alias{fit_finite}
\title{Maximum-Likelihood Fits of the Epidemic Models to Dated Trees}
\description{
  Estimate the parameters of the birth-death-sampling model
  (\code{fit_bds}, likelihood \code{\link{loglik_bds}}) or of the
  finite-population model (\code{fit_finite}, likelihood
  \code{\link{loglik_finite}}) from one dated tree or from several trees
  that share the parameters. Any subset of the parameters may be free, the
  others fixed.
}
\usage{
fit_bds(tree, start = NULL, fixed = NULL, shifts = NULL, vary = "beta",
        survival = FALSE, root_lineages = 0L, starts = 1L, bounds = NULL,
        method = c("nlminb", "Nelder-Mead"), control = list(),
        cores = NULL, ...)

fit_finite(tree, start = NULL, fixed = NULL, shifts = NULL, vary = "beta",
           survival = FALSE, root_lineages = 0L, infected = 1L, starts = 1L,
           bounds = NULL, method = c("nlminb", "Nelder-Mead"),
           control = list(), cores = NULL, ...)
}
\arguments{
  \item{tree}{a tree as the likelihoods take it (see
    \code{\link{as_dravolin_tree}}), or a list of such trees, or an
    \pkg{ape} \code{"multiPhylo"} object: the trees share the parameters and
    their log-likelihoods add. For the options of the conversion
    (\code{tol}, \code{tip_dates}, \code{rho_sampled}), convert with
    \code{as_dravolin_tree} first.}
  \item{start}{named list or named vector of start values of free
    parameters; parameters not named here or in \code{fixed} are free with
    a start taken from the tree (see Details).}
  \item{fixed}{named list or named vector of parameters held at the given
    values.}
  \item{shifts}{ages at which the rates change (see
    \code{\link{loglik_finite}}). With \eqn{P - 1} shifts, the parameters
    in \code{vary}, and those given with \eqn{P} values in \code{start} or
    \code{fixed}, take one value per rate period, named \code{beta1},
    \code{beta2}, \dots from the present back; the others are shared by all
    periods.}
  \item{vary}{names of the parameters that take one value per rate period
    when there are shifts.}
  \item{survival, root_lineages}{passed to the likelihood.}
  \item{infected}{the number of infected hosts at the root whose
    likelihood is fitted: 1 for a tree that ends in the infection of the
    index case (an origin). It holds at least the lineages just below the
    root and at most the population there; a free \eqn{N} is searched
    from it up.}
  \item{starts}{the number of starting points: the first is \code{start},
    the others spread deterministically around it (a factor of 4 either way
    for \eqn{\beta} and \eqn{N}, of 100 for a rate that may be 0, such as
    \eqn{\mu} and \eqn{\psi}, and 2 on the logit scale of \eqn{\rho}); or a data frame of further starting points, one row each,
    with columns named after free parameters.}
  \item{bounds}{named list of search ranges \code{c(lower, upper)} on the
    natural scale, narrowing the default ones.}
  \item{method}{the optimiser: \code{\link{nlminb}} with central-difference
    gradients, or \code{\link{optim}}'s Nelder-Mead.}
  \item{control}{settings of the optimiser; \code{list(trace = 1)} prints
    each iteration, the progress of a long fit.}
  \item{cores}{\code{NULL} to run several starts through the
    \pkg{future} plan in force (\code{\link[future]{plan}}), or a number
    of local worker processes for this call.}
  \item{\dots}{further arguments of the likelihood, for example
    \code{shift_rho} of \code{loglik_bds} or \code{method} of
    \code{loglik_finite}; a name that is not an argument of the likelihood
    stops with an error that names it.}
}
\details{
  The optimiser works on a transformed scale: log for the rates and
  \eqn{N}, logit for \eqn{\rho}. Parameter values that the likelihood
  cannot take (a rate of 0 with samples in the tree, \eqn{N} below the
  number of lineages) count as \eqn{-\infty} inside the optimiser instead
  of stopping it. An estimate that ends next to a bound the likelihood can
  take (a removal rate of 0, \eqn{\rho} of 0 or 1) is only kept after
  searches started inside the range next to the bound (at 30 and 3
  per cent of the rates' scale away from it) found nothing higher: on the
  log scale the likelihood flattens out towards a rate of 0, and a search
  that drifts there stops even where the maximum is inside. It is then put
  on the bound, and has no standard error and a one-sided interval. A
  search that ends at the optimiser's iteration limit goes on from where it
  stopped (up to three times, unless \code{control} sets the limit); a fit
  whose best search still did not converge warns, and \code{print} and
  \code{summary} say so, without notes on identifiability, which only a
  maximum supports. When the log-likelihood at the start values is
  \eqn{-\infty} because of the tree (tips sampled through \eqn{\psi}
  with \eqn{\psi} fixed at 0, lineages at the present with \eqn{\rho}
  at 0), the error names the remedy that the likelihood gives.

  Default start values come from the tree: branchings and samples per unit
  of branch length; the removal rate starts at half the sampling rate, or
  at half the transmission rate on a tree without serial samples. After the optimiser stops, Newton steps with the
  finite-difference curvature finish the search where it stopped short (on
  a nearly flat ridge of the log scale). \eqn{\rho} is fixed at 0 unless some lineage is
  extant at the present or \eqn{\rho} is named in \code{start}. In
  \code{fit_finite}, \eqn{N} starts at twice the number of samples (and at
  least twice the number of lineages) and is searched up to 20 times its
  start unless \code{bounds} says otherwise; it is estimated as a real
  number: the contact rate uses it directly, the state space holds its
  integer part. An \eqn{N} that ends at the top of its search range is no
  estimate: the fit compares it with the limit of an unbounded population
  (the birth-death-sampling likelihood at the same rates), reports
  \eqn{N} as not bounded above by the data, with the log-likelihood
  difference to that limit, and gives \code{Inf} for it in \code{coef}
  and \code{print} (element \code{unbounded} of the fit holds the value
  at the edge, the limit and the difference).

  Identifiability is stated, not hidden. With survival conditioning and no
  sampling at the present (\eqn{\rho = 0}), the birth-death-sampling
  likelihood depends on \eqn{\beta}, \eqn{\mu}, \eqn{\psi} only through
  \eqn{\beta - \mu - \psi} and \eqn{\beta\psi}; with survival
  conditioning and no serial sampling (\eqn{\psi = 0}) only through
  \eqn{\beta\rho} and \eqn{\beta - \mu}. With all three free, the fit
  reports one point of the ridge without standard errors and gives the
  identifiable combinations; \code{\link[=profile.dravolin_fit]{profile}}
  shows the ridge. Elsewhere, a direction in which the log-likelihood has
  no curvature at the estimate is reported in the same way.

  Several starts, profiles and intervals are independent jobs run through
  \pkg{future.apply} when it is installed. No random numbers are drawn, so
  the results do not depend on the plan.
}
\value{
  An object of class \code{"dravolin_fit"}: a list with the estimates
  (\code{coefficients}), the fixed values (\code{fixed}), the maximum
  log-likelihood (\code{loglik}), the number of free parameters
  (\code{df}), the number of tips (\code{nobs}), the covariance on the
  natural and the transformed scale (\code{vcov}, \code{vcov_eta}), the
  parameter table (\code{table}), the starts with their results
  (\code{starts}), the convergence code and message of the best start,
  the number of likelihood evaluations, and the elapsed time. See
  \code{\link{dravolin_fit}} for its methods.
}
\references{
  Stadler, T. (2009). On incomplete sampling under birth-death models and
  connections to the sampling-based coalescent. \emph{Journal of
  Theoretical Biology} 261, 58--66.

  Stadler, T. (2010). Sampling-through-time in birth-death trees.
  \emph{Journal of Theoretical Biology} 267, 396--404.
}
\seealso{\code{\link{dravolin_fit}} for the methods,
  \code{\link{profile.dravolin_fit}}, \code{\link{loglik_grid}}}
\examples{
set.seed(1)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 60,
                         max_samples = 30, min_samples = 30)
# the removal rate held at its true value, beta and psi free
fit <- fit_bds(sim, fixed = list(mu = 0.5))
fit
confint(fit)

# the same under the finite-population model, N known and N free
ff <- fit_finite(sim, fixed = list(mu = 0.5, N = 60))
fN <- fit_finite(sim, fixed = list(mu = 0.5), starts = 2)
AIC(fit, ff, fN)

# a pure-birth tree sampled at the present, with a stem
tr <- dravolin_tree(c(0.3, 0.9, 1.2, 1.5), c(1, 1, 1, 1))
fit_bds(tr, fixed = list(mu = 0, psi = 0, rho = 1))
}
