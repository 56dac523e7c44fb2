// .C entry point of the finite-population integration: R hands pointers to
// the data of its vectors; the integrator's log-values are written into p.
#include <cmath>

#include "dravolin/finite.h"
#include "finite/model.h"
#include "r/call_frame.h"

namespace {

// The numbers of the call that no integration can use: a rate that is not
// finite, ages that are not finite, negative or decreasing, a start time
// that is not an age at or before the first event, or an initial vector
// (Nmax + 1 entries) with an entry that is not finite. Sizes are the
// integration's own to refuse, with its messages.
bool usable(const FiniteRates& rates, int n, const double* times, double t0, const double* p,
            long long Nmax) {
  const int P = rates.periods > 0 ? rates.periods : 0;
  if (!values_finite(rates.beta, P) || !values_finite(rates.mu, P) || !values_finite(rates.psi, P))
    return false;
  if (!ages_usable(times, n > 0 ? n : 0)) return false;
  if (!(std::isfinite(t0) && t0 >= 0 && (n < 1 || t0 <= times[0]))) return false;
  return values_finite(p, static_cast<int>(Nmax) + 1);
}

}  // namespace

extern "C" void rDravolin(double* Nvec, int* ki, double* betavec, double* muvec, double* psivec,
                          int* n, int* nrates, double* times, int* ttypes, double* p, double* t0,
                          int* SI, int* verbose, int* rescale) {
  interruptible_call([&] {
    const FiniteRates rates{Nvec, betavec, muvec, psivec, nullptr, *nrates};
    // p holds the largest ceil(N_j) + 1 entries. Calls that cannot be sized
    // are left to the integration, which refuses them.
    long long Nmax = 0;
    if (*nrates > 0 && finite_result_fits(rates, &Nmax) &&
        !usable(rates, *n, times, *t0, p, Nmax)) {
      for (long long k = 0; k <= Nmax; ++k) p[k] = R_NegInf;
      return 0;
    }
    // The integration has freed its memory and cleared the record when it
    // returns, interrupted or not.
    return finite_integrate(rates, *ki, *n, times, ttypes, p, *t0, *SI, *verbose, *rescale);
  });
}
