// Event operators applied at the time points of the tree, going back in time.
// Each reads in[0..N] and writes out[0..N] of two distinct vectors of Nmax+1
// entries; the integrator changes ki around them.
#include "dravolin/finite.h"

extern "C" {

// Two lineages merge at a transmission: with j infected before the event
// (going back) there were j+1 after it, and the infection came from one of
// the two lineages at rate lambda(j) each.
void transEvent(const double* in, double* out) {
  const ExpoState& e = *expo;
  out[0] = 0.0;
  for (int j = 1; j < e.N; ++j) out[j] = (e.lambda(j) + e.lambda(j)) * in[j + 1];
  out[e.N] = 0.0;
}

// A sampled host is removed: k infected before the sampling, k-1 after.
// With a lineage extant the host left behind is impossible; on a walk from
// the present without lineages, the sampled host may have been the last.
void sampleEvent(const double* in, double* out) {
  const ExpoState& e = *expo;
  out[0] = 0.0;
  if (e.Nmax >= 1)  // a one-entry vector has no entry 1
    out[1] = (e.from_present && e.ki <= 0) ? e.psi * in[0] : 0.0;
  for (int k = 2; k <= e.N; ++k) out[k] = e.psi * in[k - 1];
}

// A host is sampled and stays infected: the state is kept, and states with
// fewer infected than the (already raised) lineage count are impossible.
void sampleEventNoShift(const double* in, double* out) {
  const ExpoState& e = *expo;
  // More lineages than entries clears the whole vector, never past its end.
  const int zeros = e.ki < e.Nmax + 1 ? e.ki : e.Nmax + 1;
  for (int k = 0; k < zeros; ++k) out[k] = 0.0;
  for (int k = e.ki > 0 ? e.ki : 0; k <= e.N; ++k) out[k] = e.psi * in[k];
}

}  // extern "C"
