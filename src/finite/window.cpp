#include "finite/window.h"

namespace finite_detail {

namespace {

void clear(double* cur, int from, int to) {
  for (int I = from; I <= to; ++I) cur[I] = 0.0;
}

// Rows below ki are zero: entries there never change, so the window need
// not reach below the first active row (or below its own start if that is
// lower, for a caller's vector with mass there).
int lowest_start(const ExpoState& e, int lo) {
  const int active = e.ki > 0 ? e.ki : 0;
  return lo < active ? lo : active;
}

double largest(const double* cur, const StateWindow& w) {
  double top = 0.0;
  for (int I = w.lo; I <= w.hi; ++I)
    if (cur[I] > top) top = cur[I];
  return top;
}

// Moves the window to [lo, hi], zeroing the entries of the old one that
// fall outside; an empty range empties the window.
void move_to(double* cur, StateWindow& w, int lo, int hi) {
  if (lo > hi) {
    clear(cur, w.lo, w.hi);
  } else {
    clear(cur, w.lo, (lo - 1 < w.hi ? lo - 1 : w.hi));
    clear(cur, (hi + 1 > w.lo ? hi + 1 : w.lo), w.hi);
  }
  w.lo = lo;
  w.hi = hi;
}

}  // namespace

void window_trim(const ExpoState& e, double* cur, StateWindow& w) {
  if (w.lo > w.hi) return;
  const double top = largest(cur, w);
  if (!(top > 0.0)) return;  // no mass: the walk's norm test ends it
  const double level = kUnderflowLevel * top;
  int a = w.lo, b = w.hi;
  while (!(cur[a] > level)) ++a;
  while (!(cur[b] > level)) --b;
  clear(cur, w.lo, a - 1);
  clear(cur, b + 1, w.hi);
  const int floor = lowest_start(e, a);
  w.lo = a - kWindowPad > floor ? a - kWindowPad : floor;
  w.hi = b + kWindowPad < e.N ? b + kWindowPad : e.N;
}

bool window_ends_rose(const ExpoState& e, const double* cur, const StateWindow& w, bool* low,
                      bool* high) {
  *low = *high = false;
  if (w.lo > w.hi) return false;
  const double level = kUnderflowLevel * largest(cur, w);
  const int active = e.ki > 0 ? e.ki : 0;
  *low = w.lo > active && cur[w.lo] > level;
  *high = w.hi < e.N && cur[w.hi] > level;
  return *low || *high;
}

void window_grow(const ExpoState& e, StateWindow& w, bool low, bool high) {
  const int half = (w.hi - w.lo + 1) / 2;
  const int step = half > kWindowPad ? half : kWindowPad;
  if (low) {
    const int floor = lowest_start(e, w.lo);
    w.lo = w.lo - step > floor ? w.lo - step : floor;
  }
  if (high) w.hi = w.hi + step < e.N ? w.hi + step : e.N;
}

void window_event(ExpoState& e, double* cur, StateWindow& w, int code) {
  const bool empty = w.lo > w.hi;
  switch (code) {
    case 0: {  // sampling: k infected before, k - 1 after; out[0] = 0, and
               // out[1] = 0 unless no lineage is extant on a walk from the
               // present (as sampleEvent)
      const int first = (e.from_present && e.ki <= 0) ? 1 : 2;
      const int lo = w.lo + 1 > first ? w.lo + 1 : first;
      const int hi = w.hi + 1 < e.N ? w.hi + 1 : e.N;
      if (!empty) {
        for (int k = hi; k >= lo; --k) cur[k] = e.psi * cur[k - 1];
        move_to(cur, w, lo, hi);
      }
      ++e.ki;
      break;
    }
    case 1: {  // transmission: out[j] = 2 lambda(j) in[j+1], out[0] = out[N] = 0
      const int lo = w.lo - 1 > 1 ? w.lo - 1 : 1;
      const int hi = w.hi - 1 < e.N - 1 ? w.hi - 1 : e.N - 1;
      if (!empty) {
        for (int j = lo; j <= hi; ++j) cur[j] = (e.lambda(j) + e.lambda(j)) * cur[j + 1];
        move_to(cur, w, lo, hi);
      }
      --e.ki;
      break;
    }
    case 2:    // sampling without removal: psi on the states k >= ki
    case 4: {  // a lineage enters without a factor: states below ki cleared
      ++e.ki;
      if (empty) break;
      const int active = e.ki > 0 ? e.ki : 0;
      const int lo = w.lo > active ? w.lo : active;
      if (code == 2)
        for (int k = lo; k <= w.hi; ++k) cur[k] = e.psi * cur[k];
      move_to(cur, w, lo, w.hi);
      break;
    }
    default:
      break;
  }
}

}  // namespace finite_detail
