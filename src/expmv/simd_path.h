// The instruction sets a vectorised loop may use. SSE2 belongs to every
// x86-64 processor; AVX2 is used only after a run-time check, from functions
// compiled for it alone. Every path of a loop computes the same expression
// in the same order without fused multiply-adds, so all paths give the same
// bits and a result never depends on the processor.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define DV_X86_SIMD 1
#endif

namespace expmv_detail {

enum class SimdPath { scalar = 0, sse2 = 1, avx2 = 2 };

// True when this processor can run the path (and this build has it).
bool simd_path_available(SimdPath path);

// The widest path of a loop that this processor runs: path_of gives a
// loop's implementation for a path, or null where it is not available.
template <typename F>
F widest_path(F (*path_of)(SimdPath)) {
  F f = path_of(SimdPath::avx2);
  if (!f) f = path_of(SimdPath::sse2);
  return f ? f : path_of(SimdPath::scalar);
}

}  // namespace expmv_detail
