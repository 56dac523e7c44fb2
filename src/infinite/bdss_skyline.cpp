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

namespace {

// The log-likelihood of several periods in a unit (a power of two): every
// term divided by it, log q(t) taken in it directly. Unit 1 is the plain
// sum.
double skyline_in(int P, const double* start, const double* beta, const double* mu,
                  const double* psi, const double* rho, int n, const double* times,
                  const int* ttypes, int survival, int crown, long long lineages_at_present,
                  double unit) {
  // Period of the root, whose transmission rate the leading term uses.
  int root_period = 0;
  if (n > 0)
    while (root_period + 1 < P && start[root_period + 1] < times[n - 1]) ++root_period;

  double ll = -bdss_log_branch(beta[root_period]) / unit;
  if (crown != 0) ll -= bdss_log_branch(beta[root_period]) / unit;
  if (lineages_at_present > 0)
    ll += static_cast<double>(lineages_at_present) * std::log(rho[0]) / unit;

  // Walking from the present to the root: the current period j, the log of
  // the lineage density at its start (g continuous across shifts; the
  // crossing factors are counted apart), the lineages extant and the tips
  // sampled at the next shift age.
  int j = 0;
  BdssPeriod period = bdss_period(beta[0], mu[0], psi[0], rho[0]);
  double log_g_start = 0.0;
  double log_psi = std::log(psi[0]) / unit, log_branch = bdss_log_branch(beta[0]) / unit;
  long long lineages = lineages_at_present, shift_samples = 0;

  for (int i = 0; i < n; ++i) {
    const double t = times[i];
    while (j + 1 < P && start[j + 1] < t) {
      const double length = start[j + 1] - start[j];
      const double r = rho[j + 1];
      const long long crossing = lineages - shift_samples;
      if (crossing > 0 && r > 0) ll += static_cast<double>(crossing) * std::log1p(-r) / unit;
      const double alive = bdss_period_survival(period, length);
      log_g_start -= bdss_period_log_q_in(period, length, unit);
      ++j;
      period = bdss_period(beta[j], mu[j], psi[j], alive + r * (1.0 - alive));
      log_psi = std::log(psi[j]) / unit;
      log_branch = bdss_log_branch(beta[j]) / unit;
      shift_samples = 0;
    }
    const double log_g = log_g_start - bdss_period_log_q_in(period, t - start[j], unit);
    switch (ttypes[i]) {
      case 0:
        if (j + 1 < P && t == start[j + 1] && rho[j + 1] > 0) {
          ll += std::log(rho[j + 1]) / unit - log_g;
          ++shift_samples;
        } else {
          ll += log_psi - log_g;
        }
        ++lineages;
        break;
      case 1:
        ll += log_branch + log_g;
        --lineages;
        break;
      case 2:
      case 4:
        ll += log_branch + log_g;
        ++lineages;
        break;
      default:
        ll += log_branch + log_g;
        break;
    }
  }

  if (survival != 0) {
    const double log_alive = bdss_period_log_survival(period, times[n - 1] - start[j]);
    if (log_alive == -HUGE_VAL) return -HUGE_VAL;
    ll -= (crown != 0 ? 2.0 : 1.0) * (log_alive / unit);
  }
  return ll;
}

}  // namespace

int bdss_skyline_log_likelihood(int P, const double* start, const double* beta, const double* mu,
                                const double* psi, const double* rho, int n, const double* times,
                                const int* ttypes, int survival, int crown,
                                long long lineages_at_present, double* loglik) {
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
                bdss_log_branch(beta[0]);
    if (survival != 0) {
      const double log_alive =
          bdss_period_log_survival(bdss_period(beta[0], mu[0], psi[0], rho[0]), times[n - 1]);
      // Both root lineages; twice a log survival probability near -DBL_MAX
      // is subtracted in two steps.
      const double twice = 2.0 * log_alive;
      ll = log_alive == -HUGE_VAL ? -HUGE_VAL
           : std::isfinite(twice) ? ll - twice
                                  : (ll - log_alive) - log_alive;
    }
    *loglik = ll;
    return BDSS_SKYLINE_OK;
  }

  double ll = skyline_in(P, start, beta, mu, psi, rho, n, times, ttypes, survival, crown,
                         lineages_at_present, 1.0);
  if (!std::isfinite(ll) && n > 0) {
    // Terms c1 t near the top of the double range: the sum is redone in a
    // unit that keeps it in range (as for one period).
    double unit = 1.0;
    for (int j = 0; j < P; ++j) {
      const BdssPeriod p = bdss_period(beta[j], mu[j], psi[j], 0.0);
      const double u = bdss_log_unit(p.c1s, p.scale, times[n - 1]);
      if (u > unit) unit = u;
    }
    if (unit > 1.0)
      ll = skyline_in(P, start, beta, mu, psi, rho, n, times, ttypes, survival, crown,
                      lineages_at_present, unit) *
           unit;
  }
  *loglik = ll;
  return BDSS_SKYLINE_OK;
}
