// .Call entry point of the infinite-population likelihood.
#include <R_ext/Print.h>

#include "infinite/bdss_likelihood.h"
#include "r/call_frame.h"
#include "r/entry_points.h"

namespace {

SEXP evaluate(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags) {
  LikelihoodFrame frame;
  int survival = 0, verbose = 0;
  if (!frame_open_with_mode(frame, parameters, times, ttypes, flags, survival, verbose))
    return frame_reject(frame);
  const int at_root = frame_flag(frame, 2, 0);
  if (verbose) Rprintf("%d lineages extant at the root.\n", at_root);

  double* value = frame_result(frame, 1);

  if (frame_malformed(frame, verbose)) return frame_reject(frame);
  if (frame.npar < 4)
    return frame_refuse(frame, verbose,
                        "Error: parameter vector must have a minimum length of 4!\n");
  if (frame.ntypes < frame.n)
    return frame_refuse(frame, verbose, "Error: ttypes is shorter than times!\n");
  if (survival != 0 && frame.n < 1)
    return frame_refuse(
        frame, verbose,
        "Error: survival conditioning needs the root time, but the tree is empty!\n");
  if (!frame_numbers_usable(frame, 4, at_root, verbose)) return frame_reject(frame);

  const double beta = frame.par[0], mu = frame.par[1], psi = frame.par[2], rho = frame.par[3];
  const long long lineages = bdss_lineages_at_present(at_root, frame.n, frame.types);

  if (!bdss_parameters_in_range(beta, mu, psi, rho))
    return frame_refuse(frame, verbose, "Some parameters are out of range.");

  value[0] =
      bdss_log_likelihood(beta, mu, psi, rho, frame.n, frame.t, frame.types, survival, lineages);
  return frame_close(frame);
}

}  // namespace

// One pass over the events, too short to poll; like every entry point it
// starts from a fresh interrupt flag and hands on one seen inside it.
extern "C" SEXP infTreeEval(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags) {
  return interruptible_call([&] { return evaluate(parameters, times, ttypes, flags); });
}
