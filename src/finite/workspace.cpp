#include "finite/workspace.h"

#include "finite/hooks.h"

#include <climits>
#include <cmath>
#include <cstdlib>

void* (*finite_alloc)(std::size_t bytes) = std::malloc;

FiniteWorkspace finite_workspace(long long Nmax) {
  const long long len = Nmax + 1;
  FiniteWorkspace w;
  w.lwork = 11 * len + 2LL * kFiniteDefaultPMax +
            2LL * (kFiniteDefaultPMax - 1) * kFiniteDefaultMMax + 1;
  w.liwork = 2 * Nmax + 6;
  w.lmat = 3 * len;
  w.bytes = 8.0 * (w.lwork + w.lmat + len) + 4.0 * w.liwork;
  return w;
}

bool finite_workspace_fits(const FiniteWorkspace& w) {
  return w.lwork <= INT_MAX && w.liwork <= INT_MAX && w.lmat <= INT_MAX &&
         w.bytes <= kFiniteMaxBytes;
}

bool finite_max_dimension(const double* Nvec, int nrates, long long* Nmax) {
  double largest = 0.0;
  bool ok = true;
  for (int j = 0; j < nrates; ++j) {
    const double up = std::ceil(Nvec[j]);
    if (!std::isfinite(up) || up > static_cast<double>(INT_MAX)) {
      ok = false;
      continue;
    }
    if (up > largest) largest = up;
  }
  *Nmax = static_cast<long long>(largest);
  return ok;
}
