// The R call frame shared by the object-taking likelihood entry points:
// coercion and protection of the four arguments, the flags vector, the result
// vector and the single unprotect on every way out. The numerical code below
// the entry points sees only the plain pointers and lengths held here.
#pragma once

#include <Rinternals.h>

struct LikelihoodFrame {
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
  bool malformed = false;  // some argument was not NULL, logical or numeric
};

// Coerces and protects the four arguments, in order (four protections).
// Objects that R cannot turn into numbers without an error or a warning
// (lists, strings, functions, ...) stand in as vectors of length 0 and mark
// the frame as malformed; NULL is an empty vector.
void frame_open(LikelihoodFrame& frame, SEXP parameters, SEXP times,
                SEXP ttypes, SEXP flags);

// frame_open, then the two flags every likelihood entry point starts with:
// flags[0], the mode (survival conditioning, or the survival probability),
// and flags[1], verbose (0 when absent), announced as "Verbose mode is on.".
// Returns false when flags is empty: the call cannot be read, and the entry
// point answers with frame_reject, silently.
bool frame_open_with_mode(LikelihoodFrame& frame, SEXP parameters, SEXP times,
                          SEXP ttypes, SEXP flags, int& mode, int& verbose);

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
