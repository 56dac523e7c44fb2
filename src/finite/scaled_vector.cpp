#include "finite/scaled_vector.h"

#include <cmath>
#include <cstring>

namespace finite_detail {

void rebalance(ScaledVector v, int lo, int hi) {
  if (lo > hi) return;
  bool any = false;
  for (int i = lo; i <= hi; ++i) {
    if (v.q[i] > 0.0) {
      int e = 0;
      v.q[i] = split(v.q[i], &e);
      v.G[i] += e;
      any = true;
    } else {
      v.q[i] = 0.0;
    }
  }
  if (!any) return;
  // Zero entries: the exponent of the nearest non-zero entry below, or for
  // leading zeros of the first non-zero entry.
  int first = lo;
  while (!(v.q[first] > 0.0)) ++first;
  for (int i = lo; i < first; ++i) v.G[i] = v.G[first];
  for (int i = first + 1; i <= hi; ++i)
    if (!(v.q[i] > 0.0)) v.G[i] = v.G[i - 1];
  // Exponent steps: only ever raised, which moves value from an exponent
  // into a smaller mantissa (exact while the mantissa stays normal). One
  // sweep up and one down leave every step within the bound.
  const double step = kMaxExponentStep;
  for (int i = lo + 1; i <= hi; ++i) {
    if (v.G[i] < v.G[i - 1] - step) {
      const double raised = v.G[i - 1] - step;
      v.q[i] = std::ldexp(v.q[i], static_cast<int>(v.G[i] - raised));
      v.G[i] = raised;
    }
  }
  for (int i = hi - 1; i >= lo; --i) {
    if (v.G[i] < v.G[i + 1] - step) {
      const double raised = v.G[i + 1] - step;
      v.q[i] = std::ldexp(v.q[i], static_cast<int>(v.G[i] - raised));
      v.G[i] = raised;
    }
  }
}

void scaled_clear(ScaledVector v, int from, int to) {
  for (int i = from; i <= to; ++i) {
    v.q[i] = 0.0;
    v.G[i] = 0.0;
  }
}

void scaled_copy(ScaledVector to, ScaledVector from, int lo, int hi) {
  if (lo > hi) return;
  const std::size_t bytes = sizeof(double) * (hi - lo + 1);
  std::memcpy(to.q + lo, from.q + lo, bytes);
  std::memcpy(to.G + lo, from.G + lo, bytes);
}

double scaled_top_exponent(ScaledVector v, int lo, int hi) {
  double top = -HUGE_VAL;
  for (int i = lo; i <= hi; ++i)
    if (v.q[i] > 0.0 && v.G[i] > top) top = v.G[i];
  return top;
}

double scaled_log(ScaledVector v, int i) {
  if (!(v.q[i] > 0.0)) return -HUGE_VAL;
  return std::log(v.q[i]) + v.G[i] * M_LN2;
}

}  // namespace finite_detail
