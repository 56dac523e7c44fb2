// Action of the matrix exponential: b := exp(t*A)*b for an operator A known
// only through products, by the truncated Taylor series with scaling of
// Al-Mohy and Higham (2011):
//
//   exp(t*A) b = (T_m(t*A/s))^s b,   T_m(X) = sum_{k=0}^{m} X^k / k!,
//
// with (m, s) chosen to minimise the number of products m*s subject to the
// backward-error bound of the step table. Each of the s steps sums the series
// term by term, term_k = (t/(k*s)) A term_{k-1}, and stops early once two
// consecutive terms are negligible against the partial sum:
//   ||term_{k-1}||_inf + ||term_k||_inf <= tol * ||partial sum||_inf.
// A caller may hand in A - mu*I instead of A; the factor exp(t*mu/s) per step
// then restores exp(t*A). A shift by the mean diagonal shrinks the norm, hence
// m*s, and for generators of Markov chains removes most of the cancellation.
#include <R_ext/Arith.h>
#include <R_ext/Print.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "dravolin/expmv.h"
#include "expmv/accumulate.h"
#include "expmv/int_clamp.h"
#include "expmv/interrupt_poll.h"
#include "expmv/trace.h"

namespace {

void report_failure(int verbose) {
  if (verbose) {
    Rprintf("Cannot calculate matrix exponential (under-/overflow?).\n");
    Rprintf("Returned results may be gibberish.\n");
  }
}

int truncate_to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// b *= eta (skipped when eta = 1), then term := b when copy is set.
void rescale_and_copy(long len, double eta, double* b, double* term, bool copy) {
  if (eta != 1.0) {
    if (copy) {
      for (long i = 0; i < len; ++i) term[i] = b[i] = b[i] * eta;
    } else {
      for (long i = 0; i < len; ++i) b[i] *= eta;
    }
  } else if (copy && len > 0) {
    std::memcpy(term, b, sizeof(double) * len);
  }
}

// The cheapest Taylor degree m of the step table (rows degrees, cols
// columns) scaled by tau, with its cost m * ceil(steps) in *best; 0 when no
// pair is admissible. `cost` is the rows x cols scratch of the costs.
int cheapest_degree(const double* step_table, long rows, long cols, double tau,
                    bool used_norm_bound, double* cost, double* best) {
  // Cost of degree m with the steps of column c: m * ceil(steps); a pair with
  // no steps is not admissible. With the cheap bound every admissible column
  // of a row holds the same steps ||t A||_1 / theta_m, and column 1 is
  // admissible in every row, so that column alone gives each row's minimum
  // (the same numbers for a fraction of the work).
  const long priced = used_norm_bound && cols > 0 ? 1 : cols;
  for (long m = 1; m <= rows; ++m) {
    for (long c = 1; c <= priced; ++c) {
      double value = std::ceil(tau * step_table[(m - 1) + (c - 1) * rows]) * m;
      if (value == 0.0) value = R_PosInf;
      cost[(m - 1) * cols + (c - 1)] = value;
    }
  }
  // The cheapest degree; ties go to the smaller one, a NaN never wins.
  *best = R_PosInf;
  int m = 0;
  for (int mm = 1; mm <= rows; ++mm) {
    double row_min = R_PosInf;
    for (long c = 0; c < priced; ++c) {
      const double value = cost[(mm - 1) * cols + c];
      if (value < row_min) row_min = value;
    }
    if (*best > row_min) {
      *best = row_min;
      m = mm;
    }
  }
  return m;
}

}  // namespace

