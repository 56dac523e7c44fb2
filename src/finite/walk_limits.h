// Limits shared by the walks of the finite-population model, and the log
// arithmetic of their loss bounds.
#pragma once

#include <cmath>

namespace finite_detail {

// An interval is refused beyond a million events per host (the products
// grow with the rates times the interval): its walk would not end in any
// useful time.
constexpr double kMaxEventsPerHost = 1e6;

// A piece whose terms leave the common scale is redone in halves, down to
// this fraction of its interval (2^40 pieces) before the walk gives up.
constexpr double kSmallestPiece = 0x1p-40;

// The result entries that the exact walk answers for: those within this
// many log-units (a factor 1e100) of the largest; those further below are
// -Inf or exact to the same absolute error.
constexpr double kResultSpan = 230.0;

// States added above the live range of a window, so that the mass spreading
// during a piece stays inside it.
constexpr int kExactPad = 32;

// log(e^a + e^b), -Inf meaning zero.
inline double log_add(double a, double b) {
  if (a == -HUGE_VAL) return b;
  if (b == -HUGE_VAL) return a;
  return a > b ? a + std::log1p(std::exp(b - a)) : b + std::log1p(std::exp(a - b));
}

// log of a factor of an operator norm, kept finite so that sums of them can
// be subtracted.
inline double log_factor(double f) { return std::log(f > 1e-300 ? f : 1e-300); }

}  // namespace finite_detail
