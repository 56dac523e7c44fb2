// The action of exp(tA) on a vector with an exponent per entry, by
// uniformisation. With Λ at least the largest exit rate max |A_ii|,
// P = I + A/Λ is entrywise non-negative, and
//   exp(tA) v = sum_k Poisson(k; Λt) P^k v,
// a sum of non-negative terms: nothing cancels, so every entry is accurate
// relative to itself, and the sum stops once the next terms are negligible
// for each entry (not only against the largest one).
#pragma once

#include "finite/scaled_vector.h"

namespace finite_detail {

// A tridiagonal generator on the states lo..hi, indexed by the state:
//   (A x)[i] = d[i] x[i] + u[i] x[i+1] + l[i] x[i-1],
// rows below `first` being zero rows. The propagation overwrites the three
// bands with the scaled, uniformised matrix.
struct GeneratorBand {
  double* d;
  double* u;
  double* l;
};

// Term buffers of one propagation, indexed by the state: S holds Nmax + 1
// doubles, T and Tn Nmax + 3 each (one guard entry on both sides, so T[-1]
// must be addressable: pass the buffer start plus one).
struct UniformWork {
  double* S;
  double* T;
  double* Tn;
};

enum class UniformStatus {
  ok,
  interrupted,  // a user interrupt; the vector is unchanged
  overflow,     // the terms left the double range, or an entry drifted
                // below the common scale; retry with a shorter t
  no_converge   // the series did not settle within its term limit
};

// Largest exit rate of the rows first..hi: the uniformisation rate Λ.
double uniform_rate(const GeneratorBand& A, int first, int hi);

// v <- exp(tA) v on lo..hi with rate Λ (from uniform_rate; Λ t at most
// kUniformMaxMean). The vector is rebalanced on exit, and on entry unless
// the caller says it already is (balanced: no entry of lo..hi was changed
// or added since the last rebalance); entries
// outside lo..hi are neither read nor written. *products counts the
// products with P. With threads > 1 the rows of a product over at least
// kThreadRows states are split over that many threads (OpenMP builds); every
// row is computed as on one thread, so the result has the same bits.
UniformStatus uniform_propagate(GeneratorBand A, int lo, int hi, int first, double t, double rate,
                                ScaledVector v, UniformWork w, long long* products, int threads = 1,
                                bool balanced = false);

// The largest Poisson mean Λt of one call. Longer pieces need fewer products
// per unit of Λt (the sum stops about 8.5 sqrt(Λt) terms past its mean), but
// within a piece the entries share the common scales of the terms and sums,
// and an entry that drifts out of their range would lose digits (the piece
// is then redone in halves, see UniformStatus::overflow).
constexpr double kUniformMaxMean = 512.0;

// Windows from this many states up are worth a team of threads per product.
constexpr int kThreadRows = 32768;

}  // namespace finite_detail
