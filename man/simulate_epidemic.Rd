\name{simulate_epidemic}
\alias{simulate_epidemic}
\alias{dravolin_sim}
\alias{print.dravolin_sim}
\alias{summary.dravolin_sim}
\alias{print.summary.dravolin_sim}
\title{Simulate an Epidemic with Sampling}
\description{
  Simulates an epidemic with sampling, event by event with R's random
  numbers, in a population of fixed or unlimited size, and returns the
  sampled tree and a table of every host ever infected. Rates, and the
  population size, may change at given times (rate periods), with
  sampling of the infected at the shifts and at the end of the run.
}
\usage{
simulate_epidemic(beta, mu, psi, N = Inf, max_samples = 100L,
                  min_samples = 1L, max_time = Inf, max_tries = 1000L,
                  max_hosts = 1e7, shift_times = NULL, shift_rho = 0,
                  rho = 0)

\method{print}{dravolin_sim}(x, ...)
\method{summary}{dravolin_sim}(object, ...)
}
\arguments{
  \item{beta}{transmission rate \eqn{\beta \ge 0}: with \eqn{I} hosts
    infected, transmissions happen at total rate \eqn{\beta I (1 - I/N)},
    or \eqn{\beta I} in an unlimited population. With rate periods, one
    number for all of them or one per period.}
  \item{mu}{removal rate \eqn{\mu \ge 0} (per infected host); one, or one
    per period.}
  \item{psi}{sampling rate \eqn{\psi \ge 0} (per infected host); a sampled
    host is removed. With \code{psi = 0} the epidemic runs without sampling
    until \code{max_samples} hosts are infected at once, and all of them are
    then sampled; a population smaller than \code{max_samples} never gets
    there, so it needs a finite \code{max_time}. One, or one per period.}
  \item{N}{population size: a whole number of hosts, or \code{Inf} for an
    unlimited population; one, or one per period. A population that
    shrinks below the number infected has no new infections until it has
    room again.}
  \item{max_samples}{a run ends when this many hosts have been sampled.}
  \item{min_samples}{a run that ends with fewer sampled hosts is discarded
    and simulated afresh.}
  \item{max_time}{a run that lasts this long stops at exactly this time:
    no event lies past it, and the present of its tree is at
    \code{max_time}, so that the tree is the process observed up to then.}
  \item{max_tries}{at most this many runs; if none reaches
    \code{min_samples}, the last one is returned with a warning.}
  \item{max_hosts}{the budget of hosts infected in one run. A host takes
    about 200 bytes while the epidemic grows, so the default keeps a run
    within about 2 GB of memory. A run that would pass it stops the
    simulation with an error (it is not tried again); \code{Inf} lifts the
    budget up to the \eqn{2^{31} - 1} hosts that the simulator can
    number.}
  \item{shift_times}{the times, on the simulation clock (from the
    infection of the index case), at which each next rate period begins,
    strictly increasing; \code{NULL} for constant rates. A run does not
    know its present in advance, so periods are set by time since the
    start; the shift ages of the tree (\code{shift_ages} in the result)
    follow from the run's end. Shifts at or after the end of a run never
    apply.}
  \item{shift_rho}{the probability that a host infected at a shift time
    is sampled there (and so removed), as the likelihoods'
    \code{shift_rho}: one number for every shift, or one per shift.}
  \item{rho}{the probability that a host still infected when the run
    stops at \code{max_time} is sampled then; needs a finite
    \code{max_time}. Those hosts are lineages at the present of the tree
    (\code{\link{as_dravolin_tree}} reads them so).}
  \item{x, object}{a \code{"dravolin_sim"} object.}
  \item{\dots}{not used.}
}
\details{
  A run also ends when the epidemic dies out. Samples taken at a shift or
  at the end may carry the number sampled past \code{max_samples}.

  Between shifts the simulation is Gillespie's direct method with the
  period's rates. An event whose waiting time reaches past the next shift
  (or past \code{max_time}) is not carried out: the clock moves to the
  shift, the hosts sampled there leave, and the next waiting time is drawn
  with the new rates, which is exact since waiting times are memoryless.
  Runs with constant rates draw exactly as the simulator's entry points
  do, so that a seed gives the same epidemic as before rate periods
  existed, cut at \code{max_time}.

  A long simulation can be
  interrupted (Ctrl-C, or Esc in the R GUIs); R's random-number state is
  kept as far as the simulation got. The runs draw from R's random
  number generator, so \code{\link{set.seed}} makes them repeatable; the
  stream runs on from one try to the next.
}
\value{
  A \code{"dravolin_sim"} object, a list with
  \item{tree}{the sampled tree as a \code{"\link{dravolin_tree}"}: ages
    before the end of the run, sorted, ready for \code{\link{loglik_bds}}
    and \code{\link{loglik_finite}}; it ends in the origin, the infection of
    the index case.}
  \item{hosts}{a data frame with one row per host ever infected, in order of
    infection: \code{id} (0 for the index case), \code{parent} (the
    infector's \code{id}; \code{NA} for the index case),
    \code{infection_age} and \code{end_age} (ages before the end of the run,
    like the tree's; \code{end_age} is \code{NA} for a host still infected),
    and \code{status} (a factor: \code{"sampled"}, \code{"removed"} or
    \code{"infected"}).}
  \item{end_time}{the end of the run on the simulation clock (the index case
    is infected at time 0).}
  \item{parameters}{the named vector \code{N}, \code{beta}, \code{mu},
    \code{psi} (of the first period).}
  \item{periods}{a data frame with one row per rate period: \code{start}
    (its start time on the simulation clock), \code{N}, \code{beta},
    \code{mu}, \code{psi} and \code{rho} (the sampling probability at its
    start; 0 for the first period).}
  \item{rho}{the sampling probability at \code{max_time}.}
  \item{shift_ages, shift_rho}{the shifts that the run reached, as ages
    before its end, and their sampling probabilities: the \code{shifts}
    and \code{shift_rho} of \code{\link{loglik_bds}}.}
  \item{limits}{the named vector \code{max_samples}, \code{min_samples},
    \code{max_time}.}
  \item{tries}{the number of runs made.}
  \code{summary} returns a \code{"summary.dravolin_sim"} object (counts of
  hosts by status, the peak number infected and when it was reached, the
  range of sampling ages) that prints itself.
}
\seealso{\code{\link{plot.dravolin_sim}}, \code{\link{as.phylo.dravolin_sim}},
  \code{\link{newick}}, \code{\link{loglik_bds}}}
\examples{
set.seed(1)
sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.6, N = 500,
                         max_samples = 30)
sim
summary(sim)
head(sim$hosts)
loglik_bds(sim, beta = 2, mu = 0.4, psi = 0.6)

# An epidemic that slows down at time 3, observed until time 5, with 10 \%
# of the infected sampled at the shift and 30 \% at the end.
set.seed(2)
slow <- simulate_epidemic(beta = c(2.5, 0.8), mu = 0.3, psi = 0.2,
                          shift_times = 3, shift_rho = 0.1, rho = 0.3,
                          max_time = 5, max_samples = Inf, min_samples = 10)
slow
slow$shift_ages
loglik_bds(slow, beta = c(0.8, 2.5), mu = 0.3, psi = 0.2, rho = 0.3,
           shifts = slow$shift_ages, shift_rho = slow$shift_rho)
}
