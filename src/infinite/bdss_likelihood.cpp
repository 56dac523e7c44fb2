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

double bdss_log_likelihood(double beta, double mu, double psi, double rho,
                           int n, const double* times, const int* ttypes,
                           int survival, long long lineages_at_present) {
  // Every factor is taken in log space: q(t) grows like e^{c1 t} and leaves
  // the double range long before the likelihood does.
  const BdssPeriod period = bdss_period(beta, mu, psi, rho);
  const double log_branch = std::log(2.0 * beta);
  const double log_psi = std::log(psi);
  double loglik = -log_branch;

  if (lineages_at_present > 0) loglik += static_cast<double>(lineages_at_present) * std::log(rho);

  for (int i = 0; i < n; ++i) {
    const double log_q = bdss_period_log_q(period, times[i]);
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
    loglik -= log_survival;
  }
  return loglik;
}
