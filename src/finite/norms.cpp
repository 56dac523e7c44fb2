// Norm estimates of the generator in O(1): the column- or row-sum function is
// evaluated at the one position where, reading lambda(I) = beta (1 - I/N) as a
// smooth function, it is largest. expmv asks for the 1-norm at every interval,
// so a scan over all N+1 columns would cost as much as a product.
#include <climits>
#include <cmath>

#include "dravolin/finite.h"

namespace {

// Nearest integer, ties to even; a position that is not finite or not an
// int32 degrades to INT_MIN and so, after the clamp, to column ki.
int norm_position(double x) {
  const double r = std::rint(x);
  if (!std::isfinite(r) || r < static_cast<double>(INT_MIN) ||
      r > static_cast<double>(INT_MAX))
    return INT_MIN;
  return static_cast<int>(r);
}

int clamp_position(int c) {
  if (c < expo->ki) c = expo->ki;
  if (c > expo->N) c = expo->N;
  return c;
}

int one_norm_position(void) {
  const ExpoState& e = *expo;
  return clamp_position(norm_position(
      (0.5 * e.N) * ((0.5 * e.psi + e.mu) / e.beta + 1.0) - 0.5 - 0.25 * e.ki));
}

}  // namespace

extern "C" {

double matColSum(int c) {
  const ExpoState& e = *expo;
  if (c < e.ki) return 0.0;
  double sum = c * ((e.lambda(c) + e.mu) + e.psi);
  if (c < e.N) sum += (c + 1 + e.ki) * e.lambda(c + 1);
  if (c > 0) sum += (c - 1 - e.ki) * e.mu;
  return sum;
}

double matColSumShifted(int c) {
  const ExpoState& e = *expo;
  if (c < e.ki) return 0.0;
  double sum = std::fabs(-c * ((e.lambda(c) + e.mu) + e.psi) - e.shift);
  if (c < e.N) sum += (c + 1 + e.ki) * e.lambda(c + 1);
  if (c > 0) sum += (c - 1 - e.ki) * e.mu;
  return sum;
}

double matRowSum(int r) {
  const ExpoState& e = *expo;
  if (r <= 0) return 0.0;
  const double lam = e.lambda(r);
  return r * ((e.mu + lam) + e.psi) + (r + e.ki) * lam + (r - e.ki) * e.mu;
}

double matFuncOneNorm(void) { return matColSum(one_norm_position()); }

double matFuncOneNormShifted(void) {
  return matColSumShifted(one_norm_position());
}

double matFuncInfNorm(void) {
  const ExpoState& e = *expo;
  const int r = clamp_position(norm_position(
      (0.5 * e.N + 0.25 * e.ki) + (0.25 * e.N / e.beta) * (e.mu + e.psi)));
  return matRowSum(r);
}

}  // extern "C"
