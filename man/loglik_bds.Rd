\name{loglik_bds}
\alias{loglik_bds}
\title{Birth-Death-Sampling Log-Likelihood of a Dated Tree}
\description{
  The log-likelihood of a dated tree of sampled infections under a linear
  birth-death process with sampling (an epidemic in an unlimited
  population), in closed form, with rates that may change at given ages (a
  skyline).
}
\usage{
loglik_bds(tree, beta, mu, psi, rho = 0, survival = FALSE,
           root_lineages = 0L, verbose = FALSE, rho_sampled = NULL,
           shifts = NULL, periods = NULL, shift_rho = 0)
}
\arguments{
  \item{tree}{the tree: a \code{"dravolin_tree"}, a data frame or list of
    event ages and codes, a simulated epidemic or a dated \pkg{ape}
    \code{"phylo"} object (see \code{\link{as_dravolin_tree}}).}
  \item{beta}{transmission rate \eqn{\beta > 0}: one number, or one per
    rate period when \code{shifts} is given.}
  \item{mu}{removal rate \eqn{\mu \ge 0} (one, or one per period).}
  \item{psi}{sampling rate \eqn{\psi \ge 0}; a sampled host is removed
    (one, or one per period).}
  \item{rho}{probability \eqn{0 \le \rho \le 1} that a lineage extant at the
    present is sampled.}
  \item{survival}{condition on at least one sample: divide by the
    probability that a lineage at the root age leaves a sampled
    descendant.}
  \item{root_lineages}{number of lineages extant at the root, for trees that
    do not end in an origin.}
  \item{verbose}{print the native routine's diagnostics.}
  \item{rho_sampled}{for a tree given as a simulation, a \code{"phylo"}
    object or a tree with tips at age 0: read the tips at the present as
    lineages sampled with probability \code{rho}; see
    \code{\link{as_dravolin_tree}}.}
  \item{shifts}{ages (before the present, increasing, positive) at which the
    rates change; rate period 1 runs from the present to the first shift.}
  \item{periods}{instead of \code{beta}, \code{mu}, \code{psi} and
    \code{shifts}: a data frame with one row per rate period and the columns
    \code{start} (the age at which the period begins, 0 in the first row),
    \code{beta}, \code{mu} and \code{psi}, as in
    \code{\link{loglik_finite}} without \code{N}.}
  \item{shift_rho}{probability that a lineage alive at a shift age is sampled
    there (and removed): one number for every shift, or one per shift.
    Tips of the tree at a shift age with \code{shift_rho > 0} are those
    samples.}
}
\details{
  Each sampling event (code 0) contributes \eqn{\psi q(t)}, every other event
  \eqn{2\beta/q(t)}, where \eqn{q} is the standard function of the closed
  form for serially sampled birth-death trees, and each lineage extant at the
  present \eqn{\rho}. Lineages extant at the present are those left over when
  the codes are counted from the root.

  A tree whose root branching and origin share the root age (a crown tree,
  such as a \code{"phylo"} object without a root edge) starts at its root
  with two lineages and is conditioned on that root split: the branching
  factor of the root is left out. With \code{survival = TRUE} a stem tree is
  divided by the probability that its one lineage at the origin leaves a
  sample, a crown tree by the probability that both root lineages do (as
  TreePar and castor do).

  Constants in the parameters differ between programs, so log-likelihoods
  compare only as differences or after the constant is taken off. Every
  branching that carries a rate factor \eqn{2\beta/q(t)} (every internal
  node of a stem tree, every one but the root of a crown tree: \eqn{n_b =
  n - 1} or \eqn{n - 2} for \eqn{n} tips) carries a factor 2 for the two
  ways of labelling its daughter lineages. So these log-likelihoods exceed
  those of TreePar's \code{LikShiftsSTT} and castor's
  \code{loglikelihood_hbd} by \eqn{n_b \log 2}. \pkg{ape}
  (\code{yule}, \code{birthdeath}) and \pkg{diversitree} count trees
  without tip labels, with a factor \eqn{(n - 1)!} and no factor 2: these
  log-likelihoods differ from theirs by \eqn{n_b \log 2 - \log((n - 1)!)}
  (\eqn{-688.6} on \pkg{ape}'s \code{hivtree}, 193 tips). The example
  below shows both. \code{\link{loglik_finite}} follows the same
  convention.

  With rate shifts, the rates are constant within each period and the
  closed form is restarted at every shift from the probability that a
  lineage alive there leaves no sample; a lineage that crosses a shift
  unsampled contributes \eqn{1 - } \code{shift_rho}. An event at a shift age
  uses the rates of the younger period; shifts above the root never apply.
  The cost is linear in the number of events and of periods.

  The closed form is evaluated in log space, so that rates and ages for which
  \eqn{q(t)} leaves the range of double precision still give the finite
  log-likelihood, and the critical case (\eqn{\psi = 0},
  \eqn{\beta = \mu}) is the limit of its neighbours.

  With \code{psi = 0} a tip sampled through \eqn{\psi} (code 0) has
  probability 0; the value is then \code{-Inf} with a warning that names the
  remedy when the tips are really at the present (\code{rho_sampled}).
  Likewise, with \code{rho = 0} (the default) the lineages extant at the
  present, such as the tips of an ultrametric \code{"phylo"} tree, have
  probability 0: the value is \code{-Inf} with a warning that names the
  remedies (\code{rho > 0}, or \code{rho_sampled = FALSE} when the tips
  were sampled through \eqn{\psi}). A tree without any sample (no sampling
  event and no lineage at the present) stops with an error.

  Out-of-range rates, missing values and malformed trees stop with an R
  error that names the argument; call the native routine
  \code{.Call("infTreeEval", c(beta, mu, psi, rho), times, ttypes, flags,
  PACKAGE = "dravolin")} for a quiet \code{-Inf} instead (it keeps the root
  branching factor of crown trees and conditions one lineage).
}
\value{The log-likelihood, a single number (\code{-Inf} for a tree that is
  impossible under the parameters).}
\references{
  Stadler, T. (2010). Sampling-through-time in birth-death trees.
  \emph{Journal of Theoretical Biology} \bold{267}(3), 396--404.
  \doi{10.1016/j.jtbi.2010.09.010}
}
\seealso{\code{\link{loglik_finite}}, \code{\link{loglik_grid}},
  \code{\link{as_dravolin_tree}}}
\examples{
tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5),
                 ttypes = c(0, 0, 0, 1, 1, 1))
loglik_bds(tr, beta = 1.5, mu = 0.3, psi = 0.4)
loglik_bds(tr, beta = 1.5, mu = 0.3, psi = 0.4, survival = TRUE)

# beta changes 1.5 time units before the present
loglik_bds(tr, beta = c(1.5, 3), mu = 0.3, psi = 0.4, shifts = 1.5)
loglik_bds(tr, periods = data.frame(start = c(0, 1.5), beta = c(1.5, 3),
                                    mu = 0.3, psi = 0.4))

# a crown tree (no root edge): conditioned on its root split
crown <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2),
                    ttypes = c(0, 0, 0, 1, 1, 1))
loglik_bds(crown, beta = 1.5, mu = 0.3, psi = 0.4, survival = TRUE)

# maximum-likelihood estimate of beta
optimize(function(b) loglik_bds(tr, b, 0.3, 0.4), c(0.1, 10), maximum = TRUE)

# the constants of other programs: a crown tree sampled completely at the
# present, at ape's estimates
if (requireNamespace("ape", quietly = TRUE)) {
  set.seed(1)
  phy <- ape::rcoal(30)
  n <- ape::Ntip(phy)
  nb <- n - 2                        # branchings with a rate factor
  bd <- ape::birthdeath(phy)
  a <- bd$para[["d/b"]]
  b <- bd$para[["b-d"]] / (1 - a)
  ours <- loglik_bds(phy, beta = b, mu = a * b, psi = 0, rho = 1, survival = TRUE)
  c(dravolin = ours, ape = -bd$dev / 2,
    difference = ours + bd$dev / 2,
    "nb log 2 - log((n - 1)!)" = nb * log(2) - lfactorial(n - 1),
    "TreePar, castor" = ours - nb * log(2))
}
}
