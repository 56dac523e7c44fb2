#include "infinite/bdss_skyline.h"

#include <cmath>

#include "infinite/bdss_likelihood.h"
#include "infinite/bdss_period.h"

namespace {

int check_periods(int P, const double* start, const double* beta, const double* mu,
                  const double* psi, const double* rho) {
  if (P < 1 || !(start[0] == 0.0)) return BDSS_SKYLINE_BAD_PERIODS;
  for (int j = 1; j < P; ++j)
    if (!(start[j] > start[j - 1]) || !std::isfinite(start[j])) return BDSS_SKYLINE_BAD_PERIODS;
  for (int j = 0; j < P; ++j)
    if (!bdss_parameters_in_range(beta[j], mu[j], psi[j], rho[j])) return BDSS_SKYLINE_BAD_RATES;
  return BDSS_SKYLINE_OK;
}

}  // namespace

int bdss_skyline_log_likelihood(int P, const double* start, const double* beta,
                                const double* mu, const double* psi, const double* rho,
                                int n, const double* times, const int* ttypes,
                                int survival, int crown, long long lineages_at_present,
                                double* loglik) {
  const int status = check_periods(P, start, beta, mu, psi, rho);
  if (status != BDSS_SKYLINE_OK) return status;
  for (int i = 1; i < n; ++i)
    if (times[i] < times[i - 1]) return BDSS_SKYLINE_UNSORTED;
  if (survival != 0 && n < 1) return BDSS_SKYLINE_EMPTY;

  if (P == 1) {
    // Constant rates: the closed form's own loop, then the crown terms.
    if (crown == 0) {
      *loglik = bdss_log_likelihood(beta[0], mu[0], psi[0], rho[0], n, times, ttypes, survival,
                                    lineages_at_present);
      return BDSS_SKYLINE_OK;
    }
    double ll = bdss_log_likelihood(beta[0], mu[0], psi[0], rho[0], n, times, ttypes, 0,
                                    lineages_at_present) -
                std::log(2.0 * beta[0]);
    if (survival != 0) {
      const double log_alive =
          bdss_period_log_survival(bdss_period(beta[0], mu[0], psi[0], rho[0]), times[n - 1]);
      ll = log_alive == -HUGE_VAL ? -HUGE_VAL : ll - 2.0 * log_alive;
    }
    *loglik = ll;
    return BDSS_SKYLINE_OK;
  }

  // Period of the root, whose transmission rate the leading term uses.
  int root_period = 0;
  if (n > 0)
    while (root_period + 1 < P && start[root_period + 1] < times[n - 1]) ++root_period;

  double ll = -std::log(2.0 * beta[root_period]);
  if (crown != 0) ll -= std::log(2.0 * beta[root_period]);
  if (lineages_at_present > 0) ll += static_cast<double>(lineages_at_present) * std::log(rho[0]);

  // Walking from the present to the root: the current period j, the log of
  // the lineage density at its start (g continuous across shifts; the
  // crossing factors are counted apart), the lineages extant and the tips
  // sampled at the next shift age.
  int j = 0;
  BdssPeriod period = bdss_period(beta[0], mu[0], psi[0], rho[0]);
  double log_g_start = 0.0;
  double log_psi = std::log(psi[0]), log_branch = std::log(2.0 * beta[0]);
  long long lineages = lineages_at_present, shift_samples = 0;

  for (int i = 0; i < n; ++i) {
    const double t = times[i];
    while (j + 1 < P && start[j + 1] < t) {
      const double length = start[j + 1] - start[j];
      const double r = rho[j + 1];
      const long long crossing = lineages - shift_samples;
      if (crossing > 0 && r > 0) ll += static_cast<double>(crossing) * std::log1p(-r);
      const double alive = bdss_period_survival(period, length);
      log_g_start -= bdss_period_log_q(period, length);
      ++j;
      period = bdss_period(beta[j], mu[j], psi[j], alive + r * (1.0 - alive));
      log_psi = std::log(psi[j]);
      log_branch = std::log(2.0 * beta[j]);
      shift_samples = 0;
    }
    const double log_g = log_g_start - bdss_period_log_q(period, t - start[j]);
    switch (ttypes[i]) {
      case 0:
        if (j + 1 < P && t == start[j + 1] && rho[j + 1] > 0) {
          ll += std::log(rho[j + 1]) - log_g;
          ++shift_samples;
        } else {
          ll += log_psi - log_g;
        }
        ++lineages;
        break;
      case 1: ll += log_branch + log_g; --lineages; break;
      case 2: case 4: ll += log_branch + log_g; ++lineages; break;
      default: ll += log_branch + log_g; break;
    }
  }

  if (survival != 0) {
    const double log_alive =
        bdss_period_log_survival(period, times[n - 1] - start[j]);
    if (log_alive == -HUGE_VAL) {
      *loglik = -HUGE_VAL;
      return BDSS_SKYLINE_OK;
    }
    ll -= (crown != 0 ? 2.0 : 1.0) * log_alive;
  }
  *loglik = ll;
  return BDSS_SKYLINE_OK;
}
