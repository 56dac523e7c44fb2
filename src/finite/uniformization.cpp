#include "finite/uniformization.h"

#include <cfloat>
#include <cmath>

#include "expmv/interrupt_poll.h"
#include "finite/uniform_kernel.h"

namespace finite_detail {

namespace {

// A term is negligible for an entry when its weighted size is below this
// fraction of the entry's partial sum; the sum stops after two such terms in
// a row past the Poisson mode, where each further term is smaller than the
// one before by a factor Λt/k < 1.
constexpr double kTermTolerance = 1e-17;

// The common exponent of the terms is moved once their largest entry leaves
// [2^-300, 2^300]; that of the partial sums in steps of 2^300. In the scaled
// coordinates one product can raise a term by up to the largest exponent
// step between neighbours (2^400) times the coefficients: from below 2^300
// to far below the overflow level.
constexpr int kRescaleBits = 300;
constexpr double kRescaleUp = 0x1p300;
constexpr double kRescaleDown = 0x1p-300;
// The partial sums are scaled down only when their bound passes 2^800: each
// step down pushes the smallest entries towards the subnormals.
constexpr double kSumLimit = 0x1p800;

// P = I + D^-1 A D / Λ with D = diag(2^G): the diagonal is unscaled, each
// off-diagonal coefficient takes the exponent step to its neighbour. The
// first row has no term from below the active rows, the last none from
// above the window.
void uniformise(GeneratorBand A, int first, int hi, double rate, ScaledVector v) {
  const double inv = 1.0 / rate;
  for (int i = first; i <= hi; ++i) {
    A.d[i] = 1.0 + A.d[i] * inv;
    A.u[i] = i < hi ? (A.u[i] * inv) * pow2(static_cast<int>(v.G[i + 1] - v.G[i])) : 0.0;
    A.l[i] = i > first ? (A.l[i] * inv) * pow2(static_cast<int>(v.G[i - 1] - v.G[i])) : 0.0;
  }
}

// One product Tn = P T over first..hi by the kernel rows_of, fused with
// S += c Tn and the stopping test; *top is the largest entry of Tn. With
// threads > 1 on wide windows the rows are split into one block per thread,
// each computed as on one thread.
bool term_product(uniform_rows_fn rows_of, const GeneratorBand& A, int first, int hi, double c,
                  bool past_mode, const double* T, double* Tn, double* S, int threads,
                  double* top) {
  const int rows = hi - first + 1;
  if (!(threads > 1 && rows >= kThreadRows))
    return rows_of(rows, c, kTermTolerance, past_mode, A.d + first, A.u + first, A.l + first,
                   T + first, Tn + first, S + first, top);
  double largest = 0.0;
  bool unsettled = false;
  const int chunk = (rows + threads - 1) / threads;
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(static) reduction(max        \
                                                                         : largest) \
    reduction(||                                                                    \
              : unsettled)
#endif
  for (int part = 0; part < threads; ++part) {
    const int from = first + part * chunk;
    const int count = from + chunk - 1 <= hi ? chunk : hi - from + 1;
    if (count <= 0) continue;
    double part_top = 0.0;
    const bool u = rows_of(count, c, kTermTolerance, past_mode, A.d + from, A.u + from, A.l + from,
                           T + from, Tn + from, S + from, &part_top);
    unsettled = unsettled || u;
    largest = part_top > largest ? part_top : largest;
  }
  *top = largest;
  return unsettled;
}

// Brings the term's largest entry back near 1 once it has left
// [2^-kRescaleBits, 2^kRescaleBits], moving its exponent into *texp. False
// when an entry falls below the normal range: it is more than 2^1022 below
// the largest, one scale no longer holds the term (the vector was steep
// against the flow of the piece), and the piece is to be redone in halves,
// after each of which the vector is smoother.
bool rescale_term(double* Tn, int first, int hi, double top, int* texp) {
  if (!(top > kRescaleUp || (top < kRescaleDown && top > 0.0))) return true;
  const int e = std::ilogb(top);
  const double f = std::ldexp(1.0, -e);
  bool lost = false;
  for (int i = first; i <= hi; ++i) {
    const double x = Tn[i] * f;
    lost = lost || (Tn[i] > 0.0 && !(x >= DBL_MIN));
    Tn[i] = x;
  }
  *texp += e;
  return !lost;
}

// The partial sums become the vector (exponent sexp). False when an entry
// drifted below the normal range of the common scale and lost digits: the
// piece was too long for the spread of the rates.
bool take_sum(ScaledVector v, const double* S, int lo, int hi, int first, int sexp) {
  for (int i = first; i <= hi; ++i)
    if (v.q[i] > 0.0 && !(S[i] >= DBL_MIN)) return false;
  for (int i = lo; i <= hi; ++i) {
    v.q[i] = S[i];
    v.G[i] += sexp;
  }
  rebalance(v, lo, hi);
  return true;
}

}  // namespace

double uniform_rate(const GeneratorBand& A, int first, int hi) {
  double rate = 0.0;
  for (int i = first; i <= hi; ++i) {
    const double r = -A.d[i];
    if (r > rate) rate = r;
  }
  return rate;
}

UniformStatus uniform_propagate(GeneratorBand A, int lo, int hi, int first, double t, double rate,
                                ScaledVector v, UniformWork w, long long* products, int threads,
                                bool balanced) {
  if (first < lo) first = lo;
  if (first > hi || !(rate > 0.0) || !(t > 0.0)) return UniformStatus::ok;
  if (!balanced) rebalance(v, lo, hi);
  uniformise(A, first, hi, rate, v);

  // The Poisson weights e^-m m^k / k!, the terms P^k q and the partial sums
  // each carry one common binary exponent (wexp, texp, sexp), moved whenever
  // their size leaves [2^-kRescaleBits, 2^kRescaleBits]: a long piece has
  // weights far below the double range at its start and terms that grow or
  // shrink by many orders of magnitude.
  const double mean = rate * t;
  const int rows = hi - first + 1;
  const long long max_terms = static_cast<long long>(mean + 40.0 * std::sqrt(mean) + 200.0);
  double* T = w.T;
  double* Tn = w.Tn;
  int wexp = static_cast<int>(std::floor(-mean / M_LN2));
  double weight = std::exp(-mean - wexp * M_LN2);
  int texp = 0;
  int sexp = wexp;
  double sum_bound = weight;  // at least the largest partial sum
  for (int i = lo; i <= hi; ++i) {
    T[i] = v.q[i];
    w.S[i] = weight * v.q[i];
  }
  T[first - 1] = Tn[first - 1] = 0.0;
  T[hi + 1] = Tn[hi + 1] = 0.0;
  const uniform_rows_fn rows_of = uniform_rows_best();
  int quiet = 0;  // consecutive negligible terms
  for (long long k = 1; k <= max_terms; ++k) {
    if (expmv_detail::interrupt_requested(rows)) return UniformStatus::interrupted;
    weight *= mean / static_cast<double>(k);
    if (weight > kRescaleUp) {
      weight *= kRescaleDown;
      wexp += kRescaleBits;
    }
    const double c = std::ldexp(weight, wexp + texp - sexp);
    // Before the Poisson mode the terms still grow: only summed. Past it, each
    // entry's term is compared with its partial sum.
    const bool past_mode = static_cast<double>(k) > mean;
    double top = 0.0;
    const bool unsettled =
        term_product(rows_of, A, first, hi, c, past_mode, T, Tn, w.S, threads, &top);
    ++*products;
    if (!(top <= DBL_MAX)) return UniformStatus::overflow;
    if (!rescale_term(Tn, first, hi, top, &texp)) return UniformStatus::overflow;
    sum_bound += c * top;
    if (sum_bound > kSumLimit) {
      for (int i = lo; i <= hi; ++i) w.S[i] *= kRescaleDown;
      sexp += kRescaleBits;
      sum_bound *= kRescaleDown;
    }
    quiet = (!unsettled && past_mode) ? quiet + 1 : 0;
    if (quiet >= 2)
      return take_sum(v, w.S, lo, hi, first, sexp) ? UniformStatus::ok : UniformStatus::overflow;
    double* swap = T;
    T = Tn;
    Tn = swap;
  }
  return UniformStatus::no_converge;
}

}  // namespace finite_detail
