// The generator A of the process on the number of infected I = 0..N while ki
// lineages of the tree are extant:
//   (A x)[I] = -I (lambda(I) + mu + psi) x[I] + (I + ki) lambda(I) x[I+1]
//              + (I - ki) mu x[I-1]            for ki <= I <= N,
// and rows I < ki are zero (fewer infected than lineages is impossible).
// The integrator propagates with A - s Id, s the mean diagonal entry, whose
// three bands are kept in expo->mat: row 0 the diagonal, row 1 the
// coefficient of x[I+1], row 2 that of x[I-1].
#include <cmath>

#include "dravolin/finite.h"
#include "finite/band.h"
#include "finite/band_kernel.h"

namespace {

// One row with its neighbour terms given (0 where a neighbour is missing),
// in the order of the interior kernel.
inline double band_row(double alpha, double d, double xi, double u, double w) {
  const double v = alpha * ((d * xi + u) + w);
  return std::isnan(v) ? 0.0 : v;
}

}  // namespace

namespace finite_detail {

void fill_band_range(int lo, int hi) {
  const ExpoState& e = *expo;
  const int stride = e.Nmax + 1;
  double* diag = e.mat;
  double* upper = e.mat + stride;
  double* lower = e.mat + 2 * stride;
  for (int I = lo; I <= hi; ++I) {
    const double lam = e.lambda(I);
    diag[I] = -I * ((e.psi + lam) + e.mu) - e.shift;
    upper[I] = I < e.N ? (I + e.ki) * lam : 0.0;
    lower[I] = (I - e.ki) * e.mu;
  }
}

// The rows from max(lo, ki) to hi.
double fill_band_and_trace(int lo, int hi) {
  ExpoState& e = *expo;
  const int stride = e.Nmax + 1;
  double* diag = e.mat;
  double* upper = e.mat + stride;
  double* lower = e.mat + 2 * stride;
  // The unshifted diagonal first, summed as trace_range sums it ((lambda +
  // psi) + mu is (psi + lambda) + mu exactly), then shifted by the mean.
  double trace = 0.0;
  for (int I = lo; I <= hi; ++I) {
    const double lam = e.lambda(I);
    const double d = -I * ((e.psi + lam) + e.mu);
    if (I >= e.ki) trace += d;
    diag[I] = d;
    upper[I] = I < e.N ? (I + e.ki) * lam : 0.0;
    lower[I] = (I - e.ki) * e.mu;
  }
  e.shift = trace / (hi - lo + 1);
  for (int I = lo; I <= hi; ++I) diag[I] = diag[I] - e.shift;
  return trace;
}

double trace_range(int lo, int hi) {
  const ExpoState& e = *expo;
  double trace = 0.0;
  for (int I = lo > e.ki ? lo : e.ki; I <= hi; ++I) trace += -I * ((e.lambda(I) + e.psi) + e.mu);
  return trace;
}

// Rows below ki are zero; the first row of the range has no x[lo-1] term and
// the last no x[hi+1] term. Those rows are peeled so that the interior runs
// branch-free in the vectorised kernel.
void band_product(int lo, int rows, double alpha, const double* x, double* y) {
  if (rows <= 0) return;
  const ExpoState& e = *expo;
  const int stride = e.Nmax + 1;
  const double* diag = e.mat + lo;
  const double* upper = e.mat + stride + lo;
  const double* lower = e.mat + 2 * stride + lo;
  const long long below = static_cast<long long>(e.ki) - lo;
  const int zeros = below <= 0 ? 0 : (below >= rows ? rows : static_cast<int>(below));
  for (int j = 0; j < zeros; ++j) y[j] = 0.0;
  int first = zeros;
  if (first >= rows) return;
  const int last = rows - 1;
  if (first == 0) {
    y[0] = band_row(alpha, diag[0], x[0], last > 0 ? upper[0] * x[1] : 0.0, 0.0);
    first = 1;
    if (last == 0) return;
  }
  band_rows_best()(last - first, alpha, diag + first, upper + first, lower + first, x + first,
                   y + first);
  y[last] = band_row(alpha, diag[last], x[last], 0.0, lower[last] * x[last - 1]);
}

}  // namespace finite_detail

extern "C" {

void initMat(void) { finite_detail::fill_band_range(0, expo->N); }

// y = alpha (A - s Id) x from the band; a NaN row (0 * Inf) is read as 0.
void matFuncExpmvShifted(char, int, int, double alpha, const double* x, double* y) {
  finite_detail::band_product(0, expo->N + 1, alpha, x, y);
}

// The same on the integrator's window of states istart..iend: x and y hold
// the entries of those states only.
void matFuncExpmvWindow(char, int, int, double alpha, const double* x, double* y) {
  finite_detail::band_product(expo->istart, expo->iend - expo->istart + 1, alpha, x, y);
}

double matFuncOneNormWindow(void) { return finite_detail::one_norm_band(expo->istart, expo->iend); }

// y = alpha A x with the coefficients taken from the record row by row.
void matFuncExpmv(char, int, int, double alpha, const double* x, double* y) {
  const ExpoState& e = *expo;
  const int N = e.N, ki = e.ki;
  for (int I = 0; I <= N; ++I) {
    if (I < ki) {
      y[I] = 0.0;
      continue;
    }
    const double lam = e.lambda(I);
    const double u = I < N ? (ki + I) * lam * x[I + 1] : 0.0;
    const double d = -I * ((e.psi + lam) + e.mu) * x[I];
    const double w = I > 0 ? (I - ki) * e.mu * x[I - 1] : 0.0;
    const double v = alpha * ((u + d) + w);
    y[I] = std::isnan(v) ? 0.0 : v;
  }
}

// Trace of the unshifted generator over the rows ki..N.
double matFuncTrace(void) { return finite_detail::trace_range(expo->ki, expo->N); }

}  // extern "C"
