// The fused update of the Taylor loop, exposed for tests.
#pragma once

#include "expmv/simd_path.h"

namespace expmv_detail {

typedef void (*accumulate_fn)(int n, int ncols, const double* term, double* b, double* term_norm,
                              double* b_norm);

// b += term (n x ncols, column-major) in one pass, returning the infinity norms
// of term and of the updated b, bit-identical to inf_norm of each. Runs the
// widest path the processor supports.
void accumulate(int n, int ncols, const double* term, double* b, double* term_norm, double* b_norm);

// One path of it, or null when the processor or build lacks the path.
accumulate_fn accumulate_path(SimdPath path);

}  // namespace expmv_detail
