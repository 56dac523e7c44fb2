\name{loglik_bds}
\alias{loglik_bds}
\title{Birth-Death-Sampling Log-Likelihood of a Dated Tree}
\description{
  The log-likelihood of a dated tree of sampled infections under a linear
  birth-death process with sampling (an epidemic in an unlimited
  population), in closed form.
}
\usage{
loglik_bds(tree, beta, mu, psi, rho = 0, survival = FALSE,
           root_lineages = 0L, verbose = FALSE)
}
\arguments{
  \item{tree}{the tree: a \code{"dravolin_tree"}, a data frame or list of
    event ages and codes, a simulated epidemic or a dated \pkg{ape}
    \code{"phylo"} object (see \code{\link{as_dravolin_tree}}).}
  \item{beta}{transmission rate \eqn{\beta > 0}.}
  \item{mu}{removal rate \eqn{\mu \ge 0}.}
  \item{psi}{sampling rate \eqn{\psi \ge 0}; a sampled host is removed.}
  \item{rho}{probability \eqn{0 \le \rho \le 1} that a lineage extant at the
    present is sampled.}
  \item{survival}{condition on at least one sample: divide by the
    probability that a lineage at the root age leaves a sampled
    descendant.}
  \item{root_lineages}{number of lineages extant at the root, for trees that
    do not end in an origin.}
  \item{verbose}{print the native routine's diagnostics.}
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
  TreePar and castor do). The likelihood carries a factor 2 per branching,
  so log-likelihoods exceed those of TreePar's \code{LikShiftsSTT} and
  castor's \code{loglikelihood_hbd} by the number of branchings times
  \eqn{\log 2}, a constant in the parameters. \code{\link{loglik_finite}}
  follows the same convention.

  The closed form is evaluated in log space, so that rates and ages for which
  \eqn{q(t)} leaves the range of double precision still give the finite
  log-likelihood, and the critical case (\eqn{\psi = 0},
  \eqn{\beta = \mu}) is the limit of its neighbours.

  Out-of-range rates, missing values and malformed trees stop with an R
  error that names the argument; call the native routine
  \code{.Call("infTreeEval", c(beta, mu, psi, rho), times, ttypes, flags,
  PACKAGE = "dravolin")} for a quiet \code{-Inf} instead (it keeps the root
  branching factor of crown trees and conditions one lineage).
}
\value{The log-likelihood, a single number (\code{-Inf} for a tree that is
  impossible under the parameters).}
\seealso{\code{\link{loglik_finite}}, \code{\link{loglik_grid}},
  \code{\link{as_dravolin_tree}}}
\examples{
tr <- data.frame(times = c(0, 0.4, 0.9, 1.3, 2, 2.5),
                 ttypes = c(0, 0, 0, 1, 1, 1))
loglik_bds(tr, beta = 1.5, mu = 0.3, psi = 0.4)
loglik_bds(tr, beta = 1.5, mu = 0.3, psi = 0.4, survival = TRUE)

# maximum-likelihood estimate of beta
optimize(function(b) loglik_bds(tr, b, 0.3, 0.4), c(0.1, 10), maximum = TRUE)
}
