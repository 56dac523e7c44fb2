// DLACN1: block estimate of the 1-norm of an N x N operator A known only
// through products A*X and A^T*X with blocks of T columns (Higham and Tisseur,
// 2000), by reverse communication.
//
// Each return with KASE = 1 asks the caller to overwrite X with A*X, KASE = 2
// with A^T*X; KASE = 0 means finished, with EST the estimate, V the product
// column attaining it and INFO the reason for stopping:
//   0  N = 1, exact after one product
//   1  iteration limit (the first half of a sixth iteration was reached)
//   2  no increase of the estimate; EST is the previous one
//   3  every column of the new sign matrix repeats one of the previous matrix
//   4  the largest row maximum of A^T*S sits at the unit vector just used
//   5  all candidate unit vectors were used before
// Every estimate is ||A x||_1 for some x with ||x||_1 = 1, so EST never
// exceeds ||A||_1 whatever the caller returns for a KASE = 2 request.
//
// The progress of one estimation is kept between calls in static storage of
// this routine (one instance per process): a call with KASE = 0 starts afresh.
#include <cmath>

#include "dravolin/expmv.h"
#include "expmv/estimator_util.h"
#include "expmv/lapack_glue.h"

using expmv_detail::is_parallel;
using expmv_detail::to_signs;

namespace {

struct EstimatorState {
  double previous_estimate = 0.0;  // estimate of the last completed first half
  int iteration = 1;               // raised at the end of every second half
  int best_column = 1;             // column of X with the largest 1-norm
  int best_unit_index = 1;         // position whose unit vector gave it
  int phase = 1;                   // 1: resume after A*X, 2: after A^T*X
};

EstimatorState state;

}  // namespace

