#include "infinite/call_frame.h"

#include <R_ext/Print.h>

#include <climits>

namespace {

// Rf_coerceVector raises an R error for lists of non-scalars and warns for
// strings and complex numbers; an entry point must do neither, so only the
// numeric atomic types are handed to it. Everything else, and long vectors,
// which no tree or parameter set needs, become vectors of length 0.
SEXP coerce_numeric(SEXP x, SEXPTYPE type, bool& malformed) {
  switch (TYPEOF(x)) {
    case NILSXP:
      return Rf_allocVector(type, 0);
    case LGLSXP:
    case INTSXP:
    case REALSXP:
      if (XLENGTH(x) <= INT_MAX) return Rf_coerceVector(x, type);
      malformed = true;
      return Rf_allocVector(type, 0);
    default:
      malformed = true;
      return Rf_allocVector(type, 0);
  }
}

}  // namespace

void frame_open(LikelihoodFrame& frame, SEXP parameters, SEXP times,
                SEXP ttypes, SEXP flags) {
  frame.parameters = Rf_protect(coerce_numeric(parameters, REALSXP, frame.malformed));
  frame.times = Rf_protect(coerce_numeric(times, REALSXP, frame.malformed));
  frame.ttypes = Rf_protect(coerce_numeric(ttypes, INTSXP, frame.malformed));
  frame.flags = Rf_protect(coerce_numeric(flags, INTSXP, frame.malformed));

  frame.par = REAL(frame.parameters);
  frame.npar = LENGTH(frame.parameters);
  frame.t = REAL(frame.times);
  frame.n = LENGTH(frame.times);
  frame.types = INTEGER(frame.ttypes);
  frame.ntypes = LENGTH(frame.ttypes);
  frame.flg = INTEGER(frame.flags);
  frame.nflags = LENGTH(frame.flags);
}

bool frame_open_with_mode(LikelihoodFrame& frame, SEXP parameters, SEXP times,
                          SEXP ttypes, SEXP flags, int& mode, int& verbose) {
  frame_open(frame, parameters, times, ttypes, flags);
  if (frame.nflags < 1) return false;
  mode = frame.flg[0];
  verbose = frame_flag(frame, 1, 0);
  if (verbose) Rprintf("Verbose mode is on.\n");
  return true;
}

bool frame_malformed(const LikelihoodFrame& frame, int verbose) {
  if (frame.malformed && verbose)
    Rprintf("Error: parameters, times, ttypes and flags must be numeric vectors!\n");
  return frame.malformed;
}

double* frame_result(LikelihoodFrame& frame, int length) {
  frame.result = Rf_protect(Rf_allocVector(REALSXP, length));
  return REAL(frame.result);
}

SEXP frame_close(LikelihoodFrame& frame) {
  Rf_unprotect(5);
  return frame.result;
}

SEXP frame_reject(LikelihoodFrame& frame) {
  if (frame.result == R_NilValue) frame_result(frame, 1);
  double* value = REAL(frame.result);
  for (R_xlen_t i = 0; i < XLENGTH(frame.result); ++i) value[i] = R_NegInf;
  return frame_close(frame);
}

int frame_flag(const LikelihoodFrame& frame, int i, int fallback) {
  return i < frame.nflags ? frame.flg[i] : fallback;
}
