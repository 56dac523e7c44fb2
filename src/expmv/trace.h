// The verbose trace of expmv, kept out of the series so that it reads
// straight. Each helper prints only at the levels named, and nothing at 0.
#pragma once

namespace expmv_detail {

// Level >= 1: the workspace asked for against the one supplied.
void trace_workspace(int verbose, long long need_doubles, int doubles, long long need_ints,
                     int ints);

// Level >= 3: the step table once computed (its entries from level 5 on, and
// at level 4; level 3 says "done." only).
void trace_step_table(int verbose, long rows, long cols, const double* table);

// Level >= 4: the number of the step about to be summed.
void trace_step(int verbose, long long step);

// Level >= 4: term k of the series, its norm c2, the previous one c1 and
// that of the partial sum nf. Level 4 shows only the term that ends the
// series (last), level 5 and above every term; with all_terms (no early
// stop) only the latter.
void trace_term(int verbose, int k, double nf, double c1, double c2, bool all_terms, bool last);

}  // namespace expmv_detail
