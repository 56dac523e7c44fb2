// The fused update of the Taylor loop, exposed for tests.
#pragma once

namespace expmv_detail {

// b += term (n x ncols, column-major) in one pass, returning the infinity norms
// of term and of the updated b, bit-identical to inf_norm of each.
void accumulate(int n, int ncols, const double* term, double* b, double* term_norm,
                double* b_norm);

}  // namespace expmv_detail
