// Scalar, SSE2 and AVX2 versions of the interior product rows. SSE2 is part
// of every x86-64 processor; AVX2 is compiled for its own functions only and
// used after a run-time check. Fused multiply-adds would change the rounding,
// so nothing here is contracted (AVX2 itself has no FMA).
#include "finite/band_kernel.h"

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

namespace finite_detail {

namespace {

void rows_scalar(int n, double alpha, const double* d, const double* u, const double* l,
                 const double* x, double* y) {
  for (int j = 0; j < n; ++j) {
    const double v = alpha * ((d[j] * x[j] + u[j] * x[j + 1]) + l[j] * x[j - 1]);
    y[j] = std::isnan(v) ? 0.0 : v;
  }
}

#ifdef DV_X86_SIMD

void rows_sse2(int n, double alpha, const double* d, const double* u, const double* l,
               const double* x, double* y) {
  const __m128d a = _mm_set1_pd(alpha);
  int j = 0;
  for (; j + 2 <= n; j += 2) {
    const __m128d self = _mm_mul_pd(_mm_loadu_pd(d + j), _mm_loadu_pd(x + j));
    const __m128d up = _mm_mul_pd(_mm_loadu_pd(u + j), _mm_loadu_pd(x + j + 1));
    const __m128d down = _mm_mul_pd(_mm_loadu_pd(l + j), _mm_loadu_pd(x + j - 1));
    const __m128d v = _mm_mul_pd(a, _mm_add_pd(_mm_add_pd(self, up), down));
    // NaN lanes become +0: clear every bit where v is unordered with itself.
    _mm_storeu_pd(y + j, _mm_andnot_pd(_mm_cmpunord_pd(v, v), v));
  }
  rows_scalar(n - j, alpha, d + j, u + j, l + j, x + j, y + j);
}

__attribute__((target("avx2"), optimize("fp-contract=off"))) void rows_avx2(
    int n, double alpha, const double* d, const double* u, const double* l, const double* x,
    double* y) {
  const __m256d a = _mm256_set1_pd(alpha);
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d self = _mm256_mul_pd(_mm256_loadu_pd(d + j), _mm256_loadu_pd(x + j));
    const __m256d up = _mm256_mul_pd(_mm256_loadu_pd(u + j), _mm256_loadu_pd(x + j + 1));
    const __m256d down = _mm256_mul_pd(_mm256_loadu_pd(l + j), _mm256_loadu_pd(x + j - 1));
    const __m256d v = _mm256_mul_pd(a, _mm256_add_pd(_mm256_add_pd(self, up), down));
    const __m256d nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
    _mm256_storeu_pd(y + j, _mm256_andnot_pd(nan, v));
  }
  rows_scalar(n - j, alpha, d + j, u + j, l + j, x + j, y + j);
}

#endif

}  // namespace

band_rows_fn band_rows_path(expmv_detail::SimdPath path) {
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

band_rows_fn band_rows_best(void) {
  static const band_rows_fn best = expmv_detail::widest_path(band_rows_path);
  return best;
}

}  // namespace finite_detail
