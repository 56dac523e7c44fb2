// Taylor degree selection: the step table s(m, p) = alpha_p / theta_m.
//
// Degree m with s scaling steps is accurate to the unit roundoff when
// alpha_p(t*A) / s <= theta_m for some p with p*(p-1) - 1 <= m, where
// alpha_p = max(d_p, d_{p+1}) and d_p = ||(t*A)^p||_1^(1/p) (Al-Mohy and
// Higham, 2011, Thm 4.2). When ||t*A||_1 itself is small enough the cheap bound
// alpha_p = ||t*A||_1 (d_p <= ||t*A||_1) costs nothing and loses little;
// otherwise every d_p is estimated with the block 1-norm estimator.
#include <cmath>

#include "dravolin/expmv.h"
#include "expmv/theta_taylor.h"

using expmv_detail::theta_taylor;

extern "C" int select_taylor_degree(int n, expmv_product_fn afun, double t, double* b, int ncols,
                                    expmv_norm_fn normfun, int m_max, int p_max, char precision,
                                    double* alpha, double* d, double* step_table,
                                    int* product_count, int* used_norm_bound, int shift_code,
                                    int spare_flag, int always_estimate, int lwrk, double* wrk,
                                    int liwrk, int* iwrk) {
  (void)b;
  (void)precision;
  (void)shift_code;
  (void)spare_flag;
  if (p_max <= 1 || m_max > 60 || m_max + 1LL < static_cast<long long>(p_max) * (p_max - 1))
    return -1;

  bool cheap = false;
  if (!always_estimate) {
    // The norm of t*A, whatever the sign of t.
    const double nu = std::fabs(t) * normfun();
    const long long denominator = static_cast<long long>(ncols) * m_max;
    const double limit =
        4.0 * theta_taylor[m_max - 1] * p_max * (p_max + 3) / static_cast<double>(denominator);
    if (nu <= limit) {
      for (int c = 0; c < p_max - 1; ++c) alpha[c] = nu;
      *used_norm_bound = 1;
      cheap = true;
    }
  }
  if (!cheap) {
    if (static_cast<long long>(lwrk) < norm_estimator_doubles(n) ||
        static_cast<long long>(liwrk) < norm_estimator_ints(n))
      return -1;
    *used_norm_bound = 0;
    for (int p = 1; p <= p_max; ++p) {
      double est = 0.0;
      normAm(n, afun, t, p, &est, product_count, lwrk, wrk, liwrk, iwrk);
      d[p - 1] = std::pow(est, 1.0 / static_cast<double>(p));
    }
    for (int c = 0; c < p_max - 1; ++c) alpha[c] = d[c] > d[c + 1] ? d[c] : d[c + 1];
  }

  for (int c = 1; c <= p_max - 1; ++c) {
    // Power p = c + 1 needs degree m >= p*(p-1) - 1; lower degrees get 0.
    double* column = step_table + static_cast<long>(c - 1) * m_max;
    const int first = c * (c + 1) - 1;
    for (int m = 1; m < first && m <= m_max; ++m) column[m - 1] = 0.0;
    for (int m = first; m <= m_max; ++m) column[m - 1] = alpha[c - 1] / theta_taylor[m - 1];
  }
  return 0;
}
