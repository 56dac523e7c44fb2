#include "infinite/bdss_likelihood.h"

#include <cmath>

#include "dravolin/tree.h"
#include "infinite/bdss_period.h"

long long bdss_lineages_at_present(int at_root, int n, const int* ttypes) {
  return tree_lineages(at_root, n, ttypes).present;
}

bool bdss_parameters_in_range(double beta, double mu, double psi, double rho) {
  return !(beta <= 0 || mu < 0 || psi < 0 || rho < 0 || rho > 1);
}

namespace {

// The log-likelihood in a unit (a power of two): every term divided by it,
// log q(t) taken in it directly. Unit 1 is the plain sum.
double log_likelihood_in(const BdssPeriod& period, double beta, double psi, double rho, int n,
                         const double* times, const int* ttypes, int survival,
                         long long lineages_at_present, double unit) {
  const double log_branch = bdss_log_branch(beta) / unit;
  const double log_psi = std::log(psi) / unit;
  double loglik = -log_branch;

  if (lineages_at_present > 0)
    loglik += static_cast<double>(lineages_at_present) * std::log(rho) / unit;

  for (int i = 0; i < n; ++i) {
    const double log_q = bdss_period_log_q_in(period, times[i], unit);
    if (ttypes[i] == 0)
      loglik += log_psi + log_q;
    else
      loglik += log_branch - log_q;
  }

  if (survival != 0) {
    // Conditioning on an impossible event (no sample can be had) leaves
    // nothing to condition: the tree is impossible too.
    const double log_survival = bdss_period_log_survival(period, times[n - 1]);
    if (log_survival == -HUGE_VAL) return -HUGE_VAL;
    loglik -= log_survival / unit;
  }
  return loglik;
}

}  // namespace

double bdss_log_likelihood(double beta, double mu, double psi, double rho, int n,
                           const double* times, const int* ttypes, int survival,
                           long long lineages_at_present) {
  // Every factor is taken in log space: q(t) grows like e^{c1 t} and leaves
  // the double range long before the likelihood does.
  const BdssPeriod period = bdss_period(beta, mu, psi, rho);
  const double loglik = log_likelihood_in(period, beta, psi, rho, n, times, ttypes, survival,
                                          lineages_at_present, 1.0);
  if (std::isfinite(loglik)) return loglik;
  // Terms c1 t near the top of the double range (rates and ages whose
  // product is) overflow the sum, or meet with the opposite infinity: the
  // sum is redone in a unit that keeps it in range, and only the total may
  // leave it (the log-likelihood below -DBL_MAX is -Inf).
  double oldest = 0.0;
  for (int i = 0; i < n; ++i)
    if (times[i] > oldest) oldest = times[i];
  const double unit = bdss_log_unit(period.c1s, period.scale, oldest);
  if (unit == 1.0) return loglik;
  return log_likelihood_in(period, beta, psi, rho, n, times, ttypes, survival, lineages_at_present,
                           unit) *
         unit;
}
