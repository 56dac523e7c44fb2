// The pilot's two walks on the coarse grid: from the present with the
// likelihood's operators, keeping log b at the checkpoints, then from the
// root with their transposes, where f b at each checkpoint gives its window;
// and the check, the walk from the root on the windows with block 1.
#include "finite/pilot.h"

#include <R_ext/Print.h>

#include <cmath>
#include <new>

#include "finite/model.h"
#include "finite/walk_record.h"
#include "finite/walk_limits.h"

namespace finite_detail {

namespace {

// Grid points of the pilot at most: the block is the smallest that keeps the
// population within them (within the limits below).
constexpr int kPilotStates = 2048;

// Both pilot walks cut their upper end this many bits below the largest
// entry: far below where the posterior lies (it sat at most 2710 bits below
// the largest b, 1780 below the largest f, on trees of 2000 samples from
// 20000 hosts), above where a steep vector would leave the common scale of
// the products.
constexpr double kPilotTrimBits = 8000.0;
// Blocks of at least kMinBlock states (a finer pilot costs more than the
// walk it plans) and at most kMaxBlock: at high prevalence the vector falls
// by up to some log-units per state, and a block must not span more than
// the range that its tilted rates and the exponent steps of a rebalanced
// vector hold.
constexpr int kMinBlock = 16;
constexpr int kMaxBlock = 128;

// A checkpoint's window holds the grid points whose posterior lies within
// this many log-units of its largest; the pilot's posterior is wider than
// the fine one, whose weight at the window's ends is then far smaller.
constexpr double kPilotSpan = 80.0;
// The spread of the pilot's chain, a block times the fine one, moves its
// posterior by some blocks where the tree pins it less than the dynamics:
// each window reaches this many blocks beyond the pilot's.
constexpr int kWindowBlocks = 4;

// Floats of the pilot's log b kept at its checkpoints, and of the walk's
// vectors kept for the check: the checkpoints are spaced so that they fit.
constexpr long long kPilotCells = 1LL << 23;
constexpr long long kKeptCells = 1LL << 22;

// The check weighs the posterior over the outer kEdgeStates states of each
// end of a window where states were dropped.
constexpr int kEdgeStates = 32;

bool is_checkpoint(int i, int n, int stride) { return i % stride == 0 || i == n - 1; }

int stride_for(long long cells, long long limit) {
  const long long s = (cells + limit - 1) / limit;
  return s > 1 ? static_cast<int>(s) : 1;
}

double log_at(const GridChain& c, int j) { return scaled_log(c.v, j); }

// The pilot's walk from the present, recording each interval and keeping
// log b on the grid at the checkpoints (slot by slot).
int pilot_from_present(GridChain& c, int n, const double* times, const int* ttypes, const double* p,
                       double t0, int stride, double trim_bits, IntervalRecord* rec,
                       std::vector<float>* log_b) {
  ExpoState& e = c.e;
  c.jlo = 0;
  c.jhi = c.grid - 1;
  for (int j = 0; j < c.grid; ++j) {
    const int I = grid_state(c, j);
    c.v.q[j] = I <= e.N ? p[I] : 0.0;
    c.v.G[j] = 0.0;
  }
  grid_set_active(c);
  rebalance(c.v, c.jlo, c.jhi);
  double t_prev = t0;
  int slot = 0;
  for (int i = 0; i < n; ++i) {
    rec->ki[i] = e.ki;
    rec->period[i] = e.irate;
    rec->offset[i] = c.offset;
    const double dt = times[i] - t_prev;
    if (dt > 0.0) {
      const int status = grid_propagate(c, dt, false, trim_bits);
      if (status != kWalkOk) return status;
    }
    if (is_checkpoint(i, n, stride)) {
      float* out = log_b->data() + static_cast<long long>(slot++) * c.grid;
      for (int j = 0; j < c.grid; ++j)
        out[j] = j >= c.jlo && j <= c.jhi ? static_cast<float>(log_at(c, j)) : -HUGE_VALF;
    }
    if (i < n - 1) grid_event_from_present(c, ttypes[i]);
    t_prev = times[i];
  }
  return kWalkOk;
}

// The window of a checkpoint: the states of the grid points whose posterior
// lies within kPilotSpan of its largest, widened by kWindowBlocks blocks on
// each side.
void checkpoint_window(const GridChain& c, const float* log_b, int* lo, int* hi, double* depth) {
  double top = -HUGE_VAL, top_b = -HUGE_VAL;
  for (int j = c.jlo; j <= c.jhi; ++j) top_b = log_b[j] > top_b ? log_b[j] : top_b;
  for (int j = c.jlo; j <= c.jhi; ++j) {
    const double x = log_at(c, j) + log_b[j];
    if (x > top) top = x;
  }
  int first = c.jhi + 1, last = c.jlo - 1;
  for (int j = c.jlo; j <= c.jhi; ++j)
    if (log_at(c, j) + log_b[j] >= top - kPilotSpan) {
      if (j < first) first = j;
      last = j;
    }
  if (first > last) {  // no posterior on the grid: every active state
    first = c.jlo;
    last = c.jhi;
  }
  const double below = (top_b - log_b[last]) / M_LN2;
  if (below > *depth) *depth = below;
  *lo = grid_state(c, first) - kWindowBlocks * c.block;
  *hi = grid_state(c, last) + kWindowBlocks * c.block;
}

// The walk from the root, of the pilot or of the check: f starts at one
// over the root vector on the root entries near its largest, and at every
// time point (from the root down) at_point(i) sees the chain with the
// state of that time point, before the interval that ends there is walked
// back. window(i) sets the states kept for interval i.
template <class AtPoint, class Window>
int walk_from_root(GridChain& c, int n, const double* times, const int* ttypes, double t0,
                   const IntervalRecord& rec, const double* root_log, double trim_bits,
                   AtPoint at_point, Window window) {
  window(n - 1);
  grid_take_record(c, rec, n - 1);
  double top = -HUGE_VAL;
  for (int j = c.jlo; j <= c.jhi; ++j) top = root_log[j] > top ? root_log[j] : top;
  for (int j = 0; j < c.grid; ++j) {
    const bool kept = j >= c.jlo && j <= c.jhi && root_log[j] >= top - kResultSpan;
    scaled_set_log(c.v, j, kept ? -(root_log[j] - top) : -HUGE_VAL);
  }
  rebalance(c.v, c.jlo, c.jhi);
  for (int i = n - 1; i >= 0; --i) {
    at_point(i);
    const double dt = times[i] - (i > 0 ? times[i - 1] : t0);
    if (dt > 0.0) {
      const int status = grid_propagate(c, dt, true, trim_bits);
      if (status != kWalkOk) return status;
    }
    if (i > 0) {
      grid_event_from_root(c, ttypes[i - 1]);
      window(i - 1);
      grid_take_record(c, rec, i - 1);
      rebalance(c.v, c.jlo, c.jhi);
    }
  }
  return kWalkOk;
}

// Each interval's window: the union of those of the checkpoints around it,
// widened by a state per event between them (each moves the vector by at
// most one state) and the pad.
void interval_windows(int n, int stride, const std::vector<int>& at, const std::vector<int>& ck_lo,
                      const std::vector<int>& ck_hi, WindowPlan* plan) {
  const int last = static_cast<int>(ck_lo.size()) - 1;
  for (int i = 0; i < n; ++i) {
    const int before = (i > 0 ? i - 1 : 0) / stride;
    int after = (i + stride - 1) / stride;
    if (after > last) after = last;
    const int events = at[after] - at[before];
    const int lo = ck_lo[before] < ck_lo[after] ? ck_lo[before] : ck_lo[after];
    const int hi = ck_hi[before] > ck_hi[after] ? ck_hi[before] : ck_hi[after];
    plan->lo[i] = lo - events - kExactPad;
    plan->hi[i] = hi + events + kExactPad;
  }
}

// The time points at which the walk keeps its vector for the check: evenly
// spaced, their windows within kKeptCells states in all.
void choose_checks(int n, WindowPlan* plan) {
  long long cells = 0;
  for (int i = 0; i < n; ++i) cells += plan->hi[i] - plan->lo[i] + 1;
  const int stride = stride_for(cells, kKeptCells);
  plan->checks.clear();
  for (int i = 0; i < n - 1; i += stride) plan->checks.push_back(i);
}

int build_plan(ExpoState& e, int n, const double* times, const int* ttypes, const double* p,
               double t0, WindowPlan* plan) {
  int block = (e.Nmax + kPilotStates) / kPilotStates;
  if (block < kMinBlock) block = kMinBlock;
  if (block > kMaxBlock) block = kMaxBlock;
  // Offsets move by one state per event: the grid reaches Nmax from the
  // lowest one.
  const long long grid_ll = (e.Nmax + n) / block + 2;
  if (grid_ll > (1LL << 30)) return kWalkFailed;
  const int grid = static_cast<int>(grid_ll);
  const int stride = stride_for(static_cast<long long>(n) * grid, kPilotCells);
  std::vector<int> at;
  for (int i = 0; i < n; ++i)
    if (is_checkpoint(i, n, stride)) at.push_back(i);
  const int slots = static_cast<int>(at.size());

  std::vector<double> work(grid_chain_doubles(grid));
  GridChain c = grid_chain(e, block, grid, work.data());
  plan->record = IntervalRecord{std::vector<int>(n), std::vector<int>(n), std::vector<int>(n)};
  std::vector<float> log_b(static_cast<size_t>(slots) * grid);
  int status =
      pilot_from_present(c, n, times, ttypes, p, t0, stride, kPilotTrimBits, &plan->record, &log_b);
  if (status != kWalkOk) return status;

  std::vector<int> ck_lo(slots), ck_hi(slots);
  std::vector<double> root_log(grid);
  const float* root = log_b.data() + static_cast<long long>(slots - 1) * grid;
  for (int j = 0; j < grid; ++j) root_log[j] = root[j];
  int slot = slots - 1;
  plan->depth_bits = 0.0;
  auto at_point = [&](int i) {
    if (slot < 0 || at[slot] != i) return;
    checkpoint_window(c, log_b.data() + static_cast<long long>(slot) * grid, &ck_lo[slot],
                      &ck_hi[slot], &plan->depth_bits);
    --slot;
  };
  auto every_state = [](int) {};
  status = walk_from_root(c, n, times, ttypes, t0, plan->record, root_log.data(), kPilotTrimBits,
                          at_point, every_state);
  if (status != kWalkOk) return status;
  plan->lo.assign(n, 0);
  plan->hi.assign(n, 0);
  interval_windows(n, stride, at, ck_lo, ck_hi, plan);
  choose_checks(n, plan);
  if (e.verbose > 1)
    Rprintf(
        "Pilot: %d grid points of %d states, %d checkpoints, %lld products; the posterior "
        "reaches %g bits below the largest entry.\n",
        grid, block, slots, c.products, plan->depth_bits);
  return kWalkOk;
}

// The posterior at check c against the kept vector: the distance of its
// values at the window's outer states (where states were dropped) below
// its largest.
double edge_margin(const GridChain& c, const KeptVectors& kept, int k) {
  const ExpoState& e = c.e;
  const int lo = kept.lo[k], hi = kept.hi[k];
  const float* b = kept.values.data() + kept.start[k];
  auto posterior = [&](int I) {
    const int j = I - c.offset;
    if (j < c.jlo || j > c.jhi) return -HUGE_VAL;
    return log_at(c, j) + b[I - lo];
  };
  double top = -HUGE_VAL;
  for (int I = lo; I <= hi; ++I) {
    const double x = posterior(I);
    if (x > top) top = x;
  }
  if (!(top > -HUGE_VAL)) return HUGE_VAL;
  double edge = -HUGE_VAL;
  const int active = e.ki > 0 ? e.ki : 0;
  if (lo > active)
    for (int I = lo; I < lo + kEdgeStates && I <= hi; ++I) {
      const double x = posterior(I);
      if (x > edge) edge = x;
    }
  if (hi < e.N)
    for (int I = hi; I > hi - kEdgeStates && I >= lo; --I) {
      const double x = posterior(I);
      if (x > edge) edge = x;
    }
  return top - edge;
}

int run_check(ExpoState& e, int n, const double* times, const int* ttypes, double t0,
              const WindowPlan& plan, const KeptVectors& kept, const double* root_log,
              double* margin) {
  const long long grid_ll = static_cast<long long>(e.Nmax) + n + 2;
  if (grid_ll > (1LL << 30)) return kWalkFailed;
  const int grid = static_cast<int>(grid_ll);
  std::vector<double> work(grid_chain_doubles(grid));
  GridChain c = grid_chain(e, 1, grid, work.data());
  c.windowed = true;
  // The root vector on the grid of the root interval.
  const int root_offset = plan.record.offset[n - 1];
  std::vector<double> root(grid, -HUGE_VAL);
  for (int j = 0; j < grid; ++j) {
    const int I = root_offset + j;
    if (I >= 0 && I <= e.Nmax) root[j] = root_log[I];
  }
  int k = static_cast<int>(plan.checks.size()) - 1;
  *margin = HUGE_VAL;
  auto at_point = [&](int i) {
    if (k < 0 || plan.checks[k] != i) return;
    const double m = edge_margin(c, kept, k);
    if (m < *margin) *margin = m;
    --k;
  };
  auto window = [&](int i) {
    c.keep_lo = plan.lo[i];
    c.keep_hi = plan.hi[i];
  };
  const int status =
      walk_from_root(c, n, times, ttypes, t0, plan.record, root.data(), HUGE_VAL, at_point, window);
  if (e.verbose > 1)
    Rprintf(
        "Check of the windows: %lld products, posterior at their ends %g log-units below "
        "its largest.\n",
        c.products, *margin);
  return status;
}

// run(e) on the current record, whose fields are restored afterwards; a
// failed allocation is kWalkNoMemory.
template <class Run>
int on_record(Run run) {
  ExpoState& e = *expo;
  const RecordStart start = record_start(e);
  int status;
  try {
    status = run(e);
  } catch (const std::bad_alloc&) {
    status = kWalkNoMemory;
  }
  restore_record(e, start);
  return status;
}

}  // namespace

int plan_windows(int n, const double* times, const int* ttypes, const double* p, double t0,
                 WindowPlan* plan) {
  return on_record([&](ExpoState& e) { return build_plan(e, n, times, ttypes, p, t0, plan); });
}

int check_windows(int n, const double* times, const int* ttypes, double t0, const WindowPlan& plan,
                  const KeptVectors& kept, const double* root_log, double* margin) {
  return on_record([&](ExpoState& e) {
    return run_check(e, n, times, ttypes, t0, plan, kept, root_log, margin);
  });
}

}  // namespace finite_detail
