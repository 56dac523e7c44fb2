// .C entry point of the finite-population integration: R hands pointers to
// the data of its vectors; the integrator's log-values are written into p.
#include "dravolin/finite.h"
#include "finite/run.h"

extern "C" void rDravolin(double* Nvec, int* ki, double* betavec,
                          double* muvec, double* psivec, int* n, int* nrates,
                          double* times, int* ttypes, double* p, double* t0,
                          int* SI, int* verbose, int* rescale) {
  const FiniteRates rates{Nvec, betavec, muvec, psivec, nullptr, *nrates};
  finite_integrate(rates, *ki, *n, times, ttypes, p, *t0, *SI, *verbose,
                   *rescale);
}
