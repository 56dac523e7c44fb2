\name{prevalence}
\alias{prevalence}
\alias{prevalence.default}
\alias{prevalence.dravolin_fit}
\alias{print.dravolin_prevalence}
\alias{plot.dravolin_prevalence}
\title{How Many Were Infected: Prevalence Through Time Given a Tree}
\description{
  The distribution of the number of infected hosts, sampled or not, at given
  ages, conditioned on the whole dated tree under the finite-population
  model of \code{\link{loglik_finite}}: its mean, median and quantiles at
  every age, the whole distribution on request, and the effective
  reproduction number \eqn{R_0 (1 - I/N)} with the same band. The
  computation is exact: no sampling, no particle filter.
}
\usage{
prevalence(x, ages = NULL, ...)

\method{prevalence}{default}(x, ages = NULL, N, beta, mu, psi, rho = 0,
           shifts = NULL, periods = NULL, root_lineages = 0L, infected = 1L,
           prior = NULL, level = 0.95, distribution = FALSE,
           rho_sampled = NULL, threads = NULL, ...)

\method{prevalence}{dravolin_fit}(x, ages = NULL, tree = 1L, draws = 0L,
           level = 0.95, distribution = FALSE, seed = NULL, bootstrap = NULL, ...)

\method{print}{dravolin_prevalence}(x, digits = max(3L, getOption("digits") - 3L),
      n = 10L, ...)

\method{plot}{dravolin_prevalence}(x, what = c("infected", "R"), xlim = NULL,
     ylim = NULL, xlab = "age (time before the present)", ylab = NULL,
     main = NULL, col = "steelblue4", truth = NULL, legend = TRUE, ...)
}
\arguments{
  \item{x}{a tree (anything \code{\link{loglik_finite}} takes: a
    \code{"dravolin_tree"}, a simulated epidemic, a dated \pkg{ape}
    \code{"phylo"} object, ...), a fit of \code{\link{fit_finite}}, or for
    \code{print} and \code{plot} the result of \code{prevalence}.}
  \item{ages}{ages (time before the present, 0 being the present) at which
    to give the distribution, from 0 to the root age; by default 101 ages
    evenly from the present to the root.}
  \item{N, beta, mu, psi, rho, shifts, periods, root_lineages, rho_sampled, threads}{the
    model and the threads of the walks, as \code{\link{loglik_finite}} takes
    them.}
  \item{infected}{number of infected hosts at the root (the origin of the
    tree), 1 by default: the epidemic starts with one host.}
  \item{prior}{instead of \code{infected}: weights over \eqn{0, \dots, K}{0,
    ..., K} infected at the root, \eqn{K} the floor of the population size
    at the root.}
  \item{level}{level of the interval (\code{lower}, \code{upper}).}
  \item{distribution}{attach the whole distribution as the attribute
    \code{"distribution"}: a matrix with a row per age and a column per
    number infected \eqn{0, \dots, N}{0, ..., N}.}
  \item{tree}{for a fit to several trees: which tree.}
  \item{draws}{for a fit: 0 (the default) uses the estimates; a positive
    number averages the distributions over that many parameter draws from
    the fit's approximate distribution, normal on the scale the fit works on
    (log rates and N, logit \eqn{\rho}) with the inverse Hessian as
    covariance; parameters without curvature (at a bound, on a ridge) stay
    at their estimates. The result says which in its \code{"draws"}
    attribute and in its printout. Progress is signalled through
    \pkg{progressr} when it is installed.}
  \item{seed}{for \code{draws}: a seed for the draws, leaving the session's
    random numbers as they were.}
  \item{bootstrap}{for \code{draws}: a \code{\link{bootstrap}} of the fit,
    whose refitted estimates are drawn (with replacement; all of them once
    when \code{draws} is their number) instead of the normal
    approximation.}
  \item{digits, n}{printing: significant digits, and the number of ages
    shown (evenly spread).}
  \item{what}{\code{"infected"}: the number infected; \code{"R"}: the
    effective reproduction number.}
  \item{xlim, ylim, xlab, ylab, main, col, legend, \dots}{graphical
    settings; further arguments go to \code{\link[graphics]{plot}}. For
    \code{prevalence} on a tree, further arguments go to
    \code{\link{as_dravolin_tree}} (\code{tip_dates} of a \code{"phylo"}
    tree, ...).}
  \item{truth}{a simulated epidemic (or a data frame with columns
    \code{age} and \code{infected}) whose true number infected is drawn
    beside the band.}
}
\details{
  Write \eqn{b_a(I)} for the probability of the part of the tree below age
  \eqn{a} given \eqn{I} infected at \eqn{a}: the vector that the likelihood
  carries from the present to the root. The probability of the part above
  \eqn{a} together with \eqn{I} infected at \eqn{a}, \eqn{f_a(I)}, is
  carried from the root to the present by the transposed operators (the
  same tridiagonal generator with its off-diagonals exchanged, and the
  transposed event operators). The posterior of \eqn{I} at \eqn{a} is
  \eqn{f_a(I) b_a(I)} normalised; its normaliser is the likelihood of the
  tree, the same at every age.

  Both vectors can span far more than the range of a double, and the
  states where they meet lie, at high prevalence, hundreds or thousands of
  orders of magnitude below the largest entry of either: every entry
  carries its own binary exponent, and the propagation is by
  uniformisation (a sum of non-negative terms, stopped per entry), so none
  of them is lost. Each walk keeps the states within some \eqn{2^{800}} of
  its largest entry and bounds the posterior mass that the states it drops
  could carry (by the norms of the operators between the age and the root,
  or by the largest entry of the other vector); where that bound is not
  below \eqn{10^{-14}} the walk is repeated with a trim as much deeper as
  it asks. The walk from the root needs no states above those of the walk
  from the present, since the weight \eqn{f b} of a state bounds what it
  adds to the posterior at every younger age.

  At the age of an event the state is the one just after it in forward
  time (the hosts sampled there already removed), and at the root age the
  state of the likelihood's entries. Conditioning on survival does not
  change the posterior (a tree with samples is a surviving one), so fits
  with \code{survival = TRUE} give the same result.

  The effective reproduction number of a host when \eqn{I} are infected is
  its transmission rate \eqn{\beta (1 - I/N)} (\eqn{N} the first period's
  size, as in the model) over \eqn{\mu + \psi}; it falls with \eqn{I}, so
  its quantiles are those of \eqn{I} mapped, and its mean is at the mean of
  \eqn{I}. With \code{draws} it varies with the draws' rates as well: its
  distribution is accumulated over the draws on a grid of 4096 bins up to
  the largest \eqn{R_0} of any draw, and its quantiles are read to that
  resolution.

  The native routine \code{finitePosterior} (\code{.Call}) answers a call it
  cannot take (rates out of range, ages or times out of order, ages beyond
  the root, more lineages than hosts) with \code{NULL}.

  \strong{Cost and memory.} Two walks over the tree, each about one
  likelihood evaluation on the exact walk (measured on a 200-tip tree with
  100 ages: 1.2 times one \code{loglik_finite} evaluation at \eqn{N = 10^3},
  2 times at \eqn{N = 10^4}); a walk whose trim bound fails is repeated.
  Memory: the result holds one double per age and state (8 bytes times the
  number of ages times \eqn{N + 1}: 8 MB for 100 ages at \eqn{N = 10^4}),
  the walks 12 doubles per state (\eqn{96 (N + 1)}{96 (N + 1)} bytes) and
  one double and three integers per event of the tree; the summary in R
  makes a few more copies of the ages-by-states matrix. With \code{draws},
  each draw costs one such computation.
}
\value{
  \code{prevalence} returns a data frame of class \code{"dravolin_prevalence"}
  with a row per age and columns \code{age}, \code{mean}, \code{median},
  \code{lower}, \code{upper} (the number infected; the interval at
  \code{level}), \code{lineages} (sampled lineages of the tree at that age),
  \code{R}, \code{R_median}, \code{R_lower} and \code{R_upper} (the effective
  reproduction number: its mean, median and interval). Attributes:
  \code{level}, \code{quartiles} and \code{R_quartiles} (the 50 \% bands),
  \code{tree}, \code{draws} (\code{NULL}, or the number of draws used and
  their source) and, with \code{distribution = TRUE}, \code{distribution}.

  \code{plot} draws the median with its 50 \% and \code{level} bands against
  age, the present on the right, with the number of sampled lineages
  (dashed) and the sample times as ticks on the age axis; it returns
  \code{x} invisibly.
}
\seealso{
  \code{\link{loglik_finite}} for the model; \code{\link{fit_finite}};
  \code{vignette("prevalence", "dravolin")}.
}
\examples{
set.seed(1)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 100,
                         max_samples = 40, min_samples = 20)
p <- prevalence(sim, N = 100, beta = 2, mu = 0.5, psi = 0.5)
p
plot(p, truth = sim)
plot(p, what = "R")
# the whole distribution of the number infected now
d <- attr(prevalence(sim, 0, N = 100, beta = 2, mu = 0.5, psi = 0.5,
                     distribution = TRUE), "distribution")
round(d[1, 30:60], 3)
}
