// The window of the walk over the live states. Along the tree the vector
// over the number of infected is concentrated on a band of states a few
// hundred wide; the rest is exactly zero or far below the underflow level of
// the largest entry. The window walk keeps the vector exactly zero outside
// [lo, hi] and does every O(N) step (band fill, products, shift, norms,
// events, renormalisation) on the window only.
#pragma once

#include "dravolin/finite.h"

namespace finite_detail {

// Entries at or below this fraction of the largest entry are dropped. It is
// the underflow level and no higher: entries 1e-30 or 1e-70 below the
// largest can be weighted up by later intervals and change the likelihood.
constexpr double kUnderflowLevel = 1e-300;

// States added on each side of the live range, so that the mass spreading
// during an interval stays inside the window.
constexpr int kWindowPad = 32;

struct StateWindow {
  int lo;  // first state of the window; the window is empty when lo > hi
  int hi;  // last state
};

// Shrinks the window to the states above the underflow level (zeroing the
// entries dropped) and pads it, never below the first active row nor
// above N.
void window_trim(const ExpoState& e, double* cur, StateWindow& w);

// After a propagation step: true when an end entry of the window rose
// above the underflow level (the window was too narrow for the interval);
// low and high tell which ends.
bool window_ends_rose(const ExpoState& e, const double* cur, const StateWindow& w, bool* low,
                      bool* high);

// Widens the window at the ends that rose, by half its width or the pad.
void window_grow(const ExpoState& e, StateWindow& w, bool low, bool high);

// The event of code 0, 1, 2 or 4 on the window, in place, with the lineage
// count changed as the full-range events change it; the window follows the
// support of the result.
void window_event(ExpoState& e, double* cur, StateWindow& w, int code);

}  // namespace finite_detail
