// DLARPC: keeps the columns of a +-1 matrix X from repeating one another or a
// column of the previous sign matrix XOLD, by redrawing offending columns with
// random signs. A repeated column would make the next block product waste a
// column on a direction already explored.
//
// KASE = 0 compares each column j >= 2 with the columns before it; any other
// value also compares every column with all columns of XOLD. A column is
// redrawn at most N/T times; when that count is reached the routine gives up
// and leaves the remaining columns as they are.
#include "dravolin/expmv.h"
#include "expmv/estimator_util.h"
#include "expmv/lapack_glue.h"

using expmv_detail::is_parallel;
using expmv_detail::to_signs;

extern "C" void dlarpc_(const int* n, const int* t, double* x, const int* ldx, double* xold,
                        const int* ldxold, double* wrk, const int* kase, int* iseed) {
  const int nn = *n;
  const int tt = *t;
  const int start = *kase == 0 ? 2 : 1;
  if (start > tt) return;
  const int limit = tt > 0 ? nn / tt : 0;
  const int one = 1;
  const int uniform_pm1 = 2;
  const double d_one = 1.0, d_zero = 0.0;

  for (int j = start; j <= tt; ++j) {
    double* xj = x + static_cast<long>(j - 1) * *ldx;
    int resamples = 0;
    bool against_old = *kase != 0;
    for (;;) {
      bool parallel = false;
      if (against_old) {
        F77_CALL(dgemv)
        ("Transpose", n, t, &d_one, xold, ldxold, xj, &one, &d_zero, wrk, &one FCONE);
        const int k = F77_CALL(idamax)(t, wrk, &one);
        parallel = k >= 1 && is_parallel(wrk[k - 1], nn);
        if (!parallel && j == 1) break;
      }
      if (!parallel) {
        const int earlier = j - 1;
        F77_CALL(dgemv)
        ("Transpose", n, &earlier, &d_one, x, ldx, xj, &one, &d_zero, wrk, &one FCONE);
        const int k = F77_CALL(idamax)(&earlier, wrk, &one);
        parallel = k >= 1 && is_parallel(wrk[k - 1], nn);
        if (!parallel) break;
      }
      // Redraw column j with random signs and test it again.
      F77_CALL(dlarnv)(&uniform_pm1, iseed, n, xj);
      to_signs(nn, 1, xj, nn);
      ++resamples;
      if (resamples >= limit) return;
    }
  }
}
