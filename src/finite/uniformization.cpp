#include "finite/uniformization.h"

#include <cfloat>
#include <cmath>

#include "expmv/interrupt_poll.h"
#include "finite/band_kernel.h"

namespace finite_detail {

namespace {

// A term is negligible for an entry when its weighted size is below this
// fraction of the entry's partial sum; the sum stops after two such terms in
// a row past the Poisson mode, where each further term is smaller than the
// one before by a factor Λt/k < 1.
constexpr double kTermTolerance = 1e-17;

// Common exponents move in steps of 2^400 once a size leaves
// [2^-400, 2^400].
constexpr int kRescaleBits = 400;
constexpr double kRescaleUp = 0x1p400;
constexpr double kRescaleDown = 0x1p-400;

}  // namespace

double uniform_rate(const GeneratorBand& A, int first, int hi) {
  double rate = 0.0;
  for (int i = first; i <= hi; ++i) {
    const double r = -A.d[i];
    if (r > rate) rate = r;
  }
  return rate;
}

UniformStatus uniform_propagate(GeneratorBand A, int lo, int hi, int first,
                                double t, double rate, ScaledVector v,
                                UniformWork w, long long* products) {
  if (first < lo) first = lo;
  if (first > hi || !(rate > 0.0) || !(t > 0.0)) return UniformStatus::ok;
  rebalance(v, lo, hi);

  // P = I + D^-1 A D / Λ with D = diag(2^G): the diagonal is unscaled, each
  // off-diagonal coefficient takes the exponent step to its neighbour. The
  // first row has no term from below the active rows, the last none from
  // above the window.
  const double inv = 1.0 / rate;
  for (int i = first; i <= hi; ++i) {
    A.d[i] = 1.0 + A.d[i] * inv;
    A.u[i] = i < hi ? std::ldexp(A.u[i] * inv, static_cast<int>(v.G[i + 1] - v.G[i])) : 0.0;
    A.l[i] = i > first ? std::ldexp(A.l[i] * inv, static_cast<int>(v.G[i - 1] - v.G[i])) : 0.0;
  }

  // The Poisson weights e^-m m^k / k!, the terms P^k q and the partial sums
  // each carry one common binary exponent (wexp, texp, sexp), moved whenever
  // their size leaves [2^-kRescaleBits, 2^kRescaleBits]: a long piece has
  // weights far below the double range at its start and terms that grow or
  // shrink by many orders of magnitude.
  const double mean = rate * t;
  const int rows = hi - first + 1;
  const long long max_terms =
      static_cast<long long>(mean + 40.0 * std::sqrt(mean) + 200.0);
  double* T = w.T;
  double* Tn = w.Tn;
  int wexp = static_cast<int>(std::floor(-mean / M_LN2));
  double weight = std::exp(-mean - wexp * M_LN2);
  int texp = 0;
  int sexp = wexp;
  for (int i = lo; i <= hi; ++i) {
    T[i] = v.q[i];
    w.S[i] = weight * v.q[i];
  }
  T[first - 1] = Tn[first - 1] = 0.0;
  T[hi + 1] = Tn[hi + 1] = 0.0;
  const band_rows_fn rows_of = band_rows_best();
  int quiet = 0;  // consecutive negligible terms
  for (long long k = 1; k <= max_terms; ++k) {
    if (expmv_detail::interrupt_requested(rows)) return UniformStatus::interrupted;
    rows_of(rows, 1.0, A.d + first, A.u + first, A.l + first, T + first, Tn + first);
    ++*products;
    weight *= mean / static_cast<double>(k);
    if (weight > kRescaleUp) {
      weight *= kRescaleDown;
      wexp += kRescaleBits;
    }
    const double c = std::ldexp(weight, wexp + texp - sexp);
    long long unsettled = 0;
    double top = 0.0, stop = 0.0;
    for (int i = first; i <= hi; ++i) {
      const double term = c * Tn[i];
      const double s = w.S[i] + term;
      w.S[i] = s;
      unsettled += term > kTermTolerance * s;
      top = Tn[i] > top ? Tn[i] : top;
      stop = s > stop ? s : stop;
    }
    if (!(top <= DBL_MAX) || !(stop <= DBL_MAX)) return UniformStatus::overflow;
    if (top > kRescaleUp || (top < kRescaleDown && top > 0.0)) {
      const int e = top > kRescaleUp ? kRescaleBits : -kRescaleBits;
      const double f = top > kRescaleUp ? kRescaleDown : kRescaleUp;
      for (int i = first; i <= hi; ++i) Tn[i] *= f;
      texp += e;
    }
    if (stop > kRescaleUp) {
      for (int i = lo; i <= hi; ++i) w.S[i] *= kRescaleDown;
      sexp += kRescaleBits;
    }
    quiet = (unsettled == 0 && static_cast<double>(k) > mean) ? quiet + 1 : 0;
    if (quiet >= 2) {
      for (int i = lo; i <= hi; ++i) {
        v.q[i] = w.S[i];
        v.G[i] += sexp;
      }
      rebalance(v, lo, hi);
      return UniformStatus::ok;
    }
    double* swap = T;
    T = Tn;
    Tn = swap;
  }
  return UniformStatus::no_converge;
}

}  // namespace finite_detail
