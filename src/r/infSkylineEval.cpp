// .Call entry point of the birth-death-sampling likelihood with rate shifts:
// reads the period table and the flags, hands plain arrays to the skyline
// core and answers a rejected call with -Inf, as infTreeEval does.
#include <R_ext/Print.h>

#include "infinite/bdss_likelihood.h"
#include "infinite/bdss_skyline.h"
#include "r/call_frame.h"
#include "r/entry_points.h"

namespace {

// What a refused status of the skyline core means, for the verbose mode.
const char* skyline_status_message(int status) {
  switch (status) {
    case BDSS_SKYLINE_BAD_PERIODS:
      return "Error: period starts must be 0, then increasing!\n";
    case BDSS_SKYLINE_BAD_RATES:
      return "Some parameters are out of range.";
    case BDSS_SKYLINE_UNSORTED:
      return "Error: times must be sorted!\n";
    default:
      return "Error: survival conditioning needs the root time, but the tree is empty!\n";
  }
}

SEXP evaluate(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags) {
  LikelihoodFrame frame;
  int survival = 0, verbose = 0;
  if (!frame_open_with_mode(frame, parameters, times, ttypes, flags, survival, verbose))
    return frame_reject(frame);
  const int at_root = frame_flag(frame, 2, 0);
  const int crown = frame_flag(frame, 3, 0);
  if (verbose) Rprintf("%d lineages extant at the root.\n", at_root);
  frame_result(frame, 1);
  if (frame_malformed(frame, verbose)) return frame_reject(frame);

  PeriodShape shape;
  if (!frame_period_table(frame, 5, &shape))
    return frame_refuse(frame, verbose,
                        shape.matrix
                            ? "Error: the period table needs five columns and a row!\n"
                            : "Error: parameter vector must have a minimum length of 5!\n");
  const int P = shape.rows;
  if (frame.ntypes < frame.n)
    return frame_refuse(frame, verbose, "Error: ttypes is shorter than times!\n");
  if (!frame_numbers_usable(frame, 5 * P, at_root, verbose)) return frame_reject(frame);

  const double* col = frame.par;  // column c of row j: col[c * P + j]
  const long long lineages = bdss_lineages_at_present(at_root, frame.n, frame.types);
  double value = 0.0;
  const int status =
      bdss_skyline_log_likelihood(P, col, col + P, col + 2 * P, col + 3 * P, col + 4 * P, frame.n,
                                  frame.t, frame.types, survival, crown, lineages, &value);
  if (status != BDSS_SKYLINE_OK)
    return frame_refuse(frame, verbose, skyline_status_message(status));
  REAL(frame.result)[0] = value;
  return frame_close(frame);
}

}  // namespace

// parameters: a matrix with one row per rate period and the columns start,
// beta, mu, psi, rho (or a vector of those five for one period); flags:
// survival, verbose, lineages extant at the root, crown. One pass over the
// events, too short to poll; an interrupt seen inside is handed on.
extern "C" SEXP infSkylineEval(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags) {
  return interruptible_call([&] { return evaluate(parameters, times, ttypes, flags); });
}
