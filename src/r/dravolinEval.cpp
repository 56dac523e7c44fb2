// .Call entry point of the finite-population likelihood: builds the
// probability vector over the number of infected at the present, integrates
// it along the tree to the root, and turns the result into log-likelihoods
// (or log survival probabilities) for every number of infected at the root.
#include <R_ext/Print.h>

#include <climits>
#include <cmath>

#include "dravolin/finite.h"
#include "finite/run.h"
#include "finite/workspace.h"
#include "infinite/call_frame.h"

namespace {

constexpr double kLog2 = 0.6931471805599453;
constexpr long long kLineageLimit = 1LL << 30;

}  // namespace

extern "C" SEXP dravolinEval(SEXP parameters, SEXP times, SEXP ttypes,
                             SEXP flags) {
  LikelihoodFrame frame;
  int survival = 0, verbose = 0;
  if (!frame_open_with_mode(frame, parameters, times, ttypes, flags, survival,
                            verbose))
    return frame_reject(frame);
  const int rescale = (frame.nflags >= 3 && frame.flg[2] < 1) ? 0 : 1;
  if (rescale && verbose) Rprintf("Rescaling is on.\n");
  const int at_root = frame_flag(frame, 3, 0);
  if (verbose) Rprintf("%d lineages extant at the root.\n", at_root);

  if (frame_malformed(frame, verbose)) return frame_reject(frame);

  // One rate period per row: N, beta, mu, psi, rho (column-major).
  int P = 0;
  bool accepted = false;
  if (Rf_isMatrix(frame.parameters)) {
    const int* dim = INTEGER(Rf_getAttrib(frame.parameters, R_DimSymbol));
    if (verbose) {
      Rprintf("Checking matrix dimensions: ");
      Rprintf("nrow = %d, ncol = %d\n", dim[0], dim[1]);
    }
    accepted = dim[1] >= 5 && dim[0] >= 1;
    P = dim[0];
  } else {
    accepted = frame.npar >= 5;
    P = 1;
    if (!accepted && verbose)
      Rprintf("Error: parameter vector must have a minimum length of 5!\n");
  }
  if (!accepted) {
    if (verbose) Rprintf("Exiting prematurely.\n");
    return frame_reject(frame);
  }
  if (frame.ntypes < frame.n) {
    if (verbose) Rprintf("Error: ttypes is shorter than times!\n");
    return frame_reject(frame);
  }
  if (frame.n < 1) {
    if (verbose) Rprintf("Error: the tree is empty!\n");
    return frame_reject(frame);
  }

  double* Nvec = frame.par;
  double* betavec = frame.par + P;
  double* muvec = frame.par + 2 * P;
  double* psivec = frame.par + 3 * P;
  const double rho = frame.par[4 * P];

  // The result doubles as the integrator's vector: size it only when the
  // whole evaluation fits, before R or the integrator allocates anything.
  long long Nmax = 0;
  bool sizable = true;
  for (int j = 0; j < P; ++j) {
    const double up = std::ceil(Nvec[j]);
    if (up > static_cast<double>(INT_MAX)) {  // +Inf as well: never converted
      sizable = false;
      continue;
    }
    if (up > static_cast<double>(Nmax)) Nmax = static_cast<long long>(up);
  }
  if (!sizable || !finite_workspace_fits(finite_workspace(Nmax))) {
    if (verbose) Rprintf("Error: the population size is too large for the available workspace!\n");
    return frame_reject(frame);
  }
  if (verbose) Rprintf("Maximum dimension: N = %d\n", static_cast<int>(Nmax));
  double* p = frame_result(frame, static_cast<int>(Nmax) + 1);

  const int n = frame.n;
  const bool root_correction = n >= 2 && frame.t[n - 1] == frame.t[n - 2];
  if (root_correction && verbose) Rprintf("Root correction required.\n");

  // Counted in 64 bits: the count at the root is the caller's (NA is the
  // most negative int). The generator multiplies rates by I + ki and I - ki
  // in int arithmetic, so counts this far from 0..N cannot be represented;
  // they have no likelihood either.
  long long count = at_root, most = 0, least = at_root;
  for (int i = n - 1; i >= 0; --i) {
    const int code = frame.types[i];
    if (code == 1)
      ++count;
    else if (code == 0 || code == 2 || code == 4)
      --count;
    if (count > most) most = count;
    if (count < least) least = count;
  }
  if (most >= kLineageLimit || least <= -kLineageLimit) {
    if (verbose) Rprintf("Error: lineage counts beyond 2^30 cannot be represented!\n");
    return frame_reject(frame);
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
                frame.par[4 * P + j]);
    }
    return frame_reject(frame);
  }

  // Initial vector over k infected at the present.
  const double N0 = Nvec[0];
  int start_lineages = 0;
  double t0 = 0.0;
  double B = 0.0;
  const double* tt = frame.t;
  int* codes = frame.types;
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
    t0 = frame.t[0];
    ++tt;
    ++codes;
    --steps;
  }
  for (long long k = static_cast<long long>(std::floor(N0 + 1)); k <= Nmax; ++k)
    p[k] = 0.0;

  int SI = 1, V = verbose, R = rescale;
  const int status =
      finite_evaluate(Nvec, &start_lineages, betavec, muvec, psivec, &steps, &P,
                      const_cast<double*>(tt), codes, p, &t0, &SI, &V, &R);
  // A failed walk has no result, in either mode: the survival transform
  // would turn its -Inf entries into a certain survival.
  if (status != 0) return frame_reject(frame);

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
  return frame_close(frame);
}
