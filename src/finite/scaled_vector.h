// A probability vector whose entries each carry their own binary exponent:
// entry i is q[i] * 2^G[i], with q[i] in [0.5, 1) or exactly 0. Along a tree
// at high prevalence the entries that carry the likelihood lie thousands of
// orders of magnitude below the largest one; a vector with one common scale
// loses them to underflow, this one keeps every entry to full precision.
//
// Propagation uses the diagonal similarity D^-1 A D, D = diag(2^G): the
// generator in the scaled coordinates is again tridiagonal, with the
// off-diagonal coefficients multiplied by exact powers of two, so the action
// of its exponential on q is the action of exp(tA) on the vector itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace finite_detail {

// 2^e as a double, for -1022 <= e <= 1023 (built from its bits: a product
// with it is exactly ldexp, at a fraction of the cost).
inline double pow2(int e) {
  const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// frexp for positive finite x: the mantissa in [0.5, 1) and *e, read off
// the bits for normal numbers.
inline double split(double x, int* e) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0 || biased == 0x7ff) return std::frexp(x, e);
  *e = biased - 1022;
  bits = (bits & ~(0x7ffULL << 52)) | (1022ULL << 52);
  double m;
  std::memcpy(&m, &bits, sizeof m);
  return m;
}

// Neighbouring exponents differ by at most this many bits after a
// rebalance, so that the scaled coefficients stay far inside the double
// range. An entry more than 2^kMaxExponentStep below its neighbour then
// keeps its value as a smaller (possibly subnormal) mantissa: it is
// negligible against the inflow that the neighbour sends it at once.
constexpr int kMaxExponentStep = 400;

struct ScaledVector {
  double* q;  // mantissas, indexed by the state 0..Nmax
  double* G;  // binary exponents (whole numbers held in doubles)
};

// Moves the binary exponent of every mantissa on lo..hi into G (the
// mantissas then lie in [0.5, 1)); zero entries take the exponent of a
// non-zero neighbour, so that inflow into them is represented at its scale;
// then limits the steps between neighbours to kMaxExponentStep.
void rebalance(ScaledVector v, int lo, int hi);

// The natural logarithm of entry i (-Inf for a zero mantissa).
double scaled_log(ScaledVector v, int i);

// Entries from..to set to zero (an empty range does nothing).
void scaled_clear(ScaledVector v, int from, int to);

// Entries lo..hi of `from` copied into `to`.
void scaled_copy(ScaledVector to, ScaledVector from, int lo, int hi);

// The exponent of the largest entry of lo..hi of a rebalanced vector (-Inf
// when all are zero).
double scaled_top_exponent(ScaledVector v, int lo, int hi);

// True when entry i is non-zero with an exponent above `level`.
inline bool scaled_live(ScaledVector v, int i, double level) {
  return v.q[i] > 0.0 && v.G[i] > level;
}

// Entry i set to exp(x), x finite or -Inf, without leaving the double range
// (the mantissa in [1, 2): rebalance moves it into [0.5, 1)).
inline void scaled_set_log(ScaledVector v, int i, double x) {
  if (!(x > -HUGE_VAL)) {
    v.q[i] = 0.0;
    v.G[i] = 0.0;
    return;
  }
  const double bits = std::floor(x / M_LN2);
  v.q[i] = std::exp(x - bits * M_LN2);
  v.G[i] = bits;
}

// Multiplies entry i by f >= 0 without leaving the double range: the
// exponent of f goes into G.
inline void scaled_multiply(ScaledVector v, int i, double f) {
  if (!(f > 0.0)) {
    v.q[i] *= f;
    return;
  }
  int e = 0;
  const double m = split(f, &e);
  v.q[i] *= m;
  v.G[i] += e;
}

}  // namespace finite_detail
