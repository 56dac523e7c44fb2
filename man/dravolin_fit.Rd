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
        method = c("profile", "wald"), cores = NULL, parameters = NULL, ...)
\method{print}{dravolin_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{dravolin_fit}(object, level = 0.95, method = c("profile", "wald"),
        parameters = NULL, ...)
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
  \item{digits}{significant digits to print.}
  \item{\dots}{for \code{anova}: further fits to compare; otherwise
    ignored.}
}
\details{
  \code{logLik} carries \code{df}, the number of free parameters, and
  \code{nobs}, the number of tips (samples, serial and at the present) of
  all trees. Both models use the same conventions for the tree, so their
  log-likelihoods, and their AIC, compare on the same tree.

  Standard errors, Wald intervals and covariances are \code{NA} for
  parameters that the tree does not identify on their own (see
  \code{\link{fit_bds}}) and for estimates at a bound or at the edge of the
  search range; profile intervals are \code{NA} on a side where the
  profile does not drop far enough within the search range, and equal to
  the bound on the side of an estimate at a bound.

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
  \eqn{\mu = 0}).
}
\value{
  \code{coef}: named estimates. \code{vcov}: a matrix. \code{logLik}: a
  \code{"logLik"} object. \code{confint}: a matrix with one row per
  parameter and the lower and upper bounds. \code{summary}: an object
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
