// Small helpers shared by the block 1-norm estimator routines.
#pragma once

#include <cmath>

namespace expmv_detail {

// +1 or -1 with the sign bit of x (so -0.0 gives -1).
inline double sign_of(double x) { return std::copysign(1.0, x); }

// Replaces every entry of the n x t block x (leading dimension ld) by its sign.
inline void to_signs(int n, int t, double* x, int ld) {
  for (int j = 0; j < t; ++j) {
    double* col = x + static_cast<long>(j) * ld;
    for (int i = 0; i < n; ++i) col[i] = sign_of(col[i]);
  }
}

// Two +-1 columns of length n are parallel when their inner product, rounded to
// the nearest integer (halves away from zero), is +-n. A value that is not a
// number is never parallel.
inline bool is_parallel(double inner, int n) {
  return std::round(std::fabs(inner)) == static_cast<double>(n);
}

}  // namespace expmv_detail
