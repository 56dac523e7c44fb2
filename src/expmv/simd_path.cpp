/*
 * Combines the compile-time DV_X86_SIMD switch with a run-time processor query; a build without
 * that macro accepts only the scalar path.
 */
#include "expmv/simd_path.h"

namespace expmv_detail {

bool simd_path_available(SimdPath path) {
  switch (path) {
    case SimdPath::scalar:
      return true;
#ifdef DV_X86_SIMD
    case SimdPath::sse2:
      return true;
    case SimdPath::avx2: {
      // The static initialiser queries the processor on the first call only; later calls reuse the
      // answer.
      static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
      }();
      return avx2;
    }
#endif
    default:
      return false;
  }
}

}  // namespace expmv_detail
