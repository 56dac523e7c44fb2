// .Call entry point of the finite-population likelihood: reads the
// arguments, sizes the result, and hands the rest to the model, which fills
// the result with log-likelihoods (or log survival probabilities) for every
// number of infected at the root.
#include <R_ext/Print.h>

#include "finite/model.h"
#include "finite/survival.h"
#include "r/call_frame.h"
#include "r/entry_points.h"

namespace {

// The entries whose survival probability the conditioning cannot divide by,
// as the attribute "survival_lost" (the numbers k infected at the root) of
// the result, with the bound they fall below ("min_survival"), so that the
// R function can name them.
void mark_survival_lost(SEXP result, const int* lost, int Nmax) {
  int count = 0;
  for (int k = 0; k <= Nmax; ++k) count += lost[k];
  SEXP entries = PROTECT(Rf_allocVector(INTSXP, count));
  for (int k = 0, i = 0; k <= Nmax; ++k)
    if (lost[k]) INTEGER(entries)[i++] = k;
  SEXP bound = PROTECT(Rf_ScalarReal(kFiniteMinSurvival));
  Rf_setAttrib(result, Rf_install("survival_lost"), entries);
  Rf_setAttrib(result, Rf_install("min_survival"), bound);
  UNPROTECT(2);
}

SEXP evaluate(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags) {
  LikelihoodFrame frame;
  int survival = 0, verbose = 0;
  if (!frame_open_with_mode(frame, parameters, times, ttypes, flags, survival, verbose))
    return frame_reject(frame);
  const int rescale = (frame.nflags >= 3 && frame.flg[2] < 1) ? 0 : 1;
  if (rescale && verbose) Rprintf("Rescaling is on.\n");
  const int at_root = frame_flag(frame, 3, 0);
  if (verbose) Rprintf("%d lineages extant at the root.\n", at_root);
  // flags[4], when present and positive, asks for the window over the live
  // states; without it every state 0..N is carried.
  const int window = frame_flag(frame, 4, 0) > 0;
  // flags[5], when present and positive, walks a tree without lineages at
  // the present from age 0 (with the sampling at the present and the
  // interval before its most recent event); without it the walk starts at
  // that event.
  const int from_present = frame_flag(frame, 5, 0) > 0;
  // flags[6], when present and positive, asks for the exact walk: an
  // exponent per entry and uniformisation. Without it the walk renormalises
  // by the largest entry, and at high prevalence loses the entries that lie
  // below the double range beneath it.
  const int exact = frame_flag(frame, 6, 0) > 0;
  // flags[7]: threads of the exact walk's products on wide windows (1 when
  // absent; at most 64).
  const int asked = frame_flag(frame, 7, 1);
  const int threads = asked < 1 ? 1 : (asked > 64 ? 64 : asked);
  // flags[8], when present and positive with survival unset, conditions the
  // log-likelihood on survival (1: a stem tree, 2: a crown tree, conditioned
  // on its root split).
  const int condition = survival ? 0 : frame_flag(frame, 8, 0);

  if (frame_malformed(frame, verbose)) return frame_reject(frame);

  // One rate period per row: N, beta, mu, psi, rho (column-major).
  PeriodShape shape;
  const bool accepted = frame_period_table(frame, 5, &shape);
  if (verbose && shape.matrix)
    Rprintf("Checking matrix dimensions: nrow = %d, ncol = %d\n", shape.rows, shape.columns);
  if (verbose && !shape.matrix && !accepted)
    Rprintf("Error: parameter vector must have a minimum length of 5!\n");
  if (!accepted) return frame_refuse(frame, verbose, "Exiting prematurely.\n");
  const int P = shape.rows;
  if (frame.ntypes < frame.n)
    return frame_refuse(frame, verbose, "Error: ttypes is shorter than times!\n");
  if (frame.n < 1) return frame_refuse(frame, verbose, "Error: the tree is empty!\n");

  // Columns N, beta, mu, psi, rho of the parameter matrix (column-major).
  const FiniteRates rates{frame.par,         frame.par + P,     frame.par + 2 * P,
                          frame.par + 3 * P, frame.par + 4 * P, P};

  // The result doubles as the integrator's vector: size it only when the
  // whole evaluation fits, before R or the integrator allocates anything.
  long long Nmax = 0;
  if (!finite_result_fits(rates, &Nmax))
    return frame_refuse(frame, verbose,
                        "Error: the population size is too large for the available workspace!\n");
  if (verbose) Rprintf("Maximum dimension: N = %d\n", static_cast<int>(Nmax));
  double* p = frame_result(frame, static_cast<int>(Nmax) + 1);
  // Past the sizing, a refused call keeps the shape of the result: Nmax + 1
  // entries of -Inf, as for illegal rates.
  if (!frame_numbers_usable(frame, 5 * P, at_root, verbose)) return frame_reject(frame);

  int* lost = nullptr;
  if (condition > 0) {
    lost = INTEGER(frame_protect(frame.call, Rf_allocVector(INTSXP, static_cast<int>(Nmax) + 1)));
  }
  const int status =
      condition > 0
          ? finite_conditioned_log_likelihood(
                rates, frame.n, frame.t, frame.types, at_root, condition == 2, rescale, verbose,
                static_cast<int>(Nmax), p, lost, window, from_present, exact, threads)
          : finite_log_likelihood(rates, frame.n, frame.t, frame.types, at_root, survival, rescale,
                                  verbose, static_cast<int>(Nmax), p, window, from_present, exact,
                                  threads);
  // An interval beyond the walk's budget and a workspace that could not be
  // allocated are told apart from a refusal, so that the R function can say
  // what stopped it.
  if (status == kWalkTooLong || status == kWalkNoMemory) {
    SEXP value = PROTECT(frame_reject(frame));
    Rf_setAttrib(value, Rf_install(status == kWalkTooLong ? "too_long" : "no_memory"),
                 Rf_ScalarLogical(1));
    UNPROTECT(1);
    return value;
  }
  if (status == kWalkSurvivalLost)
    mark_survival_lost(frame.result, lost, static_cast<int>(Nmax));
  else if (status != kWalkOk)
    return frame_reject(frame);
  return frame_close(frame);
}

}  // namespace

// An interrupt seen by the walk ends it with a failure; it is handed to R
// once the frame is closed.
extern "C" SEXP dravolinEval(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags) {
  return interruptible_call([&] { return evaluate(parameters, times, ttypes, flags); });
}
