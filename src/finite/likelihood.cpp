// The whole finite-population log-likelihood of a tree: the initial
// probability vector over the number of infected at the present, the walk to
// the root, and the turn of its log-values into log-likelihoods (with the
// sampling term and the root correction) or log survival probabilities.
#include <R_ext/Arith.h>
#include <R_ext/Print.h>

#include <cmath>

#include "dravolin/tree.h"
#include "finite/model.h"
#include "finite/workspace.h"

namespace {

// Where the walk over the tree starts: the lineages extant there, its age,
// the log factor of the samples at the present, the events left to walk and
// whether the walk starts at the present without lineages.
struct WalkStart {
  int lineages = 0;
  double t0 = 0.0;
  double B = 0.0;
  const double* times = nullptr;
  const int* codes = nullptr;
  int steps = 0;
  bool open_start = false;
};

// Fills p with the initial vector over k infected at the present (0 beyond
// the first period's size) and *w with the start of the walk; false when the
// most recent event of a tree without lineages at the present cannot start
// one.
bool start_walk(const FiniteRates& rates, int n, const double* times, const int* ttypes,
                int lineages, int survival, int from_present, int verbose, int Nmax, double* p,
                WalkStart* w) {
  const double N0 = rates.N[0];
  const double rho = rates.rho[0];
  w->times = times;
  w->codes = ttypes;
  w->steps = n;
  w->open_start = from_present && !survival && lineages == 0;
  if (survival) {
    // Probability that none of k infected hosts is sampled at the present.
    p[0] = 1.0;
    for (int k = 1; k <= N0; ++k) p[k] = (rho <= 0 || rho >= 1) ? 0.0 : std::pow(1.0 - rho, k);
  } else if (lineages != 0) {
    // The L lineages extant at the present are sampled, the other k - L not.
    p[0] = 0.0;
    for (int k = 1; k <= N0; ++k) p[k] = k < lineages ? 0.0 : std::pow(1.0 - rho, k - lineages);
    w->lineages = lineages;
    w->B = lineages * std::log(rho);
  } else if (w->open_start) {
    // No lineage at the present: none of the k infected hosts is sampled
    // there; the walk takes every event, the most recent one included.
    for (int k = 0; k <= N0; ++k) p[k] = std::pow(1.0 - rho, k);
  } else {
    // The most recent event starts the integration with its own factor: a
    // sampling (removed or not) the rate psi, a lineage that enters none.
    // Nothing else can be the most recent event of a tree without lineages
    // at the present (a rate shift there would stand for the tip).
    const int first = ttypes[0];
    if (first != 0 && first != 2 && first != 4) {
      if (verbose)
        Rprintf(
            "Error: the most recent event (code %d) is not a sampling or an entering lineage!\n",
            first);
      return false;
    }
    const double factor = first == 4 ? 1.0 : rates.psi[0];
    p[0] = 0.0;
    for (int k = 1; k <= N0; ++k) p[k] = factor;
    w->lineages = 1;
    w->t0 = times[0];
    ++w->times;
    ++w->codes;
    --w->steps;
  }
  for (long long k = static_cast<long long>(std::floor(N0 + 1)); k <= Nmax; ++k) p[k] = 0.0;
  return true;
}

// Turns the walk's log-values in p into the result: log-likelihoods (with
// the samples at the present and the root correction) or log survival
// probabilities, -Inf where k infected at the root is no state of the
// period the walk reached.
void read_root(const FiniteRates& rates, const WalkStart& w, int survival, bool root_correction,
               int verbose, int Nmax, double* p) {
  const int P = rates.periods;
  const double* Nvec = rates.N;
  // Results are the entries of the last period's state space, 0..floor(N),
  // that the walk reached: a shift at the last time point is not applied,
  // and a tree with fewer shifts than periods ends in an earlier period.
  // Every other entry is an impossible state at the root, and still holds an
  // initial probability or a raw log-value: -Inf.
  int shifts = 0;
  for (int i = 0; i < w.steps - 1; ++i) shifts += w.codes[i] == 3;
  const int reached = shifts < P - 1 ? shifts : P - 1;
  const double Nroot = reached == 0 ? std::ceil(Nvec[0]) : std::trunc(Nvec[reached]);

  const double Nlast = Nvec[P - 1];
  for (int k = 0; k <= Nmax; ++k) {
    if (k > Nroot || k > Nlast) {
      p[k] = R_NegInf;
    } else if (survival) {
      // x is the log of the probability that nobody is sampled; -expm1
      // keeps the survival probability's digits when it is small.
      const double x = p[k];
      if (x >= 1e-12 && verbose)
        Rprintf("Log survival probability is non-negative! p(%d) = %g\n", k, x);
      p[k] = x < 0 ? std::log(-std::expm1(x)) : R_NegInf;
    } else {
      p[k] += w.B;
      if (root_correction)
        p[k] -= (std::log(rates.beta[P - 1]) + M_LN2 + std::log(1.0 - 1.0 / Nlast));
    }
  }
}

}  // namespace

