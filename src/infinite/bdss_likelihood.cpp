#include "infinite/bdss_likelihood.h"

#include <cmath>

#include "dravolin/infinite.h"
#include "dravolin/tree.h"

long long bdss_lineages_at_present(int at_root, int n, const int* ttypes) {
  return tree_lineages(at_root, n, ttypes).present;
}

bool bdss_parameters_in_range(double beta, double mu, double psi, double rho) {
  return !(beta <= 0 || mu < 0 || psi < 0 || rho < 0 || rho > 1);
}

double bdss_log_likelihood(double beta, double mu, double psi, double rho,
                           int n, const double* times, const int* ttypes,
                           int survival, long long lineages_at_present) {
  const double net = beta - (mu + psi);
  const double c1 = std::sqrt(net * net + 4.0 * beta * psi);
  const double c2 = -(net - 2.0 * beta * rho) / c1;
  double loglik = -std::log(2.0 * beta);

  if (survival != 0) {
    // p0: probability that a lineage alive at the root leaves no sample.
    const double e = std::exp(-c1 * times[n - 1]);
    const double p0 =
        (beta + (mu + psi) +
         c1 * (e * (1.0 - c2) - (1.0 + c2)) / (e * (1.0 - c2) + 1.0 + c2)) /
        (2.0 * beta);
    loglik -= std::log(1.0 - p0);
  }

  if (lineages_at_present > 0) loglik += static_cast<double>(lineages_at_present) * std::log(rho);

  for (int i = 0; i < n; ++i) {
    const double q = bdss_q(times[i], c1, c2);
    if (ttypes[i] == 0)
      loglik += std::log(psi * q);
    else
      loglik += std::log(2.0 * beta / q);
  }
  return loglik;
}
