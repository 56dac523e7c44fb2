\name{dravolin_fit}
\alias{dravolin_fit}
\alias{coef.dravolin_fit}
\alias{vcov.dravolin_fit}
\alias{logLik.dravolin_fit}
\alias{nobs.dravolin_fit}
\alias{confint.dravolin_fit}
\alias{print.dravolin_fit}
\alias{summary.dravolin_fit}
\alias{print.summary.dravolin_fit}
\alias{anova.dravolin_fit}
\title{Methods for Fits of the Epidemic Models}
\description{
  The results of \code{\link{fit_bds}} and \code{\link{fit_finite}} answer
  R's usual questions of a model fit: estimates, their covariance, the
  log-likelihood (so that \code{\link{AIC}} and \code{\link{BIC}} compare
  fits of both models), intervals, tests of nested fits,
  \code{\link{update}} through the stored call, and a plot of the
  profiles of the free parameters (\code{\link{plot.dravolin_fit}}).
}
\usage{
\method{coef}{dravolin_fit}(object, complete = FALSE, parameters = NULL, ...)
\method{vcov}{dravolin_fit}(object, scale = c("natural", "transformed"),
        parameters = NULL, ...)
\method{logLik}{dravolin_fit}(object, ...)
\method{nobs}{dravolin_fit}(object, ...)
\method{confint}{dravolin_fit}(object, parm, level = 0.95,
        method = c("profile", "wald"), cores = NULL, parameters = NULL,
        budget = NULL, progress = interactive(), ...)
\method{print}{dravolin_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{dravolin_fit}(object, level = 0.95, method = c("profile", "wald"),
        parameters = NULL, budget = NULL, progress = interactive(), ...)
\method{anova}{dravolin_fit}(object, ...)
}
\arguments{
  \item{object, x}{a fit.}
  \item{complete}{also give the fixed parameters.}
  \item{parameters}{\code{NULL} for the coordinates the fit was made in,
    or \code{"rates"} (\eqn{\beta}, \eqn{\mu}, \eqn{\psi}) or
    \code{"epi"} (\code{R0}, \code{delta}, \code{s}; see
    \code{\link{fit_bds}}) for either set from either fit. In the other
    set, \code{coef} gives the values that depend on a free parameter,
    \code{vcov} their delta-method covariance, and \code{confint} profile
    intervals from the fit made again in that set when the fit's fixed
    values fix parameters of it (all rates free, or \eqn{\psi = 0} as
    \eqn{s = 0}); otherwise (\eqn{\mu} fixed at 0.5 fixes none of
    \code{R0}, \code{delta}, \code{s}) Wald intervals by the delta method,
    with a warning that says so.}
  \item{scale}{\code{"natural"}: the covariance of the estimates as
    reported, by the delta method; \code{"transformed"}: on the scale of the
    optimiser (log for rates and \eqn{N}, logit for \eqn{\rho}), the
    inverse of the observed information there.}
  \item{parm}{names of free parameters, their positions in
    \code{coef(object)} (negative positions leave out, as for
    \code{\link{lm}}) or a logical vector over them; all by default.}
  \item{level}{the confidence level.}
  \item{method}{\code{"profile"}: profile-likelihood intervals, where the
    log-likelihood maximised over the other free parameters has dropped by
    half the \eqn{\chi^2_1} quantile; \code{"wald"}: the estimate plus or
    minus a normal quantile times the standard error on the transformed
    scale, mapped back (so the interval stays within the parameter's
    range).}
  \item{cores}{\code{NULL} for the \pkg{future} plan in force, or a number
    of local worker processes.}
  \item{budget}{seconds of likelihood evaluations allowed to each side of
    each profile interval (see Details); \code{NULL} for 3 (or the option
    \code{dravolin.profile_budget}), \code{Inf} for no limit.}
  \item{progress}{report progress through \pkg{progressr} (each side of
    each profile is one step); with \pkg{progressr}'s global handlers on,
    progress is reported in any case.}
  \item{digits}{significant digits to print.}
  \item{\dots}{for \code{anova}: further fits to compare; otherwise
    ignored.}
}
\details{
  \code{logLik} carries \code{df}, the number of free parameters, and
  \code{nobs}, the number of tips (samples, serial and at the present) of
  all trees. Both models use the same conventions for the tree, so their
  log-likelihoods, and their AIC, compare on the same tree.

  Standard errors and covariances are \code{NA} for parameters that the
  tree does not identify on their own (see \code{\link{fit_bds}}) and for
  estimates at a bound or at the edge of the search range. Wald intervals
  never leave the values a parameter may take (\eqn{N} holds at least the
  lineages of the tree); an estimate at a bound has a one-sided Wald
  interval, from the bound, its other end \code{NA}, and an estimate
  without a standard error none: \code{confint} warns with the reason,
  \code{summary} gives it as a note.

  A profile interval walks out from the estimate on each side until the
  profile crosses the cut. The walk stays within a range: a rate goes at
  most a factor 1000 above the larger of its estimate and one per tree
  height, and a factor 1000 below its estimate; \eqn{N} at most a factor
  1000 above its estimate, and all within the search range of the fit. It
  also stays within \code{budget} seconds of evaluations per side: each
  evaluation is timed, its cost predicted from the population size and the
  rates (the states carried and the products of a matrix exponential grow
  with \eqn{N} and with the rates times \eqn{N}) and the time last
  measured, and one whose predicted time would exceed what is left of the
  budget is not started. A profile that stays above the cut up to a bound
  that the likelihood takes (a removal rate of 0, \eqn{\rho} of 0 or 1,
  \eqn{N} at the number of lineages) ends at that bound, and one that
  crosses it before the bound ends at the crossing. A side that ends
  otherwise is open: its end is the end of the parameter's range
  (\code{0} or \code{Inf} for a rate, the number of lineages or
  \code{Inf} for \eqn{N}), and the matrix carries an attribute
  \code{"open"}, a data frame with the parameter, the side, the reason
  (\code{"limit"}: \eqn{N} above, where the unbounded-population limit
  lies within the cut; \code{"range"} or \code{"search"}: the profile or
  the search range ended; \code{"budget"}; \code{"steps"}) and the value
  \code{at} which the walk ended. \code{summary} prints these as notes.
  Long computations answer Ctrl-C.

  Estimated shift ages (\code{shifts} with \code{NA}, see
  \code{\link{fit_bds}}) appear in \code{coef} and count in \code{df};
  \code{vcov} has \code{NA} for them, and \code{confint} gives the hull
  of their profile interval, with the pieces of a disconnected one in the
  attribute \code{"segments"} and sentences on disconnected or one-sided
  intervals in \code{"notes"} (printed by \code{summary}).

  \code{anova} orders the fits by their number of free parameters and
  tests each against the one before it with the likelihood-ratio
  statistic. A fit is nested in the next when both are of the same model
  with the same settings of the likelihood and every parameter set of the
  smaller is one of the larger: each parameter the larger holds fixed is
  held at the same value, and where the larger has one value over several
  rate periods (or over periods that the other fit's shifts split), so has
  the smaller. A pair that is not nested has no test (\code{NA}), and a
  note in the heading says why. The usual \eqn{\chi^2} reference does not
  hold when the smaller fit lies on a bound of the larger one (for example
  \eqn{\mu = 0}), nor when the fits differ by an estimated shift age (a
  change point, whose likelihood is not smooth: the age counts as one
  degree of freedom in the table, but its p-value is only a guide).
}
\value{
  \code{coef}: named estimates. \code{vcov}: a matrix. \code{logLik}: a
  \code{"logLik"} object. \code{confint}: a matrix with one row per
  parameter and the lower and upper bounds, with the attribute
  \code{"open"} (profile intervals, see Details) or \code{"refused"}
  (Wald intervals: the reasons) where a side is not found. \code{summary}: an object
  whose print method shows estimates, standard errors, intervals, the
  log-likelihood with AIC and BIC, convergence and notes. \code{anova}: an
  \code{"anova"} table.
}
\seealso{\code{\link{fit_bds}}, \code{\link{profile.dravolin_fit}}}
\examples{
set.seed(3)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 40,
                         min_samples = 40)
big <- fit_bds(sim)
small <- fit_bds(sim, fixed = list(mu = 0.5))
summary(small)
vcov(small)
vcov(small, scale = "transformed")
confint(small, method = "wald")
AIC(small, big)
anova(small, big)
update(small, fixed = list(mu = 1))
}