bool finite_result_fits(const FiniteRates& rates, long long* Nmax) {
  // NaN and -Inf sizes are refused later, by the parameter test, with a
  // full-length result.
  const FiniteSizeSurvey d = finite_size_survey(rates.N, rates.periods);
  *Nmax = d.Nmax;
  return !d.too_large && finite_workspace_fits(finite_workspace(d.Nmax));
}

int finite_log_likelihood(const FiniteRates& rates, int n, const double* times, const int* ttypes,
                          int root_lineages, int survival, int rescale, int verbose, int Nmax,
                          double* p, int window, int from_present, int exact, int threads) {
  const int P = rates.periods;
  const double* Nvec = rates.N;
  const double* betavec = rates.beta;
  const double* muvec = rates.mu;
  const double* psivec = rates.psi;
  const double rho = rates.rho[0];

  // The root correction undoes the factor of a branching that shares the
  // root age (a tree that starts with two lineages); a tip at the root age
  // is an ordinary tip.
  const bool root_correction = n >= 2 && times[n - 1] == times[n - 2] && ttypes[n - 2] == 1;
  if (root_correction && verbose) Rprintf("Root correction required.\n");

  // The count at the root is the caller's (NA is the most negative int);
  // counts this far from 0..N cannot be represented in the generator's int
  // coefficients, and have no likelihood either.
  const TreeLineages count = tree_lineages(root_lineages, n, ttypes);
  if (count.most >= kFiniteLineageLimit || count.least <= -kFiniteLineageLimit) {
    if (verbose) Rprintf("Error: lineage counts beyond 2^30 cannot be represented!\n");
    return finite_fail(p, Nmax, kWalkFailed);
  }
  const int lineages = static_cast<int>(count.present);
  if (verbose)
    Rprintf("%d extant lineages at the present; %d maximum.\n", lineages,
            static_cast<int>(count.most));

  // A population needs at least one host; a NaN size cannot be integrated.
  // A NaN rate or rho is not refused here: rho is read only with lineages at
  // the present or in survival mode, where a NaN initial vector ends the walk.
  bool legal = !(rho < 0) && !(rho > 1);
  for (int j = 0; j < P; ++j)
    legal = legal && !(betavec[j] <= 0) && !(muvec[j] < 0) && !(psivec[j] < 0) && Nvec[j] >= 1;
  if (!legal) {
    if (verbose) {
      Rprintf("Illegal parameters:\n");
      for (int j = 0; j < P; ++j)
        Rprintf("%f %f %f %f %f\n", Nvec[j], betavec[j], muvec[j], psivec[j], rates.rho[j]);
    }
    return finite_fail(p, Nmax, kWalkFailed);
  }

  WalkStart w;
  if (!start_walk(rates, n, times, ttypes, lineages, survival, from_present, verbose, Nmax, p, &w))
    return finite_fail(p, Nmax, kWalkFailed);

  const int status = finite_integrate(rates, w.lineages, w.steps, w.times, w.codes, p, w.t0, 1,
                                      verbose, rescale, window, w.open_start, exact, threads);
  // A failed walk has no result, in either mode: the survival transform
  // would turn its -Inf entries into a certain survival.
  if (status != kWalkOk) {
    return finite_fail(p, Nmax, status);
  }
  read_root(rates, w, survival, root_correction, verbose, Nmax, p);
  return kWalkOk;
}
