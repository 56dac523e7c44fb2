// The inner loop of one uniformisation term: the product with P on rows
// that have both neighbours, fused with the Poisson-weighted sum,
//   y[j] = (d[j] x[j] + u[j] x[j+1]) + l[j] x[j-1]   (NaN -> +0),
//   S[j] = S[j] + c y[j],
// for j = 0..n-1 (x[-1] and x[n] are read). With check set it also tells
// whether some c y[j] exceeds tol S[j] (after the sum); *top becomes the
// largest of *top and every y[j] (y is never NaN). Every path
// evaluates exactly these expressions in this order, without fused
// multiply-adds, so all paths give the same bits; the widest one the
// processor supports is chosen at run time.
#pragma once

#include "expmv/simd_path.h"

namespace finite_detail {

typedef bool (*uniform_rows_fn)(int n, double c, double tol, bool check, const double* d,
                                const double* u, const double* l, const double* x, double* y,
                                double* S, double* top);

// The path's implementation, or null when this build or processor lacks it.
uniform_rows_fn uniform_rows_path(expmv_detail::SimdPath path);

// The widest available path, chosen once.
uniform_rows_fn uniform_rows_best(void);

}  // namespace finite_detail
