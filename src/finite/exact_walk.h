// The tree walk on a vector with an exponent per entry: the same model and
// events as dravolin_walk, propagated by uniformisation (finite/
// uniformization.h), so that no entry that carries weight in the result is
// lost to underflow, whatever its size against the largest one.
#pragma once

#include "dravolin/finite.h"
#include "finite/workspace.h"

// Doubles of the exact walk's workspace for vectors of Nmax + 1 entries:
// the vector (mantissas and exponents), its saved copy, the partial sum and
// two term buffers with guard entries.
long long exact_walk_doubles(long long Nmax);

// The memory of one exact evaluation: its workspace, the band and the
// result vector (11 doubles a state, against 15 and two ints for the
// double-precision walk, whose expmv workspace it does not use).
FiniteWorkspace exact_workspace(long long Nmax);

// Carries p (initial vector in, log-values over 0..N out) from t0 through the
// n time points over the record that expo points to, as dravolin_walk does;
// returns kWalkOk, kWalkFailed, kWalkInterrupted or kWalkTooLong.
int exact_walk(int n, const double* times, const int* ttypes, double* p, double t0, long long lwork,
               double* work);
