// BLAS and LAPACK as R provides them, for the LAPACK-style estimator routines.
// R's headers take the hidden lengths of text arguments when USE_FC_LEN_T is
// defined; FCONE passes a length of 1 after each one-character argument.
#pragma once

#ifndef USE_FC_LEN_T
#define USE_FC_LEN_T
#endif
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>
#include <stddef.h>

#ifndef FCONE
#define FCONE
#endif

extern "C" {
// The host's handler for argument errors of LAPACK-style routines. R's own
// version raises an R error; it is reached only for invalid arguments.
void xerbla_(const char* srname, const int* info, size_t srname_len);
}
