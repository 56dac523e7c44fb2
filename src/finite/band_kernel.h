// The inner loop of the generator product on interior rows (both neighbours
// present, every row active):
//   y[j] = alpha ((d[j] x[j] + u[j] x[j+1]) + l[j] x[j-1]),  NaN -> +0,
// for j = 0..n-1; x[-1] and x[n] are read. Every path evaluates exactly this
// expression in this order, without fused multiply-adds, so all paths give
// the same bits; the widest one the processor supports is chosen at run time.
#pragma once

#include "expmv/simd_path.h"

namespace finite_detail {

typedef void (*band_rows_fn)(int n, double alpha, const double* d, const double* u, const double* l,
                             const double* x, double* y);

// The path's implementation, or null when this build or processor lacks it.
band_rows_fn band_rows_path(expmv_detail::SimdPath path);

// The widest available path, chosen once.
band_rows_fn band_rows_best(void);

}  // namespace finite_detail
