// DLAPST: the permutation that sorts a vector of keys, leaving the keys alone.
//
// INDX(1..N) is set so that D(INDX(1)), D(INDX(2)), ... is decreasing
// (ID = 'D') or increasing (ID = 'I'). The scheme is the quicksort of LAPACK's
// DLASRT applied to the index vector: an explicit stack of ranges, insertion
// sort for ranges of at most 20 + 1 entries, a median-of-three pivot and a
// partition with two indices moving inwards, the smaller part sorted first so
// that 32 stack entries always suffice.
#include "dravolin/expmv.h"
#include "expmv/lapack_glue.h"

namespace {

const int kSelect = 20;
const int kStackSize = 32;

}  // namespace

extern "C" void dlapst_(const char* id, const int* n, const double* d, int* indx, int* info,
                        size_t id_len) {
  (void)id_len;
  *info = 0;
  int dir = -1;  // 0: decreasing, 1: increasing
  if (F77_CALL(lsame)(id, "D" FCONE FCONE))
    dir = 0;
  else if (F77_CALL(lsame)(id, "I" FCONE FCONE))
    dir = 1;
  if (dir == -1) {
    *info = -1;
  } else if (*n < 0) {
    *info = -2;
  }
  if (*info != 0) {
    const int position = -*info;
    xerbla_("DLAPST", &position, 6);
    return;
  }
  const int nn = *n;
  if (nn <= 1) return;

  // 1-based views: key(i) is D(INDX(i)).
  int* ix = indx - 1;
  const double* dd = d - 1;
  for (int i = 1; i <= nn; ++i) ix[i] = i;

  int stack[2][kStackSize];
  int top = 0;
  stack[0][0] = 1;
  stack[1][0] = nn;
  while (top >= 0) {
    const int start = stack[0][top];
    const int end = stack[1][top];
    --top;
    if (end - start <= kSelect && end - start > 0) {
      // Insertion sort: each entry moves forward while it is strictly out of
      // order with the one before it.
      for (int i = start + 1; i <= end; ++i) {
        for (int j = i; j > start; --j) {
          const double a = dd[ix[j]], b = dd[ix[j - 1]];
          const bool move = dir == 0 ? a > b : a < b;
          if (!move) break;
          const int tmp = ix[j];
          ix[j] = ix[j - 1];
          ix[j - 1] = tmp;
        }
      }
    } else if (end - start > kSelect) {
      const double d1 = dd[ix[start]];
      const double d2 = dd[ix[end]];
      const double d3 = dd[ix[(start + end) / 2]];
      double pivot;
      if (d1 < d2) {
        if (d3 < d1)
          pivot = d1;
        else if (d3 < d2)
          pivot = d3;
        else
          pivot = d2;
      } else {
        if (d3 < d2)
          pivot = d2;
        else if (d3 < d1)
          pivot = d3;
        else
          pivot = d1;
      }
      int i = start - 1;
      int j = end + 1;
      for (;;) {
        if (dir == 0) {
          do --j;
          while (dd[ix[j]] < pivot);
          do ++i;
          while (dd[ix[i]] > pivot);
        } else {
          do --j;
          while (dd[ix[j]] > pivot);
          do ++i;
          while (dd[ix[i]] < pivot);
        }
        if (i >= j) break;
        const int tmp = ix[i];
        ix[i] = ix[j];
        ix[j] = tmp;
      }
      // Push the larger part first, so the smaller one is sorted next.
      if (j - start > end - j - 1) {
        ++top;
        stack[0][top] = start;
        stack[1][top] = j;
        ++top;
        stack[0][top] = j + 1;
        stack[1][top] = end;
      } else {
        ++top;
        stack[0][top] = j + 1;
        stack[1][top] = end;
        ++top;
        stack[0][top] = start;
        stack[1][top] = j;
      }
    }
  }
}
