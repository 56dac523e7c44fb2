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

// The arguments of one call, as the steps below read them.
struct Call {
  const int* n;
  const int* t;
  double* v;
  double* x;
  const int* ldx;
  double* xold;
  const int* ldxold;
  double* wrk;
  double* h;
  int* ind;
  int* indh;
  double* est;
  int* kase;
  int* iseed;
  int* info;

  int nn() const { return *n; }
  int tt() const { return *t; }
  // 1-based column j of X.
  double* xcol(int j) const { return x + (j - 1) * static_cast<long>(*ldx); }
};

constexpr int kOne = 1;

// The estimation ends with the reason `reason` (INFO).
void finish(const Call& c, int reason) {
  *c.info = reason;
  *c.kase = 0;
}

// KASE = 0: the first block, the ones column and random sign columns
// (parallel ones replaced), scaled to 1-norm 1; asks for A*X.
void start_estimate(const Call& c) {
  const int nn = c.nn();
  const int tt = c.tt();
  state.previous_estimate = 0.0;
  state.iteration = 1;
  state.best_column = 1;
  *c.info = 0;
  for (int i = 0; i < nn; ++i) {
    c.indh[i] = 0;
    c.x[i] = 1.0;
    c.ind[i] = i + 1;
  }
  const int uniform_pm1 = 2;
  for (int j = 2; j <= tt; ++j) {
    F77_CALL(dlarnv)(&uniform_pm1, c.iseed, c.n, c.xcol(j));
    to_signs(nn, 1, c.xcol(j), nn);
  }
  if (tt > 1) dlarpc_(c.n, c.t, c.x, c.ldx, c.xold, c.ldxold, c.wrk, c.kase, c.iseed);
  // Every column gets 1-norm 1: X := X / N.
  const int zero = 0;
  double cfrom = static_cast<double>(nn), cto = 1.0;
  F77_CALL(dlascl)("G", &zero, &zero, &cfrom, &cto, c.n, c.t, c.x, c.ldx, c.info FCONE);
  state.phase = 1;
  *c.kase = 1;
}

// True when some column of the new sign matrix X differs from every column
// of the old one (XOLD): otherwise the next products would bring nothing
// new.
bool some_sign_column_new(const Call& c) {
  const double d_one = 1.0, d_zero = 0.0;
  for (int j = 1; j <= c.tt(); ++j) {
    F77_CALL(dgemv)
    ("Transpose", c.n, c.t, &d_one, c.xold, c.ldxold, c.xcol(j), &kOne, &d_zero, c.wrk,
     &kOne FCONE);
    const int k = F77_CALL(idamax)(c.t, c.wrk, &kOne);
    if (k >= 1 && std::round(std::fabs(c.wrk[k - 1])) < c.nn()) return true;
  }
  return false;
}

// X holds A*X: the estimate is its largest column 1-norm. Stops on N = 1,
// no increase, the iteration limit or repeated signs; otherwise X becomes
// its sign matrix (parallel columns replaced) and asks for A^T*X.
void after_product(const Call& c) {
  const int nn = c.nn();
  const int tt = c.tt();
  if (state.iteration == 1 && nn == 1) {
    c.v[0] = c.x[0];
    *c.est = std::fabs(c.v[0]);
    *c.kase = 0;
    return;
  }
  *c.est = 0.0;
  for (int j = 1; j <= tt; ++j) {
    const double s = F77_CALL(dasum)(c.n, c.xcol(j), &kOne);
    if (s > *c.est) {
      *c.est = s;
      state.best_column = j;
    }
  }
  if (*c.est > state.previous_estimate || state.iteration == 2)
    state.best_unit_index = c.ind[state.best_column - 1];
  if (state.iteration >= 2 && !(*c.est > state.previous_estimate)) {
    *c.est = state.previous_estimate;
    finish(c, 2);
    return;
  }
  state.previous_estimate = *c.est;
  F77_CALL(dcopy)(c.n, c.xcol(state.best_column), &kOne, c.v, &kOne);
  if (state.iteration > 5) {
    finish(c, 1);
    return;
  }
  to_signs(nn, tt, c.x, *c.ldx);
  if (state.iteration > 1) {
    if (!some_sign_column_new(c)) {
      finish(c, 3);
      return;
    }
    if (tt > 1) dlarpc_(c.n, c.t, c.x, c.ldx, c.xold, c.ldxold, c.wrk, c.kase, c.iseed);
  }
  if (state.iteration == 1 && tt > 1) {
    const int kase_first = 0;
    dlarpc_(c.n, c.t, c.x, c.ldx, c.xold, c.ldxold, c.wrk, &kase_first, c.iseed);
  }
  F77_CALL(dlacpy)("Whole", c.n, c.t, c.x, c.ldx, c.xold, c.ldxold FCONE);
  state.phase = 2;
  *c.kase = 2;
}

