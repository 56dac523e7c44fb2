\name{loglik_finite}
\alias{loglik_finite}
\title{Finite-Population Log-Likelihood of a Dated Tree}
\description{
  The log-likelihood of a dated tree of sampled infections under an epidemic
  in a population of \eqn{N} hosts, for every number of infected hosts at
  the root. The probability vector over the number of infected is carried
  from the present to the root with the action of the matrix exponential of
  the process generator.
}
\usage{
loglik_finite(tree, N, beta, mu, psi, rho = 0, shifts = NULL,
              periods = NULL, survival = FALSE, root_lineages = 0L,
              infected = NULL, rescale = TRUE, verbose = FALSE,
              rho_sampled = NULL, method = c("window", "full"),
              threads = NULL)
}
\arguments{
  \item{tree}{the tree: a \code{"dravolin_tree"}, a data frame or list of
    event ages and codes, a simulated epidemic or a dated \pkg{ape}
    \code{"phylo"} object (see \code{\link{as_dravolin_tree}}).}
  \item{N}{population size (at least 1 and at least the number of lineages
    of the tree, at most 16777165; it need not be whole).}
  \item{beta}{transmission rate \eqn{\beta > 0}; an infected host infects at
    rate \eqn{\beta (1 - I/N)} when \eqn{I} hosts are infected.}
  \item{mu}{removal rate \eqn{\mu \ge 0}.}
  \item{psi}{sampling rate \eqn{\psi \ge 0}; a sampled host is removed.}
  \item{rho}{probability \eqn{0 \le \rho \le 1} that a host infected at the
    present is sampled.}
  \item{shifts}{ages at which the rates change, increasing; with
    \eqn{P - 1} shifts, \code{N}, \code{beta}, \code{mu} and \code{psi} may
    each hold one value or \eqn{P} values, the first for the period at the
    present.}
  \item{periods}{instead of \code{N}, \code{beta}, \code{mu}, \code{psi} and
    \code{shifts}: a data frame or matrix with one row per rate period and
    columns \code{start} (the age at which the period begins: 0 in the first
    row, then increasing; may be left out for one row), \code{N},
    \code{beta}, \code{mu} and \code{psi}.}
  \item{survival}{condition on at least one sample: subtract the log
    probability that some host is sampled given \eqn{k} infected at the root
    age. That probability is one minus the probability that nobody is
    sampled; for a tree short against its rates (one rate period,
    \code{rho = 0}) it comes from its series in the root age instead, and
    where it is below \eqn{10^{-9}} and the series does not apply the call
    stops with an error, as its digits are lost.}
  \item{root_lineages}{number of lineages extant at the root, for trees that
    do not end in an origin.}
  \item{infected}{numbers of infected hosts at the root whose values to
    return; \code{NULL} for all.}
  \item{rescale}{kept for earlier callers; the walk that
    \code{loglik_finite} takes keeps an exponent per entry and needs no
    renormalisation, so the value has no effect.}
  \item{verbose}{\code{TRUE}, or a level 0, 1, 2, \dots; higher levels print
    more of the integrator's diagnostics.}
  \item{rho_sampled}{for a tree given as a simulation, a \code{"phylo"}
    object or a tree with tips at age 0: read the tips at the present as
    lineages sampled with probability \code{rho}; see
    \code{\link{as_dravolin_tree}}.}
  \item{method}{\code{"window"} (the default) carries the probability vector
    over a window of the states: every state from the lineage count up,
    trimmed above where the vector has fallen far below its largest entry,
    with a bound on what the trim can lose checked after the walk (see
    Details); \code{"full"} carries every state \eqn{0, \dots, N}{0, ..., N}.
    Both are exact to about 12 digits at every prevalence, for every entry
    within 230 log-units (a factor \eqn{10^{100}}) of the largest one (what the window's trim may
    lose is certified against those), and agree with each other; states
    outside the final window, whose likelihood is zero or far below the
    largest, come back as \code{-Inf}.}
  \item{threads}{threads (1 to 64) for the matrix-vector products of wide
    windows (from 32768 states); \code{NULL} for 2, as CRAN's policy allows,
    fewer on a one-core machine or when \env{OMP_THREAD_LIMIT} or
    \env{OMP_NUM_THREADS} is set lower. The rows of each product are split
    between the threads and computed as on one, so the result is the same
    to the last bit.}
}
\details{
  Rate shifts enter the tree as events at their ages, after the tree's own
  events of the same age: an event at a shift age uses the rates of the
  younger period. Periods that begin at or above the root age never apply
  and are dropped, so that the last remaining period is the one in force at
  the root.

  The root is the last event of the tree. A tree whose root branching and
  origin share the root age (a crown tree, such as a \code{"phylo"} object
  without a root edge) starts at its root with two lineages and is
  conditioned on that root split, as in \code{\link{loglik_bds}}: the native
  routine divides by the rate of the root branching. Both models carry a
  factor 2 per branching, so their log-likelihoods exceed those of TreePar
  and castor by the number of branchings times \eqn{\log 2}, a constant in
  the parameters.

  On a crown tree \code{survival = TRUE} conditions on at least one sample
  from the \eqn{k + 1} hosts infected just after the root split (entry
  \eqn{k} holds \eqn{k} hosts before it), whereas \code{\link{loglik_bds}}
  conditions each of the two root lineages on leaving a sample (as TreePar
  and castor do). The finite model cannot follow the descendants of two
  marked hosts in its state, so on crown trees with survival conditioning
  the two models differ also for large \eqn{N}: by
  \eqn{\log((1 - p_0)/(1 + p_0))}, \eqn{p_0} the probability that a
  lineage at the root age leaves no sample. On stem trees they agree in the
  limit.

  The integration starts at age 0, also when no lineage is extant at the
  present (a serially sampled tree whose youngest tip is older than 0, or
  a tree whose tips at age 0 were sampled through \eqn{\psi}): then none
  of the \eqn{k} hosts infected at the present is sampled there
  (probability \eqn{(1 - \rho)^k}), and none is sampled between the
  present and the youngest tip, as in \code{\link{loglik_bds}}; every rate
  period counts. With lineages extant at the present (see
  \code{rho_sampled} in \code{\link{as_dravolin_tree}}) these are sampled
  at the present with probability \eqn{\rho} each; with \code{rho = 0}
  the value is then \code{-Inf}, with a warning, as in
  \code{\link{loglik_bds}}.

  \emph{Accuracy.} Where a large share of the population is infected, the
  entries of the probability vector that carry the likelihood can lie
  thousands of orders of magnitude below its largest entry, far below the
  range of a double. The walk therefore keeps a binary exponent for every
  entry, and carries the vector between events by uniformisation: with
  \eqn{\Lambda} the largest exit rate, \eqn{P = I + A/\Lambda} is
  non-negative and \eqn{e^{tA}v = \sum_k \mathrm{Poisson}(k; \Lambda t)
  P^k v}{exp(tA) v = sum_k Poisson(k; Lambda t) P^k v} is a sum of
  non-negative terms, summed until the next terms are negligible for every
  entry; nothing cancels, so each entry is accurate relative to itself. The
  window drops states above the bulk of the vector; after the walk, the
  mass it dropped, times a bound on how much any state can contribute to
  the result (the product of the norms of the operators between its age and
  the root), is compared with the result, and the walk is repeated with a
  deeper trim when the bound is not negligible, so that the window's value
  is exact too. At high prevalence that bound is loose by thousands of
  orders of magnitude and would keep nearly every state; there the walk
  first runs on windows placed by a pilot, both walks (from the present
  and, transposed, from the root) on a coarse grid of states, around the
  posterior of the number infected, and its value is taken when the
  probability of the tree above each age, carried on the same windows from
  the root, puts a posterior weight below \eqn{10^{-26}} on the states at
  every window's ends. (On a tree of 5000 samples from \eqn{2 \cdot
  10^5}{2e5} hosts this takes about 8 s, against about a minute for the
  walk within the bound.) An interval that needs more than \eqn{10^6 (N + 1)}
  events of the process (absurd rates, or a tree far longer than the time
  scale of its rates) stops with an error that says so.

  The cost grows with the population size: memory as about 88 bytes per
  host for the exact walk (128 for the native routine's double-precision
  walk; \code{N} is at most 16777165, whose workspace fills 2 GiB; memory
  that cannot be allocated is an R error that says how much was needed), and
  time with the number of states each matrix-vector product touches times
  the number of products, which grows with \eqn{\beta N}, the rates and the
  tree's height. The full walk touches all \eqn{N + 1} states, so its time
  grows as \eqn{N^2}; the default window walk touches only the live states
  (a few hundred on trees of a few hundred tips, after the first intervals),
  so that an evaluation at \eqn{N = 10^5} takes a second or two. A long
  evaluation can be interrupted (Ctrl-C, or Esc in the R GUIs).

  Out-of-range rates, a population smaller than the lineages, missing values
  and malformed trees stop with an R error that names the argument; call the
  native routine \code{.Call("dravolinEval", parameters, times, ttypes,
  flags, PACKAGE = "dravolin")} for a quiet \code{-Inf} instead.

  The native routine's \code{flags} vector holds, in order: survival,
  verbose, rescaling, lineages at the root, window, from the present,
  exact, threads, condition. It takes the window when the fifth element is 1, and carries every
  state without it. With a sixth element of 1 a tree without lineages at the
  present is walked from age 0 as above; without it the walk starts at the
  tree's most recent event, with that event's factor alone (as in earlier
  versions). With a seventh element of 1 it takes the exact walk described
  above (and marks a tree too long for its rates with the attribute
  \code{too_long}); a workspace that cannot be allocated is marked with the
  attribute \code{no_memory}, in either walk; without it the native routine keeps its earlier walk in
  double precision, which renormalises by the largest entry and can lose
  weight at high prevalence (by hundreds of log-units at
  \eqn{N = 2 \cdot 10^4}{N = 2e4} with 2000 samples). The eighth element
  is the number of threads of the exact walk's products. With survival 0,
  a ninth element of 1 (a stem tree) or 2 (a crown tree) conditions the
  log-likelihood on survival as \code{survival = TRUE} does, and lists the
  entries whose survival probability is too small to divide by in the
  attribute \code{survival_lost}; a first element of 1 instead answers
  the log survival probabilities themselves. \code{loglik_finite} sets the
  last five.

  The model state lives in one process-wide record, so two evaluations must
  not run at the same time in one process; \code{\link{loglik_grid}} spreads
  evaluations over processes, which is safe.
}
\value{
  A named numeric vector: element \code{"k"} is the log-likelihood of the
  tree given \eqn{k} infected hosts at the root, for \eqn{k = 0, \dots,
  \lfloor N \rfloor}{k = 0, ..., floor(N)} (\eqn{N} of the last period), or
  only the elements asked for with \code{infected}. For a simulated epidemic
  whose tree ends in the infection of the index case, \code{infected = 1}
  is the value of interest.
}
\references{
  Jensen, A. (1953). Markoff chains as an aid in the study of Markoff
  processes. \emph{Skandinavisk Aktuarietidskrift} \bold{36}, 87--91.
  (Uniformisation.)

  Al-Mohy, A. H. and Higham, N. J. (2011). Computing the action of the
  matrix exponential, with an application to exponential integrators.
  \emph{SIAM Journal on Scientific Computing} \bold{33}(2), 488--511.
  \doi{10.1137/100788860} (The native routine's earlier walk.)

  The closed form for an unlimited population, which this model approaches
  as \eqn{N} grows:

  Stadler, T. (2010). Sampling-through-time in birth-death trees.
  \emph{Journal of Theoretical Biology} \bold{267}(3), 396--404.
  \doi{10.1016/j.jtbi.2010.09.010}
}
\seealso{\code{\link{loglik_bds}}, \code{\link{loglik_grid}}}
\examples{
tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5),
                 ttypes = c(0, 0, 0, 1, 1, 1))
loglik_finite(tr, N = 20, beta = 1.5, mu = 0.3, psi = 0.4)
loglik_finite(tr, N = 20, beta = 1.5, mu = 0.3, psi = 0.4, infected = 1)
# every state rather than the window over the live ones: the same values
loglik_finite(tr, N = 20, beta = 1.5, mu = 0.3, psi = 0.4, infected = 1,
              method = "full")

# two rate periods: beta changes 1.5 time units before the present
loglik_finite(tr, N = 20, beta = c(1.5, 3), mu = 0.3, psi = 0.4,
              shifts = 1.5, infected = 1)
per <- data.frame(start = c(0, 1.5), N = 20, beta = c(1.5, 3),
                  mu = 0.3, psi = 0.4)
loglik_finite(tr, periods = per, infected = 1)
}
