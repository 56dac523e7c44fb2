\name{profile.dravolin_fit}
\alias{profile.dravolin_fit}
\alias{plot.profile.dravolin_fit}
\alias{plot.dravolin_fit}
\title{Profile Log-Likelihoods of a Fit}
\description{
  For each chosen free parameter, the log-likelihood maximised over the
  other free parameters at a series of values around the estimate, and a
  plot of it; a fit plots as the profiles of its free parameters.
}
\usage{
\method{profile}{dravolin_fit}(fitted, which = names(coef(fitted)), level = 0.99,
        steps = 8L, cores = NULL, progress = FALSE, budget = NULL, ...)
\method{plot}{profile.dravolin_fit}(x, which = names(x), level = 0.95, ...)
\method{plot}{dravolin_fit}(x, which = names(coef(x)), level = 0.95, steps = 8L,
     cores = NULL, ...)
}
\arguments{
  \item{fitted}{a fit from \code{\link{fit_bds}} or \code{\link{fit_finite}}.}
  \item{which}{names of the parameters to profile or to plot, or their
    positions (as \code{parm} of \code{\link{confint.dravolin_fit}}).}
  \item{level}{for \code{profile}: how far to go, until the
    log-likelihood has dropped by half the \eqn{\chi^2_1} quantile of this
    level; for \code{plot}: the level whose cut-off is drawn (a fit's plot
    profiles to the larger of this level and 0.99).}
  \item{steps}{points on each side of the estimate for a profile of
    quadratic shape (a flat or skewed profile gets up to four times as
    many).}
  \item{cores}{\code{NULL} for the \pkg{future} plan in force, or a number
    of local worker processes; each side of each profile is one job.}
  \item{progress}{report progress through \pkg{progressr}.}
  \item{budget}{seconds of likelihood evaluations allowed to each side of
    each profile, \code{NULL} for 3 (or the option
    \code{dravolin.profile_budget}): evaluations predicted to take longer than what is left are
    not started, and the side ends there (see
    \code{\link{confint.dravolin_fit}}).}
  \item{x}{a profile, or for \code{plot.dravolin_fit} a fit.}
  \item{\dots}{for \code{plot}: graphical parameters passed to
    \code{\link{plot.default}}; otherwise ignored.}
}
\details{
  Each side of a profile walks out from the estimate, every point started
  from the one before it; steps are taken on the transformed scale (log
  for rates, logit for \eqn{\rho}), sized from the standard error. Where
  the tree does not separate parameters the profile stays flat along the
  ridge, and the other parameters' columns show how they move along it.
  A profile that rises above the fit's maximum means the fit stopped short;
  \code{profile} warns then.

  With \eqn{N} free in \code{\link{fit_finite}}, the profile of another
  parameter may send the re-estimated \eqn{N} past its search range: the
  supremum over \eqn{N} then includes the limit of an unbounded population,
  the birth-death-sampling likelihood with the same parameter held, and the
  profile takes the larger of the two (\code{N} is \code{Inf} in such a
  point). The profile of \eqn{N} itself stops at ten times the estimate
  when that limit lies within the drop, and its interval is open above.
  Each side also stays within the range and the evaluation budget of
  \code{\link{confint.dravolin_fit}}.

  The plot has one panel per parameter, the drop from the maximum against
  the parameter, with the cut-off of \code{level} (dashed), the estimate
  (dotted) and, for \eqn{N}, the limit of an unbounded population
  (dot-dashed; an interval whose cut-off lies below it is open above),
  named in a legend above the panel.
}
\value{
  \code{profile}, and \code{plot} of a fit (invisibly): a list of class
  \code{"profile.dravolin_fit"} with one data frame per parameter: \code{value}, the profile \code{loglik}, and
  the values of the other free parameters at each point; attributes give
  the fit's log-likelihood, the estimates and, where the model has one, the
  limit of the profile at the top of the range (\code{"limit"}).
}
\seealso{\code{\link{confint.dravolin_fit}}}
\examples{
set.seed(3)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 40,
                         min_samples = 40)
fit <- fit_bds(sim, fixed = list(mu = 0.5))
pr <- profile(fit)
head(pr$beta)
plot(pr)
plot(fit)   # the same, profiled and drawn in one call

# with survival conditioning beta, mu and psi lie on a ridge
ridge <- fit_bds(sim, survival = TRUE)
plot(profile(ridge, "beta"), log = "x")
}
