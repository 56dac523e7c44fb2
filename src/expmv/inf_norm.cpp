// Infinity norm of a column-major n x ncols block: the largest row sum of
// absolute values. A row sum that is not a number never replaces the maximum.
#include <cmath>

#include "dravolin/expmv.h"

extern "C" double inf_norm(int n, int ncols, const double* x) {
  double norm = 0.0;
  if (n <= 0 || ncols <= 0) return norm;
  if (ncols == 1) {
    for (int i = 0; i < n; ++i) {
      const double a = std::fabs(x[i]);
      if (a > norm) norm = a;
    }
    return norm;
  }
  for (int i = 0; i < n; ++i) {
    double row = 0.0;
    for (int j = 0; j < ncols; ++j) row += std::fabs(x[i + static_cast<long>(j) * n]);
    if (row > norm) norm = row;
  }
  return norm;
}
