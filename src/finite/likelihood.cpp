// The whole finite-population log-likelihood of a tree: the initial
// probability vector over the number of infected at the present, the walk to
// the root, and the turn of its log-values into log-likelihoods (with the
// sampling term and the root correction) or log survival probabilities.
#include <R_ext/Arith.h>
#include <R_ext/Print.h>

#include <climits>
#include <cmath>

#include "finite/run.h"
#include "finite/workspace.h"

namespace {

constexpr double kLog2 = 0.6931471805599453;
constexpr long long kLineageLimit = 1LL << 30;

void mark_failed(double* p, int Nmax) {
  for (int k = 0; k <= Nmax; ++k) p[k] = R_NegInf;
}

}  // namespace

bool finite_result_dimension(const FiniteRates& rates, long long* Nmax) {
  long long largest = 0;
  bool sizable = true;
  for (int j = 0; j < rates.periods; ++j) {
    const double up = std::ceil(rates.N[j]);
    if (up > static_cast<double>(INT_MAX)) {  // +Inf as well: never converted
      sizable = false;
      continue;
    }
    if (up > static_cast<double>(largest)) largest = static_cast<long long>(up);
  }
  *Nmax = largest;
  return sizable && finite_workspace_fits(finite_workspace(largest));
}

int finite_log_likelihood(const FiniteRates& rates, int n, const double* times,
                          const int* ttypes, int root_lineages, int survival,
                          int rescale, int verbose, int Nmax, double* p,
                          int window) {
  const int P = rates.periods;
  const double* Nvec = rates.N;
  const double* betavec = rates.beta;
  const double* muvec = rates.mu;
  const double* psivec = rates.psi;
  const double rho = rates.rho[0];

  const bool root_correction = n >= 2 && times[n - 1] == times[n - 2];
  if (root_correction && verbose) Rprintf("Root correction required.\n");

  // Counted in 64 bits: the count at the root is the caller's (NA is the
  // most negative int). The generator multiplies rates by I + ki and I - ki
  // in int arithmetic, so counts this far from 0..N cannot be represented;
  // they have no likelihood either.
  long long count = root_lineages, most = 0, least = root_lineages;
  for (int i = n - 1; i >= 0; --i) {
    const int code = ttypes[i];
    if (code == 1)
      ++count;
    else if (code == 0 || code == 2 || code == 4)
      --count;
    if (count > most) most = count;
    if (count < least) least = count;
  }
  if (most >= kLineageLimit || least <= -kLineageLimit) {
    if (verbose) Rprintf("Error: lineage counts beyond 2^30 cannot be represented!\n");
    mark_failed(p, Nmax);
    return 1;
  }
  const int lineages = static_cast<int>(count);
  if (verbose)
    Rprintf("%d extant lineages at the present; %d maximum.\n", lineages,
            static_cast<int>(most));

  // A population needs at least one host; a NaN size cannot be integrated.
  // A NaN rate or rho is not refused here: rho is read only with lineages at
  // the present or in survival mode, where a NaN initial vector ends the walk.
  bool legal = !(rho < 0) && !(rho > 1);
  for (int j = 0; j < P; ++j)
    legal = legal && !(betavec[j] <= 0) && !(muvec[j] < 0) &&
            !(psivec[j] < 0) && Nvec[j] >= 1;
  if (!legal) {
    if (verbose) {
      Rprintf("Illegal parameters:\n");
      for (int j = 0; j < P; ++j)
        Rprintf("%f %f %f %f %f\n", Nvec[j], betavec[j], muvec[j], psivec[j],
                rates.rho[j]);
    }
    mark_failed(p, Nmax);
    return 1;
  }

  // Initial vector over k infected at the present.
  const double N0 = Nvec[0];
  int start_lineages = 0;
  double t0 = 0.0;
  double B = 0.0;
  const double* tt = times;
  const int* codes = ttypes;
  int steps = n;
  if (survival) {
    // Probability that none of k infected hosts is sampled at the present.
    p[0] = 1.0;
    for (int k = 1; k <= N0; ++k)
      p[k] = (rho <= 0 || rho >= 1) ? 0.0 : std::pow(1.0 - rho, k);
  } else if (lineages != 0) {
    // The L lineages extant at the present are sampled, the other k - L not.
    p[0] = 0.0;
    for (int k = 1; k <= N0; ++k)
      p[k] = k < lineages ? 0.0 : std::pow(1.0 - rho, k - lineages);
    start_lineages = lineages;
    B = lineages * std::log(rho);
  } else {
    // The most recent event is a sampled tip: it starts the integration.
    p[0] = 0.0;
    for (int k = 1; k <= N0; ++k) p[k] = psivec[0];
    start_lineages = 1;
    t0 = times[0];
    ++tt;
    ++codes;
    --steps;
  }
  for (long long k = static_cast<long long>(std::floor(N0 + 1)); k <= Nmax; ++k)
    p[k] = 0.0;

  const int status = finite_integrate(rates, start_lineages, steps, tt, codes,
                                      p, t0, 1, verbose, rescale, window);
  // A failed walk has no result, in either mode: the survival transform
  // would turn its -Inf entries into a certain survival.
  if (status != 0) {
    mark_failed(p, Nmax);
    return status;
  }

  // Results are the entries of the last period's state space, 0..floor(N),
  // that the walk reached: a shift at the last time point is not applied,
  // and a tree with fewer shifts than periods ends in an earlier period.
  // Every other entry is an impossible state at the root, and still holds an
  // initial probability or a raw log-value: -Inf.
  int shifts = 0;
  for (int i = 0; i < steps - 1; ++i) shifts += codes[i] == 3;
  const int reached = shifts < P - 1 ? shifts : P - 1;
  const double Nroot =
      reached == 0 ? std::ceil(Nvec[0]) : std::trunc(Nvec[reached]);

  const double Nlast = Nvec[P - 1];
  for (int k = 0; k <= Nmax; ++k) {
    if (k > Nroot || k > Nlast) {
      p[k] = R_NegInf;
    } else if (survival) {
      const double x = p[k];
      if (x >= 1e-12)
        Rprintf("Log survival probability is non-negative! p(%d) = %g\n", k, x);
      p[k] = x < 0 ? std::log(1.0 - std::exp(x)) : R_NegInf;
    } else {
      p[k] += B;
      if (root_correction)
        p[k] -= (std::log(betavec[P - 1]) + kLog2 + std::log(1.0 - 1.0 / Nlast));
    }
  }
  return 0;
}
