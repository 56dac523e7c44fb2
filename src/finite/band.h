// The generator restricted to a range of states lo..hi (the whole state space
// 0..N, or the integrator's window over the live states): entries outside
// the range count as zero, so row lo has no x[lo-1] term and row hi no
// x[hi+1] term.
#pragma once

namespace finite_detail {

// Exact 1-norm (largest absolute column sum) of the generator, or of the
// shifted generator A - s Id, on rows and columns lo..hi of the record's
// current state space.
double one_norm_range(int lo, int hi, bool shifted);

// The same for the shifted generator, read from the band storage (filled
// for lo..hi with the current shift): no rate function is evaluated.
double one_norm_band(int lo, int hi);

// Band storage of the shifted generator for rows lo..hi (initMat on a range).
void fill_band_range(int lo, int hi);

// Both at once for the window (lo <= hi): sets the record's shift to the
// mean diagonal entry trace / (hi - lo + 1), fills the band for lo..hi with
// it, and returns the trace; the same numbers as trace_range followed by
// fill_band_range, with one evaluation of the contact rate per state.
double fill_band_and_trace(int lo, int hi);

// Trace of the unshifted generator over the rows max(lo, ki)..hi.
double trace_range(int lo, int hi);

// y[j] = alpha (A - s Id) x for the rows lo + j, j = 0..rows-1, from the
// band; x[j] is the entry of state lo + j. NaN rows are read as 0.
void band_product(int lo, int rows, double alpha, const double* x, double* y);

}  // namespace finite_detail
