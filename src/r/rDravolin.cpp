// .C entry point of the finite-population integration: R hands pointers to
// the data of its vectors; the integrator's log-values are written into p.
#include "dravolin/finite.h"
#include "dravolin/interrupt.h"
#include "finite/run.h"

extern "C" void rDravolin(double* Nvec, int* ki, double* betavec,
                          double* muvec, double* psivec, int* n, int* nrates,
                          double* times, int* ttypes, double* p, double* t0,
                          int* SI, int* verbose, int* rescale) {
  dv_interrupt_clear();
  const FiniteRates rates{Nvec, betavec, muvec, psivec, nullptr, *nrates};
  // The integration has freed its memory and cleared the record when it
  // returns, interrupted or not.
  finite_integrate(rates, *ki, *n, times, ttypes, p, *t0, *SI, *verbose,
                   *rescale);
  dv_interrupt_raise();
}