extern "C" void expmv(double t, int n, expmv_product_fn afun, expmv_norm_fn normfun,
                      expmv_trace_fn tracefun, double* b, int ncols, int m_max, int p_max,
                      double* step_table, int compute_table, char precision, double shift,
                      char spare_flag, int all_terms, int verbose, int* info, int lwrk, double* wrk,
                      int liwrk, int* iwrk) {
  (void)tracefun;
  const long long need_d = expmv_work_doubles(n, ncols, m_max, p_max);
  const long long need_i = expmv_work_ints(n);
  if (need_d > lwrk || need_i > liwrk) {
    expmv_detail::trace_workspace(verbose, need_d, lwrk, need_i, liwrk);
    *info = kExpmvShortWorkspace;
    return;
  }

  const double tol = precision == 'h' ? 0x1p-10 : precision == 's' ? 0x1p-24 : 0x1p-53;

  // Workspace: alpha | d | cost | term A | term B | rest.
  const long pm = p_max > 0 ? p_max : 0;
  const long cols = p_max > 1 ? p_max - 1 : 0;
  const long rows = m_max > 0 ? m_max : 0;
  const long len = (n > 0 && ncols > 0) ? static_cast<long>(n) * ncols : 0;
  double* alpha = wrk;
  double* d = alpha + pm;
  double* cost = d + pm;
  double* term_a = cost + rows * cols;
  double* term_b = term_a + len;
  double* rest = term_b + len;

  double tau;
  int used_norm_bound = 0;
  if (compute_table) {
    if (verbose > 2) Rprintf("Calculating required Taylor truncation...");
    int product_count = 0;
    const long long lrest =
        lwrk - (2LL * n * ncols + 2LL * p_max + static_cast<long long>(m_max) * (p_max - 1));
    select_taylor_degree(n, afun, t, b, ncols, normfun, m_max, p_max, precision, alpha, d,
                         step_table, &product_count, &used_norm_bound, truncate_to_int(shift),
                         spare_flag, 0, expmv_detail::clamp_to_int(lrest), rest, liwrk, iwrk);
    expmv_detail::trace_step_table(verbose, rows, cols, step_table);
    tau = 1.0;  // the table was built for t*A
  } else {
    tau = std::fabs(t);  // the caller's table describes A itself
  }

  // An interrupt during the norm estimates left the table unfinished.
  if (expmv_detail::interrupt_requested(0)) {
    *info = kExpmvInterrupted;
    return;
  }
  if (t == 0.0 || m_max <= 0) {
    report_failure(verbose);
    *info = kExpmvNoDegree;
    return;
  }

  double best = 0.0;
  const int m = cheapest_degree(step_table, rows, cols, tau, used_norm_bound != 0, cost, &best);
  if (m == 0) {
    report_failure(verbose);
    *info = kExpmvNoDegree;
    return;
  }
  double s = best / m;
  if (!(s > 1.0)) s = 1.0;
  const double eta = shift != 0.0 ? std::exp(t * shift / s) : 1.0;

  if (len > 0) std::memcpy(term_a, b, sizeof(double) * len);
  if (verbose > 2) Rprintf("m = %2d, s = %g\n", m, s);

  int k = 1;
  for (long long step = 1; static_cast<double>(step) <= s; ++step) {
    double c1 = inf_norm(n, ncols, term_a);
    expmv_detail::trace_step(verbose, step);
    for (k = 1; k <= m; ++k) {
      // A long series polls for a user interrupt; b then holds a partial sum.
      if (expmv_detail::interrupt_requested(len)) {
        *info = kExpmvInterrupted;
        return;
      }
      afun('n', n, ncols, t / (k * s), term_a, term_b);
      double c2, nf;
      expmv_detail::accumulate(n, ncols, term_b, b, &c2, &nf);
      // Two negligible terms in a row end the series.
      const bool last = !all_terms && tol * nf >= c1 + c2;
      expmv_detail::trace_term(verbose, k, nf, c1, c2, all_terms, last);
      if (last) break;
      if (!all_terms) c1 = c2;
      double* swap = term_a;
      term_a = term_b;
      term_b = swap;
    }
    // The next step starts from the result of this one.
    const bool more = static_cast<double>(step + 1) <= s;
    rescale_and_copy(len, eta, b, term_a, more);
  }
  iwrk[0] = m;
  iwrk[1] = k;
}
