/*
 * Prints progress to the R console, with each helper testing the verbosity level itself so that
 * callers need no guard. At level 4, with early stopping, the step number and its closing term
 * share one output line, so the line breaks depend on the level.
 */
#include "expmv/trace.h"

#include <R_ext/Print.h>

#include "expmv/int_clamp.h"

namespace expmv_detail {

namespace {

void print_term(int k, double nf, double c1, double c2) {
  Rprintf("k=%3d: %9.2e %9.2e %9.2e", k, nf, c1, c2);
}

}  // namespace

void trace_workspace(int verbose, long long need_doubles, int doubles, long long need_ints,
                     int ints) {
  if (!verbose) return;
  Rprintf("Not enough workspace supplied!\n");
  Rprintf("  Required 'double': %d\n", clamp_to_int(need_doubles));
  Rprintf("  Supplied         : %d\n", doubles);
  Rprintf("  Required 'int'   : %d\n", clamp_to_int(need_ints));
  Rprintf("  Supplied         : %d\n", ints);
}

void trace_step_table(int verbose, long rows, long cols, const double* table) {
  if (verbose <= 2) return;
  if (verbose != 3) {
    for (long m = 0; m < rows; ++m) {
      // The table is column-major: with 55 rows, row 2 of column 1 is table[57].
      for (long c = 0; c < cols; ++c) Rprintf("%16.8e ", table[m + c * rows]);
      Rprintf("\n");
    }
  }
  Rprintf("done.\n");
}

void trace_step(int verbose, long long step) {
  if (verbose <= 3) return;
  Rprintf("s = %d, ", clamp_to_int(step));
  if (verbose != 4) Rprintf("\n");
}

void trace_term(int verbose, int k, double nf, double c1, double c2, bool all_terms, bool last) {
  if (verbose < 4) return;
  if (all_terms) {
    if (verbose > 4) print_term(k, nf, c1, c2);
    return;
  }
  if (verbose > 4) {
    print_term(k, nf, c1, c2);
    // Last two term norms relative to the partial sum: 3e-9 and 1e-9 against 2 print 2.00e-09.
    Rprintf(" %9.2e, \n", (c1 + c2) / nf);
  }
  if (!last) return;
  // Higher levels have printed this term above; only level 4 still needs it before the degree.
  if (verbose == 4) {
    print_term(k, nf, c1, c2);
    Rprintf(" %9.2e, ", (c1 + c2) / nf);
  }
  Rprintf("m_actual = %2d\n", k);
}

}  // namespace expmv_detail
