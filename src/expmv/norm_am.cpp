// 1-norm estimates of powers of an operator: ||(t*A)^p||_1 by the block
// estimator with one column, each requested product formed as p products by
// the operator.
#include <cmath>
#include <cstring>

#include "dravolin/expmv.h"
#include "expmv/interrupt_poll.h"

extern "C" void afun_power(char trans, expmv_product_fn afun, double t, int n, int ncols, int p,
                           const double* x, double* y) {
  const long len = static_cast<long>(n) * ncols;
  if (len <= 0 && p <= 0) return;
  double* first = y;
  double* second = y + (len > 0 ? len : 0);
  if (p <= 0) {
    if (x != y) std::memcpy(y, x, sizeof(double) * len);
    return;
  }
  // The products alternate between the two halves of y; starting in the half
  // that makes the p-th product land in the first one saves the copies.
  const double* cur = x;
  if (x == first || x == second) {
    // x already lies in y: move it out of the way of the first product.
    if (x != first) std::memcpy(first, x, sizeof(double) * len);
    cur = first;
    double* nxt = second;
    for (int i = 0; i < p; ++i) {
      afun(trans, n, ncols, t, cur, nxt);
      double* done = nxt;
      nxt = const_cast<double*>(cur);
      cur = done;
    }
    if (cur != first) std::memcpy(first, cur, sizeof(double) * len);
    return;
  }
  double* nxt = (p % 2 == 1) ? first : second;
  for (int i = 0; i < p; ++i) {
    afun(trans, n, ncols, t, cur, nxt);
    double* other = (nxt == first) ? second : first;
    cur = nxt;
    nxt = other;
  }
}

extern "C" void normAm(int n, expmv_product_fn afun, double t, int p, double* est,
                       int* product_count, int lwrk, double* wrk, int liwrk, int* iwrk) {
  (void)product_count;
  (void)lwrk;
  (void)liwrk;
  *est = 0.0;
  // An operator of order 0 has norm 0; the estimator needs N >= 1.
  if (n < 1) return;
  double* prod = wrk;  // 2n: power products, result in the first n
  double* v = wrk + 2L * n;
  double* x = v + n;
  double* xold = x + n;
  double* w = xold + n;  // 1
  double* h = w + 1;
  int* ind = iwrk;
  int* indh = iwrk + n;
  int* iseed = iwrk + 2L * n;
  iseed[0] = 153;
  iseed[1] = 1673;
  iseed[2] = 2;
  iseed[3] = 3567;
  const int one = 1;
  int kase = 0;
  int info = 0;
  for (;;) {
    dlacn1_(&n, &one, v, x, &n, xold, &n, w, h, ind, indh, est, &kase, iseed, &info);
    if (kase == 0) break;
    // A user interrupt ends the estimate (the caller hears of it too).
    if (expmv_detail::interrupt_requested(static_cast<long long>(n) * p)) {
      *est = 0.0;
      return;
    }
    afun_power(kase == 1 ? 'N' : 'T', afun, t, n, 1, p, x, prod);
    std::memcpy(x, prod, sizeof(double) * n);
  }
}
