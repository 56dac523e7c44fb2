/*
 * Turns R arguments into plain pointers and lengths while keeping the R objects behind them
 * protected. A likelihood call opens a frame, checks its shape and numbers, then either fills a
 * result and closes the frame or rejects the call with -Inf; both endings go through the same
 * counted unprotect. The pointers in the frame stay usable only until that release. The arg_
 * readers need no frame and look at an object without converting it.
 */
#include "r/call_frame.h"

#include <R_ext/Print.h>

#include <climits>
#include <cmath>

bool arg_is_numeric(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
      // The length limit lets later code use LENGTH and int indices on whatever passed here.
      return XLENGTH(x) <= INT_MAX;
    default:
      return false;
  }
}

bool arg_is_numeric_or_null(SEXP x) { return TYPEOF(x) == NILSXP || arg_is_numeric(x); }

SEXP frame_protect(CallFrame& frame, SEXP x) {
  Rf_protect(x);
  ++frame.protections;
  return x;
}

// Rf_coerceVector raises an R error for lists of non-scalars and warns for
// strings and complex numbers; an entry point must do neither, so only the
// numeric atomic types are handed to it.
SEXP frame_coerce(CallFrame& frame, SEXP x, SEXPTYPE type) {
  // When x already has the requested type, Rf_coerceVector returns x itself, so the frame's
  // pointers can reach the caller's own vector and must not be written through.
  if (arg_is_numeric(x)) return frame_protect(frame, Rf_coerceVector(x, type));
  if (TYPEOF(x) != NILSXP) frame.malformed = true;
  return frame_protect(frame, Rf_allocVector(type, 0));
}

void frame_release(CallFrame& frame) {
  // Rf_unprotect pops the newest entries, so anything protected outside the frame after it was
  // opened must be released first. Zeroing the count makes a second release harmless.
  Rf_unprotect(frame.protections);
  frame.protections = 0;
}

double arg_first_real(SEXP x) {
  if (Rf_xlength(x) < 1) return NA_REAL;
  switch (TYPEOF(x)) {
    case REALSXP:
      return REAL(x)[0];
    case INTSXP:
      // NA_INTEGER is an ordinary int to C++ and would otherwise become -2147483648.0.
      return INTEGER(x)[0] == NA_INTEGER ? NA_REAL : INTEGER(x)[0];
    case LGLSXP:
      return LOGICAL(x)[0] == NA_LOGICAL ? NA_REAL : LOGICAL(x)[0];
    default:
      return NA_REAL;
  }
}

int arg_first_count(SEXP x) {
  if (TYPEOF(x) == INTSXP && Rf_xlength(x) >= 1) return INTEGER(x)[0];
  const double v = arg_first_real(x);
  if (std::isnan(v)) return NA_INTEGER;
  // The bounds come before the cast because converting an out-of-range double to int is undefined.
  // For example, 3e9 gives INT_MAX, -2.7 gives -2, and -3e9 gives INT_MIN, which equals
  // NA_INTEGER.
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

void frame_open(LikelihoodFrame& frame, SEXP parameters, SEXP times, SEXP ttypes, SEXP flags) {
  frame.parameters = frame_coerce(frame.call, parameters, REALSXP);
  frame.times = frame_coerce(frame.call, times, REALSXP);
  frame.ttypes = frame_coerce(frame.call, ttypes, INTSXP);
  frame.flags = frame_coerce(frame.call, flags, INTSXP);

  frame.par = REAL(frame.parameters);
  frame.npar = LENGTH(frame.parameters);
  frame.t = REAL(frame.times);
  frame.n = LENGTH(frame.times);
  frame.types = INTEGER(frame.ttypes);
  frame.ntypes = LENGTH(frame.ttypes);
  frame.flg = INTEGER(frame.flags);
  frame.nflags = LENGTH(frame.flags);
}

bool frame_open_with_mode(LikelihoodFrame& frame, SEXP parameters, SEXP times, SEXP ttypes,
                          SEXP flags, int& mode, int& verbose) {
  frame_open(frame, parameters, times, ttypes, flags);
  // On this path mode and verbose are left unwritten, so the caller must not read them after
  // false.
  if (frame.nflags < 1) return false;
  mode = frame.flg[0];
  verbose = frame_flag(frame, 1, 0);
  if (verbose) Rprintf("Verbose mode is on.\n");
  return true;
}

bool frame_malformed(const LikelihoodFrame& frame, int verbose) {
  if (frame.call.malformed && verbose)
    Rprintf("Error: parameters, times, ttypes and flags must be numeric vectors!\n");
  return frame.call.malformed;
}

double* frame_result(LikelihoodFrame& frame, int length) {
  frame.result = frame_protect(frame.call, Rf_allocVector(REALSXP, length));
  return REAL(frame.result);
}

SEXP frame_close(LikelihoodFrame& frame) {
  // From here the result is unprotected, so the caller must return it before R allocates again.
  frame_release(frame.call);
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

SEXP frame_refuse(LikelihoodFrame& frame, int verbose, const char* message) {
  if (verbose) Rprintf("%s", message);
  return frame_reject(frame);
}

bool frame_period_table(const LikelihoodFrame& frame, int columns, PeriodShape* shape) {
  // A 3 by 4 matrix reads as 3 periods of 4 columns, but a plain vector of 12 numbers as one
  // period of 12.
  shape->matrix = Rf_isMatrix(frame.parameters);
  if (shape->matrix) {
    const int* dim = INTEGER(Rf_getAttrib(frame.parameters, R_DimSymbol));
    shape->rows = dim[0];
    shape->columns = dim[1];
  } else {
    shape->rows = 1;
    shape->columns = frame.npar;
  }
  return shape->columns >= columns && shape->rows >= 1;
}

bool ages_usable(const double* t, int n) {
  // Starting at 0 makes the first comparison reject a negative age. Ages 0, 1, 1, 3 pass, 2, 1
  // fails, and no ages at all pass.
  double previous = 0.0;
  for (int i = 0; i < n; ++i) {
    // Written so that a NaN fails too.
    if (!(std::isfinite(t[i]) && t[i] >= previous)) return false;
    previous = t[i];
  }
  return true;
}

bool values_finite(const double* x, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

bool codes_usable(const int* codes, int n) {
  for (int i = 0; i < n; ++i)
    if (codes[i] == NA_INTEGER) return false;
  return true;
}

bool frame_numbers_usable(const LikelihoodFrame& frame, int values, int at_root, int verbose) {
  const char* fault = nullptr;
  // The count is capped at npar, so a short parameter vector is not read past its end; its length
  // is not reported here.
  if (!values_finite(frame.par, values < frame.npar ? values : frame.npar))
    fault = "Error: every parameter must be a finite number!\n";
  else if (!ages_usable(frame.t, frame.n))
    fault = "Error: times must be finite, non-negative and non-decreasing!\n";
  else if (!codes_usable(frame.types, frame.n) || at_root == NA_INTEGER)
    fault = "Error: ttypes and the lineages at the root must not be NA!\n";
  if (fault && verbose) Rprintf("%s", fault);
  return fault == nullptr;
}
