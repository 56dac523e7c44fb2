// One pass over b and the new term: b += term, and the infinity norms of the
// term and of the updated b. Row sums run over the columns in order, as in
// inf_norm, so the norms are bit-identical to separate passes: a maximum is
// the same in any order, and "a > m ? a : m" (MAXPD per lane) passes over
// NaNs like inf_norm.
#include "expmv/accumulate.h"

#include <cmath>

#ifdef DV_X86_SIMD
#include <immintrin.h>
#endif

// Every path must give the bits of the scalar one, also in builds whose
// flags allow fused multiply-adds: no contraction in this file.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace expmv_detail {

namespace {

// Rows from..n-1 of a single column, continuing the running maxima.
void tail(int from, int n, const double* term, double* b, double* tn, double* bn) {
  for (int i = from; i < n; ++i) {
    const double x = term[i];
    const double y = b[i] + x;
    b[i] = y;
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (ax > *tn) *tn = ax;
    if (ay > *bn) *bn = ay;
  }
}

void columns(int n, int ncols, const double* term, double* b, double* tn, double* bn) {
  for (int i = 0; i < n; ++i) {
    double rt = 0.0, rb = 0.0;
    for (int j = 0; j < ncols; ++j) {
      const long at = i + static_cast<long>(j) * n;
      const double x = term[at];
      const double y = b[at] + x;
      b[at] = y;
      rt += std::fabs(x);
      rb += std::fabs(y);
    }
    if (rt > *tn) *tn = rt;
    if (rb > *bn) *bn = rb;
  }
}

void accumulate_scalar(int n, int ncols, const double* term, double* b, double* term_norm,
                       double* b_norm) {
  double tn = 0.0, bn = 0.0;
  if (n > 0 && ncols == 1)
    tail(0, n, term, b, &tn, &bn);
  else if (n > 0 && ncols > 1)
    columns(n, ncols, term, b, &tn, &bn);
  *term_norm = tn;
  *b_norm = bn;
}

#ifdef DV_X86_SIMD

void reduce(const double* lanes_t, const double* lanes_b, int count, double* tn, double* bn) {
  for (int l = 0; l < count; ++l) {
    if (lanes_t[l] > *tn) *tn = lanes_t[l];
    if (lanes_b[l] > *bn) *bn = lanes_b[l];
  }
}

void accumulate_sse2(int n, int ncols, const double* term, double* b, double* term_norm,
                     double* b_norm) {
  if (ncols != 1 || n <= 0) {
    accumulate_scalar(n, ncols, term, b, term_norm, b_norm);
    return;
  }
  double tn = 0.0, bn = 0.0;
  int i = 0;
  // Two lanes twice over; MAXPD(a, m) is exactly a > m ? a : m per lane.
  const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d t0 = _mm_setzero_pd(), t1 = t0, b0 = t0, b1 = t0;
  for (; i + 4 <= n; i += 4) {
    const __m128d x0 = _mm_loadu_pd(term + i), x1 = _mm_loadu_pd(term + i + 2);
    const __m128d y0 = _mm_add_pd(_mm_loadu_pd(b + i), x0);
    const __m128d y1 = _mm_add_pd(_mm_loadu_pd(b + i + 2), x1);
    _mm_storeu_pd(b + i, y0);
    _mm_storeu_pd(b + i + 2, y1);
    t0 = _mm_max_pd(_mm_and_pd(x0, abs_mask), t0);
    t1 = _mm_max_pd(_mm_and_pd(x1, abs_mask), t1);
    b0 = _mm_max_pd(_mm_and_pd(y0, abs_mask), b0);
    b1 = _mm_max_pd(_mm_and_pd(y1, abs_mask), b1);
  }
  double lanes_t[4], lanes_b[4];
  _mm_storeu_pd(lanes_t, t0);
  _mm_storeu_pd(lanes_t + 2, t1);
  _mm_storeu_pd(lanes_b, b0);
  _mm_storeu_pd(lanes_b + 2, b1);
  reduce(lanes_t, lanes_b, 4, &tn, &bn);
  tail(i, n, term, b, &tn, &bn);
  *term_norm = tn;
  *b_norm = bn;
}

__attribute__((target("avx2"), optimize("fp-contract=off"))) void accumulate_avx2(
    int n, int ncols, const double* term, double* b, double* term_norm, double* b_norm) {
  if (ncols != 1 || n <= 0) {
    accumulate_scalar(n, ncols, term, b, term_norm, b_norm);
    return;
  }
  double tn = 0.0, bn = 0.0;
  int i = 0;
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  __m256d t0 = _mm256_setzero_pd(), t1 = t0, b0 = t0, b1 = t0;
  for (; i + 8 <= n; i += 8) {
    const __m256d x0 = _mm256_loadu_pd(term + i), x1 = _mm256_loadu_pd(term + i + 4);
    const __m256d y0 = _mm256_add_pd(_mm256_loadu_pd(b + i), x0);
    const __m256d y1 = _mm256_add_pd(_mm256_loadu_pd(b + i + 4), x1);
    _mm256_storeu_pd(b + i, y0);
    _mm256_storeu_pd(b + i + 4, y1);
    t0 = _mm256_max_pd(_mm256_and_pd(x0, abs_mask), t0);
    t1 = _mm256_max_pd(_mm256_and_pd(x1, abs_mask), t1);
    b0 = _mm256_max_pd(_mm256_and_pd(y0, abs_mask), b0);
    b1 = _mm256_max_pd(_mm256_and_pd(y1, abs_mask), b1);
  }
  double lanes_t[8], lanes_b[8];
  _mm256_storeu_pd(lanes_t, t0);
  _mm256_storeu_pd(lanes_t + 4, t1);
  _mm256_storeu_pd(lanes_b, b0);
  _mm256_storeu_pd(lanes_b + 4, b1);
  reduce(lanes_t, lanes_b, 8, &tn, &bn);
  tail(i, n, term, b, &tn, &bn);
  *term_norm = tn;
  *b_norm = bn;
}

#endif

}  // namespace

accumulate_fn accumulate_path(SimdPath path) {
  if (!simd_path_available(path)) return nullptr;
  switch (path) {
#ifdef DV_X86_SIMD
    case SimdPath::avx2:
      return accumulate_avx2;
    case SimdPath::sse2:
      return accumulate_sse2;
#endif
    default:
      return accumulate_scalar;
  }
}

void accumulate(int n, int ncols, const double* term, double* b, double* term_norm,
                double* b_norm) {
  static const accumulate_fn best = widest_path(accumulate_path);
  best(n, ncols, term, b, term_norm, b_norm);
}

}  // namespace expmv_detail
