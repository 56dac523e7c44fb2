// Norms of the generator. The 1-norm is exact: the largest absolute column
// sum over the active columns, found by one O(N) scan (cheaper than a single
// product, and expmv asks for it once per call). A closed-form position of
// the largest column cannot be trusted: from the state where lambda(I)
// reaches 0 on, or after a rate shift to a larger N than the contact rate's
// K, the peak moves and an estimate at the wrong column lets expmv choose too
// low a Taylor degree.
//
// Column c of A holds the entries of the active rows (rows I >= ki) that
// multiply x[c]: the diagonal of row c, (c - 1 + ki) lambda(c - 1) in row
// c - 1 (its x[I+1] coefficient) and (c + 1 - ki) mu in row c + 1 (its x[I-1]
// coefficient).
#include <climits>
#include <cmath>

#include "dravolin/finite.h"
#include "finite/band.h"

namespace {

// Nearest integer, ties to even; a position that is not finite or not an
// int32 degrades to INT_MIN and so, after the clamp, to row ki.
int norm_position(double x) {
  const double r = std::rint(x);
  if (!std::isfinite(r) || r < static_cast<double>(INT_MIN) || r > static_cast<double>(INT_MAX))
    return INT_MIN;
  return static_cast<int>(r);
}

int clamp_position(int c) {
  if (c < expo->ki) c = expo->ki;
  if (c > expo->N) c = expo->N;
  return c;
}

// Absolute sum of column c over the rows lo..hi, given lambda(c) and
// lambda(c - 1); the caller guarantees lo <= c <= hi and c >= ki.
inline double column_sum(const ExpoState& e, int c, int lo, int hi, double lam, double lam_below,
                         bool shifted) {
  const double rate = c * ((lam + e.mu) + e.psi);
  double sum = shifted ? std::fabs(-rate - e.shift) : std::fabs(rate);
  if (c - 1 >= lo && c - 1 >= e.ki) sum += std::fabs((c - 1 + e.ki) * lam_below);
  if (c + 1 <= hi) sum += std::fabs((c + 1 - e.ki) * e.mu);
  return sum;
}

double column_sum_at(int c, bool shifted) {
  const ExpoState& e = *expo;
  if (c < e.ki || c < 0 || c > e.N) return 0.0;
  return column_sum(e, c, 0, e.N, e.lambda(c), c > 0 ? e.lambda(c - 1) : 0.0, shifted);
}

}  // namespace

namespace finite_detail {

double one_norm_range(int lo, int hi, bool shifted) {
  const ExpoState& e = *expo;
  const int first = lo > e.ki ? lo : (e.ki > 0 ? e.ki : 0);
  double best = 0.0;
  if (first > hi) return best;
  double lam_below = first > 0 ? e.lambda(first - 1) : 0.0;
  for (int c = first; c <= hi; ++c) {
    const double lam = e.lambda(c);
    const double sum = column_sum(e, c, lo, hi, lam, lam_below, shifted);
    if (std::isnan(sum)) return sum;  // NaN rates: let expmv refuse the step
    if (sum > best) best = sum;
    lam_below = lam;
  }
  return best;
}

double one_norm_band(int lo, int hi) {
  const ExpoState& e = *expo;
  const int stride = e.Nmax + 1;
  const double* diag = e.mat;
  const double* upper = e.mat + stride;
  const double* lower = e.mat + 2 * stride;
  const int active = e.ki > 0 ? e.ki : 0;
  const int first = lo > active ? lo : active;
  double best = 0.0;
  for (int c = first; c <= hi; ++c) {
    double sum = std::fabs(diag[c]);
    if (c - 1 >= lo && c - 1 >= e.ki) sum += std::fabs(upper[c - 1]);
    if (c + 1 <= hi) sum += std::fabs(lower[c + 1]);
    if (std::isnan(sum)) return sum;
    if (sum > best) best = sum;
  }
  return best;
}

}  // namespace finite_detail

extern "C" {

double matColSum(int c) { return column_sum_at(c, false); }

double matColSumShifted(int c) { return column_sum_at(c, true); }

double matRowSum(int r) {
  const ExpoState& e = *expo;
  if (r <= 0) return 0.0;
  const double lam = e.lambda(r);
  return r * ((e.mu + lam) + e.psi) + (r + e.ki) * lam + (r - e.ki) * e.mu;
}

double matFuncOneNorm(void) { return finite_detail::one_norm_range(0, expo->N, false); }

double matFuncOneNormShifted(void) { return finite_detail::one_norm_range(0, expo->N, true); }

// An estimate of the infinity norm at one closed-form row; the integrator
// does not use it.
double matFuncInfNorm(void) {
  const ExpoState& e = *expo;
  const int r = clamp_position(
      norm_position((0.5 * e.N + 0.25 * e.ki) + (0.25 * e.N / e.beta) * (e.mu + e.psi)));
  return matRowSum(r);
}

}  // extern "C"
