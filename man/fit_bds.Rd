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
        optimizer = c("nlminb", "Nelder-Mead"), control = list(),
        cores = NULL, parameters = c("rates", "epi"), method = NULL, ...)

fit_finite(tree, start = NULL, fixed = NULL, shifts = NULL, vary = "beta",
           survival = FALSE, root_lineages = 0L, infected = 1L, starts = 1L,
           bounds = NULL, optimizer = c("nlminb", "Nelder-Mead"),
           control = list(), cores = NULL, parameters = c("rates", "epi"),
           method = NULL, ...)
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
    periods. An \code{NA} is a shift age to estimate (see
    \sQuote{Estimated shift ages}): \code{shifts = NA} estimates one,
    \code{c(NA, 5)} estimates one younger than the shift kept at age 5.}
  \item{vary}{names of the parameters that take one value per rate period
    when there are shifts; with \code{parameters = "epi"} the default is
    \code{"R0"} (the same model as \code{"beta"} in rates).}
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
  \item{optimizer}{the optimiser: \code{\link{nlminb}} with
    central-difference gradients, or \code{\link{optim}}'s Nelder-Mead.}
  \item{control}{settings of the optimiser; \code{list(trace = 1)} prints
    each iteration, the progress of a long fit.}
  \item{cores}{\code{NULL} to run several starts through the
    \pkg{future} plan in force (\code{\link[future]{plan}}), or a number
    of local worker processes for this call.}
  \item{parameters}{the coordinates of the fit: \code{"rates"}
    (\eqn{\beta}, \eqn{\mu}, \eqn{\psi}) or \code{"epi"}: the
    reproduction number \code{R0} \eqn{= \beta/(\mu + \psi)}, the rate
    of becoming uninfectious \code{delta} \eqn{= \mu + \psi}
    (\eqn{1/\delta} is the infectious period) and the sampling proportion
    \code{s} \eqn{= \psi/(\mu + \psi)}; \eqn{\rho} and \eqn{N} are the
    same in both. Starts, \code{fixed}, \code{bounds}, \code{vary} and
    profiles are in the chosen coordinates, so that \dQuote{s known} is
    \code{fixed = list(s = 0.3)} and \dQuote{an infectious period of 10
    days} is \code{fixed = list(delta = 0.1)}. Per rate period, \code{R01},
    \code{R02}, \dots are the effective reproduction numbers through time.
    \code{coef}, \code{vcov}, \code{confint} and \code{summary} give
    either set from either fit (\code{\link{dravolin_fit}}).}
  \item{method}{for \code{fit_finite}, the walk of
    \code{\link{loglik_finite}} (\code{"window"} or \code{"full"});
    \code{NULL} for its default. The name of an optimiser
    (\code{"nlminb"}, \code{"Nelder-Mead"}) chooses the optimiser instead,
    as \code{method} did before the optimiser had an argument of its own;
    it cannot be combined with \code{optimizer}. \code{loglik_bds} has no
    method, so \code{fit_bds} takes only an optimiser's name here.}
  \item{\dots}{further arguments of the likelihood, for example
    \code{shift_rho} of \code{loglik_bds}; a name that is not an argument
    of the likelihood stops with an error that names it.}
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

  \subsection{Estimated shift ages}{
    The log-likelihood is smooth in a shift age between the ages of the
    tree's events and jumps where the shift passes one. Each free age is
    therefore profiled (the other parameters re-estimated at each age) over
    a scan of every smooth piece between events, at its midpoint and just
    inside both of its ends (the profile often climbs towards an event,
    where the rates of a short stretch can take extreme values), and then
    refined by a golden-section search within the best piece. Several free
    ages are scanned one at a time, each between its neighbours, until a
    round moves none; \code{start = list(shift1 = 2)} sets where the
    search of \code{shifts[1]} starts. The estimates appear in
    \code{coef()} as \code{shift1}, \code{shift2}, \dots after their
    place in \code{shifts}, count in \code{df} (so in \code{AIC},
    \code{BIC} and \code{anova}), and have no standard error; their
    profile intervals (\code{confint}) may be disconnected or reach an end
    of the shift's range, which \code{summary} states. With several free
    ages, the profile of one holds the others at their estimates. The
    \eqn{\chi^2_1} cut-off is not calibrated for a shift age, whose
    likelihood is not smooth: over 200 simulated trees of 60 tips with one
    shift (\file{bench/shifts}), the nominal 95\% interval held the true age
    69\% of the time, and its hull (\code{confint}'s matrix) 82\%. A shift
    age next to an event with extreme rates on one side is a spike of the
    likelihood rather than a well-supported change; compare such a fit
    with a fixed shift age or with fewer shifts (\code{\link{select_shifts}}).
  }

  Several starts, profiles and intervals are independent jobs run through
  \pkg{future} when it is installed, one chunk per worker (see
  \code{\link{loglik_grid}} for which plan pays). A start, a profile walk
  or an interval of \code{fit_finite} usually takes long enough for any
  plan; several starts of \code{fit_bds} take milliseconds and are best
  left sequential. Ctrl-C stops the workers a call set going, and a time
  limit (\code{\link{setTimeLimit}}) reached during a fit ends it with its
  error. No random numbers are drawn, so the results do not depend on the
  plan. Trees must be between \eqn{10^{-100}} and \eqn{10^{100}} time
  units high: the rates are searched on the scale of the tree.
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
  \code{\link{select_shifts}} for the number of shifts,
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
# the likelihood's walk over every state, and the Nelder-Mead optimiser
ff_full <- fit_finite(sim, fixed = list(mu = 0.5, N = 60), method = "full",
                      optimizer = "Nelder-Mead")
all.equal(coef(ff), coef(ff_full), tolerance = 1e-4)

# a pure-birth tree sampled at the present, with a stem
tr <- dravolin_tree(c(0.3, 0.9, 1.2, 1.5), c(1, 1, 1, 1))
fit_bds(tr, fixed = list(mu = 0, psi = 0, rho = 1))

# in R0, the infectious period and the sampling proportion, s known
fe <- fit_bds(sim, fixed = list(s = 0.5), parameters = "epi")
coef(fe)
coef(fe, parameters = "rates")
confint(fe)

# a shift age estimated: R0 before and after it
fs <- fit_bds(sim, shifts = NA, parameters = "epi", fixed = list(s = 0.5))
coef(fs)
AIC(fe, fs)
}
