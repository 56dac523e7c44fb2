// The pilot of the exact walk at high prevalence: where along the tree the
// posterior of the number infected lies, and the check that the walk's
// windows held it.
//
// There the walk's vector b (the probability of the tree below an age) is
// largest at few infected, the forward quantity f from the root at many, and
// the states that carry the likelihood, where f b is largest, lie thousands
// of orders of magnitude below the largest entry of either: a window trimmed
// by the size of b alone cuts them off. The pilot runs both walks on a
// coarse grid (finite/grid_chain.h) and gives each interval of the walk a
// window around the posterior f b. After the walk on these windows, the
// check carries the forward quantity itself, on the same windows, from the
// root to the present, and asks that the posterior weight f b at the ends
// of each window be negligible.
#pragma once

#include <vector>

#include "finite/grid_chain.h"

namespace finite_detail {

// The check takes a walk on the windows when the posterior at their ends
// lies this many log-units below its largest value (a weight of 1e-26 a
// state: the result entries are then exact far within the walk's loss
// tolerance).
constexpr double kPlanEdgeSpan = 60.0;

struct WindowPlan {
  // The window of each interval: the states lo[i]..hi[i] while the walk
  // carries its vector to time point i.
  std::vector<int> lo, hi;
  // The records of the intervals (lineages, rate period, grid offset).
  IntervalRecord record;
  // The time points at which the walk keeps its vector for the check, in
  // ascending order.
  std::vector<int> checks;
  // How far below the largest entry of b the upper ends of the pilot's
  // windows reach, in bits (the most over its checkpoints).
  double depth_bits = 0.0;
};

// The walk's vector at the plan's checks: log b on the window lo..hi of
// each, from start[c] in values.
struct KeptVectors {
  std::vector<int> lo, hi;
  std::vector<long long> start;
  std::vector<float> values;
};

// Builds the plan of the walk through the n time points (times, ttypes as
// for exact_walk) from the initial vector p (states 0..N) at t0, on the
// current record, whose fields it restores. Returns kWalkOk, kWalkFailed,
// kWalkInterrupted or kWalkNoMemory.
int plan_windows(int n, const double* times, const int* ttypes, const double* p, double t0,
                 WindowPlan* plan);

// The check of a walk on the plan's windows: the forward quantity carried
// on the windows from the root (each root entry within kResultSpan of the
// largest of root_log, the walk's result over 0..Nmax, given weight one) and
// *margin the smallest distance, in log-units, of the posterior at the
// windows' ends below its largest value at the kept checks. Returns as
// plan_windows.
int check_windows(int n, const double* times, const int* ttypes, double t0, const WindowPlan& plan,
                  const KeptVectors& kept, const double* root_log, double* margin);

}  // namespace finite_detail
