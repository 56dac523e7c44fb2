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
           root_lineages = 0L, verbose = FALSE, rho_sampled = NULL)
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
  \item{rho_sampled}{for a tree given as a simulation, a \code{"phylo"}
    object or a tree with tips at age 0: read the tips at the present as
    lineages sampled with probability \code{rho}; see
    \code{\link{as_dravolin_tree}}.}
}
\details{
  Each sampling event (code 0) contributes \eqn{\psi q(t)}, every other event
  \eqn{2\beta/q(t)}, where \eqn{q} is the standard function of the closed
  form for serially sampled birth-death trees, and each lineage extant at the
  present \eqn{\rho}. Lineages extant at the present are those left over when
  the codes are counted from the root.

  With \code{psi = 0} a tip sampled through \eqn{\psi} (code 0) has
  probability 0; the value is then \code{-Inf} with a warning that names the
  remedy when the tips are really at the present (\code{rho_sampled}).

  Out-of-range rates, missing values and malformed trees stop with an R
  error that names the argument; call the native routine
  \code{.Call("infTreeEval", c(beta, mu, psi, rho), times, ttypes, flags,
  PACKAGE = "dravolin")} for a quiet \code{-Inf} instead.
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

# maximum-likelihood estimate of beta
optimize(function(b) loglik_bds(tr, b, 0.3, 0.4), c(0.1, 10), maximum = TRUE)
}
