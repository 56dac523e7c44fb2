// .Call entry point of the posterior of the number infected at given ages
// (prevalence() in R): reads the arguments, sizes the result and the
// workspace, and hands the rest to finite_posterior, which refuses what it
// cannot take. The result is the matrix (ages x 0..Nmax) of log f + log b,
// or NULL for a refused call or a failed walk.
#include <R_ext/Memory.h>

#include "finite/posterior.h"
#include "r/call_frame.h"
#include "r/entry_points.h"

namespace {

SEXP evaluate(SEXP parameters, SEXP times, SEXP ttypes, SEXP present, SEXP prior, SEXP ages,
              SEXP threads) {
  CallFrame frame;
  SEXP par = frame_coerce(frame, parameters, REALSXP);
  SEXP t = frame_coerce(frame, times, REALSXP);
  SEXP codes = frame_coerce(frame, ttypes, INTSXP);
  SEXP pri = frame_coerce(frame, prior, REALSXP);
  SEXP at = frame_coerce(frame, ages, REALSXP);
  const int lineages = arg_first_count(present);
  const int team = arg_first_count(threads);
  const int n = Rf_length(t);
  const int P = Rf_isMatrix(par) ? Rf_nrows(par) : 1;
  if (frame.malformed || n < 1 || Rf_length(codes) < n || P < 1 || Rf_length(par) < 5 * P ||
      lineages < 0) {
    frame_release(frame);
    return R_NilValue;
  }
  const double* p = REAL(par);
  const FiniteRates rates{p, p + P, p + 2 * P, p + 3 * P, p + 4 * P, P};
  long long Nmax = 0;
  const double root_size = rates.N[P - 1];
  if (!finite_result_fits(rates, &Nmax) || !(root_size >= 1.0 && root_size <= 2147483000.0) ||
      Rf_length(pri) < static_cast<long long>(root_size) + 1) {
    frame_release(frame);
    return R_NilValue;
  }
  const int nages = Rf_length(at);
  SEXP out = frame_protect(frame, Rf_allocMatrix(REALSXP, nages, static_cast<int>(Nmax) + 1));
  double* work =
      reinterpret_cast<double*>(R_alloc(finite_posterior_doubles(Nmax, n), sizeof(double)));
  int* iwork = reinterpret_cast<int*>(R_alloc(finite_posterior_ints(n), sizeof(int)));
  const int status =
      finite_posterior(rates, n, REAL(t), INTEGER(codes), lineages, REAL(pri), nages, REAL(at),
                       static_cast<int>(Nmax), REAL(out), work, iwork, team > 1 ? team : 1);
  frame_release(frame);
  return status == kWalkOk ? out : R_NilValue;
}

}  // namespace

extern "C" SEXP finitePosterior(SEXP parameters, SEXP times, SEXP ttypes, SEXP present, SEXP prior,
                                SEXP ages, SEXP threads) {
  return interruptible_call(
      [&] { return evaluate(parameters, times, ttypes, present, prior, ages, threads); });
}
