\name{select_shifts}
\alias{select_shifts}
\alias{print.dravolin_shift_selection}
\title{How Many Rate Shifts Does a Tree Support?}
\description{
  Fits a model with 0, 1, \dots, \code{max_shifts} shift ages estimated
  and tabulates them: log-likelihood, number of free parameters, AIC, BIC,
  the likelihood-ratio test of each fit against the one with a shift
  fewer, and the model the criterion chooses.
}
\usage{
select_shifts(tree, max_shifts = 3L, model = c("bds", "finite"),
              criterion = c("AIC", "BIC"), start = NULL, ...)

\method{print}{dravolin_shift_selection}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{tree}{a tree or trees, as \code{\link{fit_bds}} takes them.}
  \item{max_shifts}{the largest number of shifts to fit (1 to 20).}
  \item{model}{the model: \code{"bds"} (\code{\link{fit_bds}}) or
    \code{"finite"} (\code{\link{fit_finite}}).}
  \item{criterion}{what chooses the model: \code{"AIC"} or \code{"BIC"}.}
  \item{start}{start values of the parameters, as the fitter takes them.}
  \item{\dots}{further arguments of the fitter (\code{fixed}, \code{vary},
    \code{parameters}, \code{survival}, \dots); not \code{shifts}, which
    \code{select_shifts} sets.}
  \item{x}{a result of \code{select_shifts}.}
  \item{digits}{significant digits to print.}
}
\details{
  The fit with \eqn{k} shifts is \code{shifts = rep(NA, k)}; its search
  starts from the ages of the fit with \eqn{k - 1} shifts and a new one in
  the middle of the longest period. A shift age is not identified when the
  rates on its two sides are equal, the null hypothesis of each test, so
  the \eqn{\chi^2} p-values (with the difference in free parameters,
  shift ages counted, as degrees of freedom) are a guide only; the
  criterion chooses.
}
\value{
  An object of class \code{"dravolin_shift_selection"}: a list with
  \code{table} (a data frame with columns \code{shifts}, \code{loglik},
  \code{df}, \code{AIC}, \code{BIC}, \code{LR}, \code{p} and the estimated
  \code{ages}), \code{fits} (the fits, 0 shifts first), \code{chosen} (the
  number of shifts chosen), \code{criterion} and \code{fit} (the chosen
  fit).
}
\seealso{\code{\link{fit_bds}}}
\examples{
# a pure-birth tree sampled at the present whose rate rose 1.5 before it
set.seed(3)
ages <- numeric(0); t <- 0; n <- 2
repeat {
  r <- if (t < 2) 0.6 else 2
  w <- rexp(1, n * r)
  if (t < 2 && t + w > 2) { t <- 2; next }
  t <- t + w
  if (t >= 3.5) break
  ages <- c(ages, 3.5 - t); n <- n + 1
}
tr <- dravolin_tree(sort(c(ages, 3.5, 3.5)), rep(1, length(ages) + 2))
sel <- select_shifts(tr, max_shifts = 2, fixed = list(mu = 0, psi = 0, rho = 1))
sel
coef(sel$fit)
}
