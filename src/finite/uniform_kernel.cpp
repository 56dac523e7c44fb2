// Scalar, SSE2 and AVX2 versions of the fused uniformisation rows (see
// band_kernel.cpp for the rules: AVX2 only after a run-time check, and no
// contraction into fused multiply-adds, so every path gives the same bits).
#include "finite/uniform_kernel.h"

#include <cmath>

#ifdef DV_X86_SIMD
#include <immintrin.h>
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace finite_detail {

namespace {

// Computes one product row by row, adds its weighted values to the running sums and reports
// whether a term still matters, in scalar, two-lane and four-lane form. The vector versions take
// full groups of rows and hand the remainder to the scalar loop, which continues from the maximum
// they left in *top. Callers get a version through the path lookup or its cached best choice. y
// must not overlap x, since later rows still read earlier x entries.
bool rows_scalar(int n, double c, double tol, bool check, const double* d, const double* u,
                 const double* l, const double* x, double* y, double* S, double* top) {
  bool unsettled = false;
  double big = *top;
  for (int j = 0; j < n; ++j) {
    const double v = (d[j] * x[j] + u[j] * x[j + 1]) + l[j] * x[j - 1];
    const double yj = std::isnan(v) ? 0.0 : v;
    y[j] = yj;
    const double term = c * yj;
    const double s = S[j] + term;
    S[j] = s;
    // The test uses the sum that already includes the term: c = 0.5, y = 2 and S = 3 give 1 > tol
    // * 4. A zero term on a zero sum counts as settled, because the comparison is strict.
    if (check) unsettled = unsettled || term > tol * s;
    big = yj > big ? yj : big;
  }
  *top = big;
  return unsettled;
}

#ifdef DV_X86_SIMD

bool rows_sse2(int n, double c, double tol, bool check, const double* d, const double* u,
               const double* l, const double* x, double* y, double* S, double* top) {
  __m128d big = _mm_set1_pd(*top);
  const __m128d cc = _mm_set1_pd(c);
  const __m128d tt = _mm_set1_pd(tol);
  __m128d flag = _mm_setzero_pd();
  int j = 0;
  for (; j + 2 <= n; j += 2) {
    const __m128d self = _mm_mul_pd(_mm_loadu_pd(d + j), _mm_loadu_pd(x + j));
    const __m128d up = _mm_mul_pd(_mm_loadu_pd(u + j), _mm_loadu_pd(x + j + 1));
    const __m128d down = _mm_mul_pd(_mm_loadu_pd(l + j), _mm_loadu_pd(x + j - 1));
    const __m128d v0 = _mm_add_pd(_mm_add_pd(self, up), down);
    // The unordered compare sets all bits in lanes holding NaN, and and-not clears those lanes to
    // +0, as the scalar branch does.
    const __m128d v = _mm_andnot_pd(_mm_cmpunord_pd(v0, v0), v0);
    _mm_storeu_pd(y + j, v);
    // Operand order matters: on a tie, such as +0 against -0, the second operand is returned, so
    // big is kept as in the scalar loop.
    big = _mm_max_pd(v, big);
    const __m128d term = _mm_mul_pd(cc, v);
    const __m128d s = _mm_add_pd(_mm_loadu_pd(S + j), term);
    _mm_storeu_pd(S + j, s);
    if (check) flag = _mm_or_pd(flag, _mm_cmpgt_pd(term, _mm_mul_pd(tt, s)));
  }
  double lanes[2];
  _mm_storeu_pd(lanes, big);
  *top = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
  // Run before the return expression, so a flag already raised cannot skip the last row's writes.
  const bool rest =
      rows_scalar(n - j, c, tol, check, d + j, u + j, l + j, x + j, y + j, S + j, top);
  return rest || _mm_movemask_pd(flag) != 0;
}

// The target attribute confines AVX2 instructions to this function, so the other paths still run
// on processors without them.
__attribute__((target("avx2"), optimize("fp-contract=off"))) bool rows_avx2(
    int n, double c, double tol, bool check, const double* d, const double* u, const double* l,
    const double* x, double* y, double* S, double* top) {
  __m256d big = _mm256_set1_pd(*top);
  const __m256d cc = _mm256_set1_pd(c);
  const __m256d tt = _mm256_set1_pd(tol);
  __m256d flag = _mm256_setzero_pd();
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d self = _mm256_mul_pd(_mm256_loadu_pd(d + j), _mm256_loadu_pd(x + j));
    const __m256d up = _mm256_mul_pd(_mm256_loadu_pd(u + j), _mm256_loadu_pd(x + j + 1));
    const __m256d down = _mm256_mul_pd(_mm256_loadu_pd(l + j), _mm256_loadu_pd(x + j - 1));
    const __m256d v0 = _mm256_add_pd(_mm256_add_pd(self, up), down);
    const __m256d v = _mm256_andnot_pd(_mm256_cmp_pd(v0, v0, _CMP_UNORD_Q), v0);
    _mm256_storeu_pd(y + j, v);
    big = _mm256_max_pd(v, big);
    const __m256d term = _mm256_mul_pd(cc, v);
    const __m256d s = _mm256_add_pd(_mm256_loadu_pd(S + j), term);
    _mm256_storeu_pd(S + j, s);
    if (check) flag = _mm256_or_pd(flag, _mm256_cmp_pd(term, _mm256_mul_pd(tt, s), _CMP_GT_OQ));
  }
  double lanes[4];
  _mm256_storeu_pd(lanes, big);
  double m = lanes[0];
  for (int k = 1; k < 4; ++k) m = lanes[k] > m ? lanes[k] : m;
  *top = m;
  // With n = 7 the vector loop does rows 0 to 3 and this call rows 4 to 6; its x[-1] is then x[3].
  const bool rest =
      rows_scalar(n - j, c, tol, check, d + j, u + j, l + j, x + j, y + j, S + j, top);
  return rest || _mm256_movemask_pd(flag) != 0;
}

#endif

}  // namespace

uniform_rows_fn uniform_rows_path(expmv_detail::SimdPath path) {
  using expmv_detail::SimdPath;
  if (!expmv_detail::simd_path_available(path)) return nullptr;
  switch (path) {
#ifdef DV_X86_SIMD
    case SimdPath::avx2:
      return rows_avx2;
    case SimdPath::sse2:
      return rows_sse2;
#endif
    default:
      return rows_scalar;
  }
}

uniform_rows_fn uniform_rows_best(void) {
  // Initialised on the first call only, so the processor check is not repeated for each
  // propagation.
  static const uniform_rows_fn best = expmv_detail::widest_path(uniform_rows_path);
  return best;
}

}  // namespace finite_detail
