// The finite-population log-likelihood conditioned on the survival of the
// process (finite/survival.h): the likelihood walk, the walk of the process
// without lineages to the root age, and the division, with the series of
// short trees and the entries whose survival probability has no digits.
#include "finite/survival.h"

#include <R_ext/Arith.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "finite/workspace.h"

namespace {

// The survival walk's own arrays: its time points (the rate shifts, then
// the root) and codes, the rho column and the log survival probabilities.
struct SurvivalWalk {
  double* times = nullptr;
  int* codes = nullptr;
  double* rho = nullptr;
  double* value = nullptr;
  int steps = 0;
};

void release(SurvivalWalk* s) {
  std::free(s->times);
  std::free(s->codes);
  std::free(s->rho);
  std::free(s->value);
}

// The time points of the survival walk: every rate shift of the tree's walk,
// then its root. False when memory runs out.
bool survival_walk(const FiniteRates& rates, int n, const double* times, const int* ttypes,
                   int Nmax, SurvivalWalk* s) {
  for (int i = 0; i < n - 1; ++i) s->steps += ttypes[i] == 3;
  ++s->steps;
  s->times = static_cast<double*>(std::malloc(sizeof(double) * s->steps));
  s->codes = static_cast<int*>(std::malloc(sizeof(int) * s->steps));
  s->rho = static_cast<double*>(std::malloc(sizeof(double) * rates.periods));
  s->value =
      static_cast<double*>(std::malloc(sizeof(double) * (static_cast<std::size_t>(Nmax) + 1)));
  if (!s->times || !s->codes || !s->rho || !s->value) return false;
  int m = 0;
  for (int i = 0; i < n - 1; ++i) {
    if (ttypes[i] != 3) continue;
    s->times[m] = times[i];
    s->codes[m++] = 3;
  }
  s->times[m] = times[n - 1];
  s->codes[m] = 1;
  // The survival mode reads rho only for the start vector (1 - rho)^k, the
  // probability that none of k hosts is sampled at the present, and takes
  // rho = 0 there like rho = 1; the smallest positive rho gives exactly the
  // start vector of rho = 0, all ones.
  for (int j = 0; j < rates.periods; ++j) s->rho[j] = rates.rho[0] == 0 ? DBL_MIN : rates.rho[j];
  return true;
}

}  // namespace

double finite_short_tree_survival(double t, int k, double N, double beta, double mu, double psi) {
  double lam = beta * (1 - k / N);
  if (!(std::isnan(lam) || lam > 0)) lam = 0;
  return std::log(k * psi * t) + std::log1p(t / 2 * (lam - mu - k * psi));
}

int finite_conditioned_log_likelihood(const FiniteRates& rates, int n, const double* times,
                                      const int* ttypes, int root_lineages, int crown, int rescale,
                                      int verbose, int Nmax, double* p, int* lost, int window,
                                      int from_present, int exact, int threads) {
  for (int k = 0; k <= Nmax; ++k) lost[k] = 0;
  const int status = finite_log_likelihood(rates, n, times, ttypes, root_lineages, 0, rescale,
                                           verbose, Nmax, p, window, from_present, exact, threads);
  if (status != kWalkOk) return status;

  SurvivalWalk s;
  if (!survival_walk(rates, n, times, ttypes, Nmax, &s)) {
    release(&s);
    return finite_fail(p, Nmax, kWalkNoMemory);
  }
  const FiniteRates walked{rates.N, rates.beta, rates.mu, rates.psi, s.rho, rates.periods};
  const int walk = finite_log_likelihood(walked, s.steps, s.times, s.codes, 0, 1, rescale, verbose,
                                         Nmax, s.value, window, 0, exact, threads);
  if (walk == kWalkTooLong || walk == kWalkInterrupted || walk == kWalkNoMemory) {
    release(&s);
    return finite_fail(p, Nmax, walk);
  }
  // A failed survival walk has no survival probability anywhere.
  if (walk != kWalkOk) finite_mark_failed(s.value, Nmax);

  const int P = rates.periods;
  const int K = static_cast<int>(std::floor(rates.N[P - 1]));
  const double root = times[n - 1];
  const bool rho0 = rates.rho[0] == 0;
  // A crown tree is conditioned on its root split, so entry k starts with
  // the k + 1 hosts of just after the split: at least one of them is to be
  // sampled. (Conditioning each root lineage, as the closed form does,
  // would need the two lineages' descendants apart in the state.) K + 1
  // hosts fit only when some size is not whole; the walk leaves that entry
  // -Inf, the log probability that no host is sampled.
  const double top =
      (Nmax >= K + 1 && s.value[K + 1] < 0) ? std::log(-std::expm1(s.value[K + 1])) : R_NegInf;
  bool any_lost = false;
  for (int k = 0; k <= K; ++k) {
    const int hosts = k + (crown ? 1 : 0);
    double sv = hosts <= K ? s.value[hosts] : top;
    // The survival probability is one minus a probability near 1 when the
    // tree is short for its rates: below about 1e-9 its digits are lost (a
    // root age of 1e-16 leaves none, and the division would give +Inf).
    // Where the tree is short against the rates that k infected hosts meet,
    // the series in the root age is exact to rounding instead, and is taken
    // wherever the walk's value has fewer digits.
    bool series = false;
    if (rho0 && P == 1) {
      series = hosts <= rates.N[0] &&
               root * 2 * (hosts + 2) * (rates.beta[0] + rates.mu[0] + rates.psi[0]) <=
                   kFiniteShortTree &&
               !(sv >= std::log(1e-6));
      if (series)
        sv = finite_short_tree_survival(root, hosts, rates.N[0], rates.beta[0], rates.mu[0],
                                        rates.psi[0]);
    }
    const double v = p[k];
    if (!series && std::isfinite(v) && !(sv >= std::log(kFiniteMinSurvival))) {
      // No digits to divide by: no result (the caller names the entry).
      lost[k] = 1;
      any_lost = true;
      p[k] = R_NegInf;
      continue;
    }
    // An impossible state stays impossible whatever the survival.
    p[k] = v == R_NegInf ? R_NegInf : (std::isnan(v) ? NA_REAL : v - sv);
  }
  release(&s);
  return any_lost ? kWalkSurvivalLost : kWalkOk;
}
