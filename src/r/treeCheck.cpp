// .Call entry point of the one-pass tree check, for the R functions: they
// run it on every call and spell out a fault with their own messages.
#include <Rinternals.h>

#include "dravolin/tree.h"
#include "r/entry_points.h"

// times: double, ttypes: integer, of one length; at_root: the lineages at
// the root (a number), or a negative one to leave the lineage checks out. Returns
// c(status, position, present, samples): status 0 when the tree passes,
// position 1-based, samples the number of sampling events (codes 0 and 2). Arrays of other types or
// lengths give status -1: the caller checks those in R.
extern "C" SEXP treeCheck(SEXP times, SEXP ttypes, SEXP at_root) {
  SEXP out = Rf_protect(Rf_allocVector(REALSXP, 4));
  double* o = REAL(out);
  o[0] = -1;
  o[1] = 0;
  o[2] = 0;
  o[3] = 0;
  const int root_type = TYPEOF(at_root);
  if (TYPEOF(times) == REALSXP && TYPEOF(ttypes) == INTSXP && XLENGTH(times) == XLENGTH(ttypes) &&
      XLENGTH(times) <= R_LEN_T_MAX && (root_type == REALSXP || root_type == INTSXP) &&
      XLENGTH(at_root) == 1) {
    const double root = Rf_asReal(at_root);
    int position = 0;
    long long present = 0, samples = 0;
    const long long lineages =
        (root >= 0 && root <= 2147483647.0) ? static_cast<long long>(root) : -1;
    o[0] = tree_check(LENGTH(times), REAL(times), INTEGER(ttypes), lineages, &position, &present,
                      &samples);
    o[1] = position + 1.0;
    o[2] = static_cast<double>(present);
    o[3] = static_cast<double>(samples);
  }
  Rf_unprotect(1);
  return out;
}
