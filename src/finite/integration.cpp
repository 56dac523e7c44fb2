// One finite-population integration (finite_integrate): one record, its band storage and the
// two workspaces, taken in four allocations sized from the largest
// population size, and released before returning.
#include <R_ext/Print.h>

#include <cmath>
#include <cstdlib>

#include "dravolin/finite.h"
#include "finite/hooks.h"
#include "finite/model.h"
#include "finite/exact_walk.h"
#include "finite/workspace.h"

int finite_integrate(const FiniteRates& rates, int lineages, int n, const double* times,
                     const int* ttypes, double* p, double t0, int SI, int verbose, int rescale,
                     int window, int from_present, int exact, int threads) {
  const int V = verbose;
  const int P = rates.periods;
  const double* Nvec = rates.N;
  if (P < 1) {
    if (V) Rprintf("Error: no rate period supplied!\n");
    return kWalkFailed;
  }

  // The caller sized p from the largest ceil(N_j); every refusal below marks
  // those entries so that no initial probability is read back as a result.
  const FiniteSizeSurvey sizes = finite_size_survey(Nvec, P);
  const long long Nmax = sizes.Nmax;
  const bool finite_sizes = !sizes.too_large && !sizes.not_a_size;
  bool negative = false;
  for (int j = 0; j < P; ++j) negative = negative || Nvec[j] < 0;
  if (!finite_sizes || negative) {
    if (V) Rprintf("Error: population sizes must be finite and non-negative!\n");
    return finite_fail(p, Nmax, kWalkFailed);
  }
  if (Nmax < 1) {
    if (V) Rprintf("Error: the largest population size is below 1!\n");
    return finite_fail(p, Nmax, kWalkFailed);
  }
  // The generator's coefficients (I + ki) and (I - ki) are int arithmetic;
  // a lineage count this large (NA is the most negative int) would overflow.
  if (lineages >= kFiniteLineageLimit || lineages <= -kFiniteLineageLimit) {
    if (V) Rprintf("Error: lineage counts beyond 2^30 cannot be represented!\n");
    return finite_fail(p, Nmax, kWalkFailed);
  }
  const FiniteWorkspace size = exact ? exact_workspace(Nmax) : finite_workspace(Nmax);
  if (!finite_workspace_fits(size)) {
    if (V) Rprintf("Error: the workspace for N = %lld exceeds the memory limit!\n", Nmax);
    return finite_fail(p, Nmax, kWalkFailed);
  }

  ExpoState* state = static_cast<ExpoState*>(finite_alloc(sizeof(ExpoState)));
  double* mat = static_cast<double*>(finite_alloc(sizeof(double) * size.lmat));
  double* work = static_cast<double*>(finite_alloc(sizeof(double) * size.lwork));
  int* iwork = static_cast<int*>(finite_alloc(sizeof(int) * size.liwork));
  if (!state || !mat || !work || !iwork) {
    if (V) Rprintf("Error: memory allocation failed!\n");
    std::free(iwork);
    std::free(work);
    std::free(mat);
    std::free(state);
    return finite_fail(p, Nmax, kWalkNoMemory);
  }

  expo = init_expo(state);
  state->K = Nvec[0];
  state->N = static_cast<int>(std::ceil(Nvec[0]));
  state->ki = lineages;
  state->beta = rates.beta[0];
  state->mu = rates.mu[0];
  state->psi = rates.psi[0];
  state->SI = SI;
  state->rescale = rescale;
  state->verbose = V;
  state->tol = 0.0;
  state->irate = 0;
  state->istart = 0;
  state->nrates = P;
  state->Nvec = Nvec;
  state->betavec = rates.beta;
  state->muvec = rates.mu;
  state->psivec = rates.psi;
  state->Nmax = static_cast<int>(Nmax);
  state->mat = mat;
  state->window = window != 0;
  state->from_present = from_present != 0;
  state->exact = exact != 0;
  state->threads = threads > 1 ? threads : 1;

  work[0] = t0;
  const int status = dravolin_walk(n, times, ttypes, p, static_cast<int>(size.lwork), work,
                                   static_cast<int>(size.liwork), iwork);

  std::free(state->mat);
  state->mat = nullptr;
  std::free(iwork);
  std::free(work);
  std::free(state);
  expo = nullptr;
  return status;
}
