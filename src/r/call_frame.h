// The R call frame of the object-taking entry points: reading, coercion and
// protection of R arguments, the result object, and the single unprotect on
// every way out. Everything below the entry points sees only the plain
// pointers and lengths held here.
#pragma once

#include <Rinternals.h>

#include "dravolin/interrupt.h"

// The protections of one call, counted so that every way out releases
// exactly what was taken.
struct CallFrame {
  int protections = 0;
  bool malformed = false;  // some argument was not NULL, logical or numeric
};

// A logical, integer or real vector that an int can index.
bool arg_is_numeric(SEXP x);

// As arg_is_numeric, NULL allowed too.
bool arg_is_numeric_or_null(SEXP x);

// x coerced to type (REALSXP or INTSXP) and protected. Objects that R cannot
// turn into numbers without an error or a warning (lists, strings,
// functions, ...) and long vectors stand in as vectors of length 0 and mark
// the frame as malformed; NULL is an empty vector.
SEXP frame_coerce(CallFrame& frame, SEXP x, SEXPTYPE type);

// x protected in the frame; returns x.
SEXP frame_protect(CallFrame& frame, SEXP x);

// Releases every protection of the frame.
void frame_release(CallFrame& frame);

// First element as a real; NA for an empty or non-numeric vector. Reads the
// object as it is, without coercion (which could warn).
double arg_first_real(SEXP x);

// First element as a count, truncated toward zero. NA (and NaN) give R's
// integer NA, the most negative int; reals beyond the int range are held at
// its ends, which keep their meaning (no limit, or a limit never reached)
// and avoid the warning of R's own conversion.
int arg_first_count(SEXP x);

// The frame shared by the two likelihood entry points: four arguments
// (parameters, times, ttypes, flags) and a real result.
struct LikelihoodFrame {
  CallFrame call;
  SEXP parameters = R_NilValue;  // coerced to a real vector
  SEXP times = R_NilValue;       // coerced to a real vector
  SEXP ttypes = R_NilValue;      // coerced to an integer vector
  SEXP flags = R_NilValue;       // coerced to an integer vector
  SEXP result = R_NilValue;      // real vector, allocated by frame_result

  double* par = nullptr;
  int npar = 0;
  double* t = nullptr;
  int n = 0;
  int* types = nullptr;
  int ntypes = 0;
  int* flg = nullptr;
  int nflags = 0;
};

// Coerces and protects the four arguments, in order (four protections).
void frame_open(LikelihoodFrame& frame, SEXP parameters, SEXP times, SEXP ttypes, SEXP flags);

// frame_open, then the two flags every likelihood entry point starts with:
// flags[0], the mode (survival conditioning, or the survival probability),
// and flags[1], verbose (0 when absent), announced as "Verbose mode is on.".
// Returns false when flags is empty: the call cannot be read, and the entry
// point answers with frame_reject, silently.
bool frame_open_with_mode(LikelihoodFrame& frame, SEXP parameters, SEXP times, SEXP ttypes,
                          SEXP flags, int& mode, int& verbose);

// True when some argument was not a numeric vector; says so when verbose.
// The entry point then answers with frame_reject.
bool frame_malformed(const LikelihoodFrame& frame, int verbose);

// Allocates and protects the result (the fifth protection); returns its data.
double* frame_result(LikelihoodFrame& frame, int length);

// Unprotects the five objects and hands back the result.
SEXP frame_close(LikelihoodFrame& frame);

// The answer to a rejected call: a length-1 -Inf (allocated here if the
// result does not exist yet, otherwise every entry set to -Inf), then closed.
SEXP frame_reject(LikelihoodFrame& frame);

// Element i of the flags vector, or fallback when flags is shorter.
int frame_flag(const LikelihoodFrame& frame, int i, int fallback);

// frame_reject, after printing message when verbose: the answer to a call
// refused for the reason that message gives.
SEXP frame_refuse(LikelihoodFrame& frame, int verbose, const char* message);

// The shape of the parameters read as a table of rate periods: a matrix with
// one row per period, or a plain vector for a single period.
struct PeriodShape {
  bool matrix = false;
  int rows = 1;     // periods: the matrix's rows, 1 for a vector
  int columns = 0;  // the matrix's columns, or the vector's length
};

// Reads the shape of frame.parameters; true when it holds at least
// `columns` columns and one row (a vector: at least `columns` numbers).
bool frame_period_table(const LikelihoodFrame& frame, int columns, PeriodShape* shape);

// The run of every entry point: a fresh interrupt flag, the evaluation, then
// an interrupt seen inside it handed to R once the evaluation's frame is
// closed, so that no C++ frame is left to unwind (the raise does not return
// then). `evaluate` returns the result (an R object need not be protected
// here: nothing is allocated between the two).
template <typename Evaluate>
auto interruptible_call(Evaluate evaluate) -> decltype(evaluate()) {
  dv_interrupt_clear();
  auto value = evaluate();
  dv_interrupt_raise();
  return value;
}

// The numbers that no likelihood can use, checked in one place for every
// entry point, so that a missing or infinite number gives -Inf rather than a
// NaN, NA or +Inf carried through the walk.

// Ages are times before the present, read from the present towards the
// root: each finite and not negative, none below the one before it (equal
// ages are simultaneous events).
bool ages_usable(const double* t, int n);

// Every one of the n numbers finite (neither NA, NaN nor infinite).
bool values_finite(const double* x, int n);

// No event code is NA.
bool codes_usable(const int* codes, int n);

// The first `values` parameters finite, the frame's ages usable, their
// event codes and the lineage count at the root not NA. Says which part
// failed when verbose. Call it after the length checks (ttypes at least as
// long as times).
bool frame_numbers_usable(const LikelihoodFrame& frame, int values, int at_root, int verbose);