extern "C" void dlacn1_(const int* n, const int* t, double* v, double* x, const int* ldx,
                        double* xold, const int* ldxold, double* wrk, double* h, int* ind,
                        int* indh, double* est, int* kase, int* iseed, int* info) {
  const int nn = *n;
  const int tt = *t;
  const long lx = *ldx;
  const int one = 1;
  // 1-based column j of X.
  auto xcol = [&](int j) { return x + (j - 1) * lx; };

  if (*kase == 0) {
    state.previous_estimate = 0.0;
    state.iteration = 1;
    state.best_column = 1;
    *info = 0;
    for (int i = 0; i < nn; ++i) {
      indh[i] = 0;
      x[i] = 1.0;
      ind[i] = i + 1;
    }
    const int uniform_pm1 = 2;
    for (int j = 2; j <= tt; ++j) {
      F77_CALL(dlarnv)(&uniform_pm1, iseed, n, xcol(j));
      to_signs(nn, 1, xcol(j), nn);
    }
    if (tt > 1) dlarpc_(n, t, x, ldx, xold, ldxold, wrk, kase, iseed);
    // Every column gets 1-norm 1: X := X / N.
    const int zero = 0;
    double cfrom = static_cast<double>(nn), cto = 1.0;
    F77_CALL(dlascl)("G", &zero, &zero, &cfrom, &cto, n, t, x, ldx, info FCONE);
    state.phase = 1;
    *kase = 1;
    return;
  }

  if (state.phase == 1) {
    // X holds A*X.
    if (state.iteration == 1 && nn == 1) {
      v[0] = x[0];
      *est = std::fabs(v[0]);
      *kase = 0;
      return;
    }
    *est = 0.0;
    for (int j = 1; j <= tt; ++j) {
      const double s = F77_CALL(dasum)(n, xcol(j), &one);
      if (s > *est) {
        *est = s;
        state.best_column = j;
      }
    }
    if (*est > state.previous_estimate || state.iteration == 2)
      state.best_unit_index = ind[state.best_column - 1];
    if (state.iteration >= 2 && !(*est > state.previous_estimate)) {
      *est = state.previous_estimate;
      *info = 2;
      *kase = 0;
      return;
    }
    state.previous_estimate = *est;
    F77_CALL(dcopy)(n, xcol(state.best_column), &one, v, &one);
    if (state.iteration > 5) {
      *info = 1;
      *kase = 0;
      return;
    }
    to_signs(nn, tt, x, *ldx);
    if (state.iteration > 1) {
      // Stop when every new sign column repeats a column of the old matrix:
      // the next products would bring nothing new.
      const double d_one = 1.0, d_zero = 0.0;
      bool any_new = false;
      for (int j = 1; j <= tt; ++j) {
        F77_CALL(dgemv)
        ("Transpose", n, t, &d_one, xold, ldxold, xcol(j), &one, &d_zero, wrk, &one FCONE);
        const int k = F77_CALL(idamax)(t, wrk, &one);
        if (k >= 1 && std::round(std::fabs(wrk[k - 1])) < nn) {
          any_new = true;
          break;
        }
      }
      if (!any_new) {
        *info = 3;
        *kase = 0;
        return;
      }
      if (tt > 1) dlarpc_(n, t, x, ldx, xold, ldxold, wrk, kase, iseed);
    }
    if (state.iteration == 1 && tt > 1) {
      const int kase_first = 0;
      dlarpc_(n, t, x, ldx, xold, ldxold, wrk, &kase_first, iseed);
    }
    F77_CALL(dlacpy)("Whole", n, t, x, ldx, xold, ldxold FCONE);
    state.phase = 2;
    *kase = 2;
    return;
  }

  // X holds A^T*X: row maxima H, then unit vectors at the largest of them.
  for (int i = 1; i <= nn; ++i) {
    const int k = F77_CALL(idamax)(t, x + (i - 1), ldx);
    h[i - 1] = std::fabs(x[(i - 1) + (k - 1) * lx]);
    ind[i - 1] = i;
  }
  if (state.iteration >= 2) {
    const int k = F77_CALL(idamax)(n, h, &one);
    if (h[k - 1] == h[state.best_unit_index - 1]) {
      *info = 4;
      *kase = 0;
      return;
    }
  }
  // IND := positions of H from largest to smallest. With one column only
  // IND(1) is read later, and when the largest entry is unique it is simply
  // its position: the sort (whose quicksort degrades to quadratic time on the
  // nearly ordered H of banded operators) is then skipped and IND keeps the
  // identity with positions 1 and IND(1) exchanged. Ties and NaNs are left to
  // the sort, which decides their order.
  bool sorted = false;
  if (tt == 1) {
    double hmax = -1.0;
    int pos = 0, hits = 0;
    bool nan = false;
    for (int i = 0; i < nn; ++i) {
      const double e = h[i];
      if (e != e) {
        nan = true;
        break;
      }
      if (e > hmax) {
        hmax = e;
        pos = i + 1;
        hits = 1;
      } else if (e == hmax) {
        ++hits;
      }
    }
    if (!nan && hits == 1) {
      ind[pos - 1] = 1;
      ind[0] = pos;
      sorted = true;
    }
  }
  if (!sorted) {
    int code = 0;
    dlapst_("D", n, h, ind, &code, 1);
  }

  int count;
  if (state.iteration == 1) {
    count = tt;
  } else {
    const int m = (state.iteration - 1) * tt;
    count = 0;
    if (tt > 1) {
      auto used = [&](int pos) {
        for (int i = 1; i <= m; ++i) {
          if (i > nn || indh[i - 1] == pos) return true;
        }
        return false;
      };
      bool all_used = true;
      for (int j = 1; j <= tt; ++j) {
        if (!used(ind[j - 1])) {
          all_used = false;
          break;
        }
      }
      if (all_used) {
        *info = 5;
        *kase = 0;
        return;
      }
      for (int j = 1; j <= nn && count < tt; ++j) {
        if (!used(ind[j - 1])) {
          ++count;
          ind[count - 1] = ind[j - 1];
        }
      }
    }
  }
  for (int j = 1; j <= count; ++j) {
    const int pos = (state.iteration - 1) * tt + j;
    if (pos <= nn) indh[pos - 1] = ind[j - 1];
  }
  for (int j = 1; j <= tt; ++j) {
    double* col = xcol(j);
    for (int i = 0; i < nn; ++i) col[i] = 0.0;
    col[ind[j - 1] - 1] = 1.0;
  }
  ++state.iteration;
  state.phase = 1;
  *kase = 1;
}