// H := the row maxima of |A^T*X| (in X), IND := 1..N.
void row_maxima(const Call& c) {
  const long lx = *c.ldx;
  for (int i = 1; i <= c.nn(); ++i) {
    const int k = F77_CALL(idamax)(c.t, c.x + (i - 1), c.ldx);
    c.h[i - 1] = std::fabs(c.x[(i - 1) + (k - 1) * lx]);
    c.ind[i - 1] = i;
  }
}

// IND := positions of H from largest to smallest. With one column only
// IND(1) is read later, and when the largest entry is unique it is simply
// its position: the sort (whose quicksort degrades to quadratic time on the
// nearly ordered H of banded operators) is then skipped and IND keeps the
// identity with positions 1 and IND(1) exchanged. Ties and NaNs are left to
// the sort, which decides their order.
void order_row_maxima(const Call& c) {
  const int nn = c.nn();
  if (c.tt() == 1) {
    double hmax = -1.0;
    int pos = 0, hits = 0;
    bool nan = false;
    for (int i = 0; i < nn; ++i) {
      const double e = c.h[i];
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
      c.ind[pos - 1] = 1;
      c.ind[0] = pos;
      return;
    }
  }
  int code = 0;
  dlapst_("D", c.n, c.h, c.ind, &code, 1);
}

// The number of unit vectors of the next block, their positions moved to
// the front of IND: after the first iteration, those not used before (at
// most T; with one column none). -1 when all of the first T were used.
int fresh_unit_vectors(const Call& c) {
  const int nn = c.nn();
  const int tt = c.tt();
  if (state.iteration == 1) return tt;
  const int m = (state.iteration - 1) * tt;
  int count = 0;
  if (tt > 1) {
    auto used = [&](int pos) {
      for (int i = 1; i <= m; ++i) {
        if (i > nn || c.indh[i - 1] == pos) return true;
      }
      return false;
    };
    bool all_used = true;
    for (int j = 1; j <= tt; ++j) {
      if (!used(c.ind[j - 1])) {
        all_used = false;
        break;
      }
    }
    if (all_used) return -1;
    for (int j = 1; j <= nn && count < tt; ++j) {
      if (!used(c.ind[j - 1])) {
        ++count;
        c.ind[count - 1] = c.ind[j - 1];
      }
    }
  }
  return count;
}

// X holds A^T*X: the unit vectors at the largest row maxima become the next
// block (their positions recorded in INDH) and A*X is asked for. Stops when
// the largest row maximum sits at the unit vector just used, or when every
// candidate was used before.
void after_transpose_product(const Call& c) {
  const int nn = c.nn();
  const int tt = c.tt();
  row_maxima(c);
  if (state.iteration >= 2) {
    const int k = F77_CALL(idamax)(c.n, c.h, &kOne);
    if (c.h[k - 1] == c.h[state.best_unit_index - 1]) {
      finish(c, 4);
      return;
    }
  }
  order_row_maxima(c);
  const int count = fresh_unit_vectors(c);
  if (count < 0) {
    finish(c, 5);
    return;
  }
  for (int j = 1; j <= count; ++j) {
    const int pos = (state.iteration - 1) * tt + j;
    if (pos <= nn) c.indh[pos - 1] = c.ind[j - 1];
  }
  for (int j = 1; j <= tt; ++j) {
    double* col = c.xcol(j);
    for (int i = 0; i < nn; ++i) col[i] = 0.0;
    col[c.ind[j - 1] - 1] = 1.0;
  }
  ++state.iteration;
  state.phase = 1;
  *c.kase = 1;
}

}  // namespace

extern "C" void dlacn1_(const int* n, const int* t, double* v, double* x, const int* ldx,
                        double* xold, const int* ldxold, double* wrk, double* h, int* ind,
                        int* indh, double* est, int* kase, int* iseed, int* info) {
  const Call c{n, t, v, x, ldx, xold, ldxold, wrk, h, ind, indh, est, kase, iseed, info};
  if (*kase == 0) {
    start_estimate(c);
  } else if (state.phase == 1) {
    after_product(c);
  } else {
    after_transpose_product(c);
  }
}
