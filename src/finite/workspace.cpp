/*
 * Sizes one evaluation from its largest population, tests the sizes against the int and byte
 * limits, and fills a failed result with -Inf.
 */
#include "finite/workspace.h"

#include <R_ext/Arith.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "dravolin/expmv.h"
#include "dravolin/finite.h"
#include "finite/hooks.h"

void* (*finite_alloc)(std::size_t bytes) = std::malloc;

long long finite_walk_doubles(long long Nmax, int p_max, int m_max) {
  const long long len = Nmax + 1;
  // One factor is widened first, so the product cannot overflow int.
  const long long table = static_cast<long long>(p_max - 1) * m_max;
  return 2 * len + table + expmv_work_doubles(len, 1, m_max, p_max);
}

long long finite_walk_ints(long long Nmax) { return expmv_work_ints(Nmax + 1); }

FiniteWorkspace finite_workspace(long long Nmax) {
  const long long len = Nmax + 1;
  FiniteWorkspace w;
  w.lwork = finite_walk_doubles(Nmax, EXPO_DEFAULT_P_MAX, EXPO_DEFAULT_M_MAX);
  w.liwork = finite_walk_ints(Nmax);
  w.lmat = 3 * len;
  w.bytes = 8.0 * (w.lwork + w.lmat + len) + 4.0 * w.liwork;
  return w;
}

bool finite_workspace_fits(const FiniteWorkspace& w) {
  return w.lwork <= INT_MAX && w.liwork <= INT_MAX && w.lmat <= INT_MAX &&
         w.bytes <= kFiniteMaxBytes;
}

FiniteSizeSurvey finite_size_survey(const double* Nvec, int nrates) {
  FiniteSizeSurvey d;
  double largest = 0.0;
  for (int j = 0; j < nrates; ++j) {
    // A size of 10.2 counts as 11; finite negative sizes match no branch and leave the largest at
    // 0.
    const double up = std::ceil(Nvec[j]);
    // NaN is tested first because it would fail both comparisons below unnoticed.
    if (std::isnan(up) || up == -HUGE_VAL) {
      d.not_a_size = true;
    } else if (up > static_cast<double>(INT_MAX)) {
      d.too_large = true;
    } else if (up > largest) {
      largest = up;
    }
  }
  d.Nmax = static_cast<long long>(largest);
  return d;
}

void finite_mark_failed(double* p, long long Nmax) {
  // The 64-bit index can pass an Nmax of INT_MAX without overflow.
  for (long long I = 0; I <= Nmax; ++I) p[I] = R_NegInf;
}
