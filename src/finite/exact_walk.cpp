// The exact tree walk. Between time points the vector is carried by
// uniformisation in pieces of Poisson mean at most kUniformMaxMean; every
// entry keeps its own binary exponent, so the walk needs no common log scale
// and no renormalisation.
//
// With the record's window flag the walk works on the states lo..hi. The
// lower end follows the events only: the states the result is read from lie
// below the bulk of the vector (near the root the likelihood of few infected
// can be thousands of orders of magnitude below the largest entry), and
// every state between carries weight towards them. The upper end is trimmed
// where the vector has fallen a number of bits below its largest entry, and
// the trim is certified afterwards. By linearity, dropping entries x_D at
// age t lowers result entry k by sum_D F(k, I) x_I, where F(k, .) is the
// forward quantity from state k at the root to age t; every entry of it is
// at most the product C_t of the infinity norms of the operators between t
// and the root (exp(s A): e^(s ki beta), the largest row sum of A being
// ki lambda - ki mu - I psi; a transmission 2 beta, a sampling psi). The walk
// sums C_t times the mass dropped over every trim; when that bound is not
// negligible against the result entries within kResultSpan of the largest,
// the walk is repeated, and then each trim drops only what the bound allows
// at its age: the product of the norms from the trim to the root is known
// from the first walk.
//
// At high prevalence that bound is loose by thousands of bits (it takes no
// credit for the hosts that go unsampled) and the walk within it keeps
// nearly every state. Before it, the walk runs on the windows of a pilot
// (finite/pilot.h) around the posterior of the number infected, and is
// taken when the forward quantity carried on the same windows puts a
// negligible posterior weight at every window's ends.
#include "finite/exact_walk.h"

#include <R_ext/Arith.h>
#include <R_ext/Print.h>

#include <cmath>
#include <new>
#include <vector>

#include "dravolin/tree.h"
#include "expmv/interrupt_poll.h"
#include "finite/band.h"
#include "finite/model.h"
#include "finite/pilot.h"
#include "finite/scaled_vector.h"
#include "finite/uniformization.h"
#include "finite/walk_record.h"
#include "finite/walk_limits.h"
#include "finite/workspace.h"

namespace {

using finite_detail::GeneratorBand;
using finite_detail::kExactPad;
using finite_detail::kMaxEventsPerHost;
using finite_detail::kResultSpan;
using finite_detail::kSmallestPiece;
using finite_detail::log_add;
using finite_detail::log_factor;
using finite_detail::record_start;
using finite_detail::RecordStart;
using finite_detail::restore_record;
using finite_detail::scaled_clear;
using finite_detail::ScaledVector;
using finite_detail::UniformStatus;
using finite_detail::UniformWork;

// The first trim depth: entries 1100 bits (about 760 log-units) below the
// largest are dropped at the upper end of the window. The certificate's
// bound is loose by some hundreds of bits on ordinary trees (it takes no
// credit for the hosts that go unsampled), and at this depth they pass at
// the first walk; at high prevalence the second walk trims within the
// bound's budget.
constexpr double kFirstTrimBits = 1100.0;

// The certificate: the loss bound must stay below kLossTolerance times every
// result entry within kResultSpan log-units of the largest one.
constexpr double kLossTolerance = 1e-15;

// After this many walks whose trims failed the certificate, the walk runs
// on the full range above the lower end; each budget that failed is cut by
// its shortfall and this many log-units more.
constexpr int kMaxWalks = 4;
constexpr double kBudgetMargin = 10.0;

// On a tree whose lineages reach kPilotFirstShare of a population of at
// least kPilotFirstPopulation the pilot (finite/pilot.h) runs before the
// first walk, and where the posterior lies deeper below the largest entry
// than kPilotFirstDepthBits the walk on its windows comes first. Elsewhere
// the first walk comes first (the pilot would cost more than it), and gives
// up as soon as its certificate cannot pass.
constexpr int kPilotFirstPopulation = 32768;
constexpr double kPilotFirstShare = 0.005;
constexpr double kPilotFirstDepthBits = 300.0;

struct ExactWalk {
  ExpoState& e;
  ScaledVector v;
  ScaledVector saved;
  UniformWork terms;
  int lo;
  int hi;
  long long products;
  double trim_bits;  // depth of the trim below the largest entry
  double log_norms;  // log of the norm product of the operators so far
  double log_loss;   // log of sum over trims of dropped mass / norms so far
  int trims;         // trims that dropped mass
  // With a budget (a repeated walk), a trim drops mass only as far as the
  // bound allows at its age: at most exp(log_budget) times the result's
  // scale after the operators still to come (log_total - log_norms).
  bool budgeted;
  double log_budget;
  double log_total;
  // The first walk gives up (gave_up) once its certificate cannot pass.
  bool may_give_up;
  bool gave_up;
  // With a plan each interval works on the plan's window, and the vector is
  // kept at the plan's checks.
  const finite_detail::WindowPlan* plan;
  finite_detail::KeptVectors* kept;
  int next_check;
};

// The logarithmic infinity norm of A: its largest row sum, ki lambda(I) -
// ki mu - I psi over the active rows I >= ki, largest at I = ki (lambda does
// not grow with I), and 0 for the zero rows below ki; so that
// ||exp(s A)||_inf <= exp(s rate).
double log_norm_rate(const ExpoState& e) {
  if (e.ki <= 0) return 0.0;
  const double top = e.ki * ((e.lambda(e.ki) - e.mu) - e.psi);
  return top > 0.0 ? top : 0.0;
}

// Moves the window to [lo, hi], clearing the entries that leave it.
void move_to(ExactWalk& w, int lo, int hi) {
  if (lo > hi) {
    scaled_clear(w.v, w.lo, w.hi);
  } else {
    scaled_clear(w.v, w.lo, lo - 1 < w.hi ? lo - 1 : w.hi);
    scaled_clear(w.v, hi + 1 > w.lo ? hi + 1 : w.lo, w.hi);
  }
  w.lo = lo;
  w.hi = hi;
}

// The exponent of the largest entry of the window (-Inf when all are zero).
double top_exponent(const ExactWalk& w) {
  return finite_detail::scaled_top_exponent(w.v, w.lo, w.hi);
}

bool live(const ExactWalk& w, int i, double level) {
  return finite_detail::scaled_live(w.v, i, level);
}

// The log of the largest entry of the window (-Inf when all are zero).
double largest_log(const ExactWalk& w) {
  double top = -HUGE_VAL;
  for (int i = w.lo; i <= w.hi; ++i) {
    const double x = finite_detail::scaled_log(w.v, i);
    if (x > top) top = x;
  }
  return top;
}

// The first walk's certificate fails whatever follows once
//   log_loss + log_norms > (largest entry now) - kResultSpan + log kLossTolerance:
// the result's largest entry is at most the largest entry now times the
// norms still to come, which the bound carries as well. The largest entry
// is below 2^(top exponent), read without a logarithm per entry.
bool certificate_lost(const ExactWalk& w) {
  return w.log_loss + w.log_norms >
         top_exponent(w) * M_LN2 - kResultSpan + std::log(kLossTolerance);
}

// The log of the mass that a trim at the current age may drop.
double allowed_drop(const ExactWalk& w) { return w.log_budget - (w.log_total - w.log_norms); }

// The highest state that a trim keeps: the vector falls below the relative
// level above it, or with a budget the mass above it fits the budget.
int highest_kept(const ExactWalk& w) {
  int b = w.hi;
  if (w.budgeted) {
    const double allowed = allowed_drop(w);
    double above = -HUGE_VAL;
    for (; b > w.lo; --b) {
      const double with = log_add(above, finite_detail::scaled_log(w.v, b));
      if (with > allowed) break;
      above = with;
    }
    return b;
  }
  const double level = top_exponent(w) - w.trim_bits;
  while (b > w.lo && !live(w, b, level)) --b;
  return b;
}

void trim(ExactWalk& w) {
  if (!w.e.window || w.lo > w.hi) return;
  const int b = highest_kept(w);
  const int hi = b + kExactPad < w.e.N ? b + kExactPad : w.e.N;
  if (hi >= w.hi) return;
  double dropped = -HUGE_VAL;
  for (int i = hi + 1; i <= w.hi; ++i)
    dropped = log_add(dropped, finite_detail::scaled_log(w.v, i));
  w.log_loss = log_add(w.log_loss, dropped - w.log_norms);
  ++w.trims;
  move_to(w, w.lo, hi);
  if (w.may_give_up && !w.budgeted && certificate_lost(w)) w.gave_up = true;
}

// After a piece: true when the top entry of the window rose above the trim
// level, so that the window was too narrow for the piece.
bool top_rose(const ExactWalk& w) {
  if (!w.e.window || w.hi >= w.e.N) return false;
  if (w.budgeted) return finite_detail::scaled_log(w.v, w.hi) > allowed_drop(w);
  return live(w, w.hi, top_exponent(w) - w.trim_bits);
}

void save(ExactWalk& w) { finite_detail::scaled_copy(w.saved, w.v, w.lo, w.hi); }

void restore(ExactWalk& w, int old_hi) {
  finite_detail::scaled_copy(w.v, w.saved, w.lo, old_hi);
  scaled_clear(w.v, old_hi + 1, w.hi);
}

GeneratorBand band_of(const ExpoState& e) {
  const int stride = e.Nmax + 1;
  return GeneratorBand{e.mat, e.mat + stride, e.mat + 2 * stride};
}

int propagate(ExactWalk& w, double dt) {
  ExpoState& e = w.e;
  e.shift = 0.0;
  double remaining = dt;
  bool first_piece = true;
  while (remaining > 0.0) {
    if (!w.plan) trim(w);
    if (w.gave_up) return kWalkOk;
    if (w.lo > w.hi) return kWalkFailed;
    const int first = w.lo > e.ki ? w.lo : (e.ki > 0 ? e.ki : 0);
    double piece = 0.0;
    // Events and pieces end with a rebalance and trims only clear entries;
    // states added by a regrown window are not balanced yet.
    bool balanced = true;
    for (;;) {
      finite_detail::fill_band_range(w.lo, w.hi);
      const GeneratorBand A = band_of(e);
      const double rate = finite_detail::uniform_rate(A, first, w.hi);
      if (!std::isfinite(rate)) return kWalkFailed;
      if (first_piece && !(remaining * rate <= kMaxEventsPerHost * (e.N + 1))) {
        if (e.verbose > 1)
          Rprintf("Interval too long for the rates: dt * rate = %g. Aborting.\n", remaining * rate);
        return kWalkTooLong;
      }
      first_piece = false;
      if (rate == 0.0) return kWalkOk;  // nothing moves on these states
      if (piece == 0.0) {
        piece = remaining;
        if (piece * rate > finite_detail::kUniformMaxMean)
          piece = finite_detail::kUniformMaxMean / rate;
      }
      const int old_hi = w.hi;
      save(w);
      const UniformStatus s = finite_detail::uniform_propagate(
          A, w.lo, w.hi, first, piece, rate, w.v, w.terms, &w.products, e.threads, balanced);
      if (s == UniformStatus::interrupted) return kWalkInterrupted;
      if (s == UniformStatus::no_converge) return kWalkFailed;
      if (s == UniformStatus::overflow) {
        restore(w, old_hi);
        piece *= 0.5;
        if (!(piece > dt * kSmallestPiece)) return kWalkFailed;
        continue;
      }
      if (!w.plan && top_rose(w)) {
        restore(w, old_hi);
        const int step = (w.hi - w.lo + 1) / 2 > kExactPad ? (w.hi - w.lo + 1) / 2 : kExactPad;
        const int hi = w.hi + step < e.N ? w.hi + step : e.N;
        scaled_clear(w.v, w.hi + 1, hi);
        w.hi = hi;
        balanced = false;
        piece = 0.0;  // the wider window's rate chooses the piece again
        continue;
      }
      break;
    }
    w.log_norms += piece * log_norm_rate(e);
    remaining = piece < remaining ? remaining - piece : 0.0;
  }
  return kWalkOk;
}

void rate_shift(ExactWalk& w) {
  ExpoState& e = w.e;
  ++e.irate;
  if (e.irate >= e.nrates) return;
  const int oldN = e.N;
  e.N = static_cast<int>(e.Nvec[e.irate]);
  e.beta = e.betavec[e.irate];
  e.mu = e.muvec[e.irate];
  e.psi = e.psivec[e.irate];
  if (e.N < oldN)
    scaled_clear(w.v, e.N + 1, oldN);
  else
    scaled_clear(w.v, oldN + 1, e.N);
  if (!e.window) {
    w.hi = e.N;
  } else if (w.hi > e.N) {
    w.hi = e.N;
  }
}

// The event of a time point, as the full-range operators define it (finite/
// events.cpp), on the window and with the exponents moved along.
void apply_event(ExactWalk& w, int code) {
  ExpoState& e = w.e;
  if (code == 1) w.log_norms += log_factor(2.0 * e.lambda(1));
  if (code == 0 || code == 2) w.log_norms += log_factor(e.psi);
  const ScaledVector v = w.v;
  const bool empty = w.lo > w.hi;
  switch (code) {
    case 0: {  // sampling: k infected before, k - 1 after
      const int first = (e.from_present && e.ki <= 0) ? 1 : 2;
      const int lo = w.lo + 1 > first ? w.lo + 1 : first;
      const int hi = w.hi + 1 < e.N ? w.hi + 1 : e.N;
      if (!empty) {
        for (int k = hi; k >= lo; --k) {
          v.q[k] = v.q[k - 1];
          v.G[k] = v.G[k - 1];
          finite_detail::scaled_multiply(v, k, e.psi);
        }
        move_to(w, lo, hi);
      }
      ++e.ki;
      break;
    }
    case 1: {  // transmission: out[j] = 2 lambda(j) in[j + 1]
      const int lo = w.lo - 1 > 1 ? w.lo - 1 : 1;
      const int hi = w.hi - 1 < e.N - 1 ? w.hi - 1 : e.N - 1;
      if (!empty) {
        for (int j = lo; j <= hi; ++j) {
          v.q[j] = v.q[j + 1];
          v.G[j] = v.G[j + 1];
          finite_detail::scaled_multiply(v, j, e.lambda(j) + e.lambda(j));
        }
        move_to(w, lo, hi);
      }
      --e.ki;
      break;
    }
    case 2:    // sampling without removal: psi on the states k >= ki
    case 4: {  // a lineage enters: the states below ki are cleared
      ++e.ki;
      if (empty) break;
      const int active = e.ki > 0 ? e.ki : 0;
      const int lo = w.lo > active ? w.lo : active;
      if (code == 2)
        for (int k = lo; k <= w.hi; ++k) finite_detail::scaled_multiply(v, k, e.psi);
      move_to(w, lo, w.hi);
      break;
    }
    case 3:
      rate_shift(w);
      break;
    default:
      break;
  }
  // Mass flows towards fewer infected down to the first active row, and
  // without the window every state up to N stays open to it.
  const int active = e.ki > 0 ? e.ki : 0;
  if (w.lo > active && w.lo <= w.hi) {
    scaled_clear(v, active, w.lo - 1);
    w.lo = active;
  }
  if (!e.window && w.hi < e.N) {
    scaled_clear(v, w.hi + 1, e.N);
    w.hi = e.N;
  }
  finite_detail::rebalance(v, w.lo, w.hi);
}

bool has_mass(const ExactWalk& w) {
  for (int i = w.lo; i <= w.hi; ++i)
    if (w.v.q[i] > 0.0) return true;
  return false;
}

}  // namespace

long long exact_walk_doubles(long long Nmax) {
  const long long len = Nmax + 1;
  return 5 * len + 2 * (len + 2);
}

namespace {

// The plan's window of interval i on the states the record allows; the
// entries that leave it are dropped.
void take_plan_window(ExactWalk& w, int i) {
  if (w.lo > w.hi) return;
  const ExpoState& e = w.e;
  const int active = e.ki > 0 ? e.ki : 0;
  int lo = w.plan->lo[i] > active ? w.plan->lo[i] : active;
  const int hi = w.plan->hi[i] < e.N ? w.plan->hi[i] : e.N;
  if (lo > hi) lo = hi;
  if (lo == w.lo && hi == w.hi) return;
  move_to(w, lo, hi);
  finite_detail::rebalance(w.v, w.lo, w.hi);
}

// At the plan's check i: log b over the window, for the check.
void keep_vector(ExactWalk& w, int i) {
  const std::vector<int>& checks = w.plan->checks;
  if (w.next_check >= static_cast<int>(checks.size()) || checks[w.next_check] != i) return;
  ++w.next_check;
  finite_detail::KeptVectors& k = *w.kept;
  k.lo.push_back(w.lo);
  k.hi.push_back(w.hi);
  k.start.push_back(static_cast<long long>(k.values.size()));
  for (int I = w.lo; I <= w.hi; ++I)
    k.values.push_back(static_cast<float>(finite_detail::scaled_log(w.v, I)));
}

// One walk at the trim depth of w, or on the plan's windows; p is read, not
// written.
int walk_once(ExactWalk& w, int n, const double* times, const int* ttypes, const double* p,
              double t0) {
  ExpoState& e = w.e;
  const long long len = e.Nmax + 1LL;
  w.lo = 0;
  w.hi = e.N;
  w.log_norms = 0.0;
  w.log_loss = -HUGE_VAL;
  w.trims = 0;
  w.gave_up = false;
  w.next_check = 0;
  for (long long i = 0; i < len; ++i) {
    const double x = i <= e.N ? p[i] : 0.0;
    if (!(x >= 0.0) || !std::isfinite(x)) {
      if (e.verbose > 1) Rprintf("Initial vector not finite or negative. Aborting.\n");
      return kWalkFailed;
    }
    w.v.q[i] = x;
    w.v.G[i] = 0.0;
  }
  finite_detail::rebalance(w.v, 0, e.N);
  if (!has_mass(w)) {
    if (e.verbose > 1) Rprintf("Initial vector norm is zero or not finite. Aborting.\n");
    return kWalkFailed;
  }
  double t_prev = t0;
  for (int i = 0; i < n; ++i) {
    if (expmv_detail::interrupt_requested(w.hi - w.lo + 2)) return kWalkInterrupted;
    const double dt = times[i] - t_prev;
    if (!(dt >= 0)) {
      if (e.verbose) Rprintf("Negative dt (%f) at time step %d! Aborting.\n", dt, i);
      return kWalkFailed;
    }
    if (w.plan) take_plan_window(w, i);
    if (dt > 0) {
      const int status = propagate(w, dt);
      if (status != kWalkOk) return status;
      if (w.gave_up) return kWalkOk;
    }
    if (w.plan) keep_vector(w, i);
    if (i < n - 1) apply_event(w, ttypes[i]);
    if (!has_mass(w)) {
      if (e.verbose > 1) Rprintf("Vector norm is zero. Aborting.\n");
      return kWalkFailed;
    }
    t_prev = times[i];
  }
  return kWalkOk;
}

// log of the loss that the certificate allows: kLossTolerance times the
// smallest result entry it covers.
double allowed_loss(const ExactWalk& w) {
  return largest_log(w) - kResultSpan + std::log(kLossTolerance);
}

// Bits by which the trim must deepen for the loss bound to pass the
// certificate; 0 when it passes.
double missing_bits(const ExactWalk& w) {
  if (w.log_loss == -HUGE_VAL) return 0.0;
  const double bound = w.log_loss + w.log_norms;
  const double allowed = allowed_loss(w);
  return bound <= allowed ? 0.0 : (bound - allowed) / M_LN2;
}

// The walk on the pilot's windows and its check. kWalkOk when the check
// passed (w then holds the result); kWalkFailed when no plan could be made,
// the windows lost the vector or the check failed; otherwise the status of
// an interrupted walk.
int walk_on_plan(ExactWalk& w, int n, const double* times, const int* ttypes, const double* p,
                 double t0, finite_detail::WindowPlan& plan, bool have_plan) {
  ExpoState& e = w.e;
  const RecordStart start = record_start(e);
  int status = kWalkOk;
  double margin = -HUGE_VAL;
  try {
    finite_detail::KeptVectors kept;
    if (!have_plan) status = finite_detail::plan_windows(n, times, ttypes, p, t0, &plan);
    if (status == kWalkOk) {
      w.plan = &plan;
      w.kept = &kept;
      status = walk_once(w, n, times, ttypes, p, t0);
      w.plan = nullptr;
      w.kept = nullptr;
    }
    if (status == kWalkOk) {
      std::vector<double> root(e.Nmax + 1);
      for (int I = 0; I <= e.Nmax; ++I)
        root[I] =
            I >= w.lo && I <= w.hi && I <= e.N ? finite_detail::scaled_log(w.v, I) : -HUGE_VAL;
      const RecordStart end = record_start(e);
      restore_record(e, start);
      status = finite_detail::check_windows(n, times, ttypes, t0, plan, kept, root.data(), &margin);
      restore_record(e, end);
    }
  } catch (const std::bad_alloc&) {
    status = kWalkNoMemory;
  }
  w.plan = nullptr;
  w.kept = nullptr;
  if (e.verbose > 1)
    Rprintf("Exact walk on the pilot's windows: %lld products in all, %s.\n", w.products,
            status != kWalkOk                        ? "not finished"
            : margin >= finite_detail::kPlanEdgeSpan ? "taken"
                                                     : "not taken (posterior at a window's end)");
  if (status == kWalkInterrupted) return status;
  return status == kWalkOk && margin >= finite_detail::kPlanEdgeSpan ? kWalkOk : kWalkFailed;
}

// The most lineages extant at any time point of the walk (read from the
// present, each event's step is the opposite of its step from the root).
int most_lineages(int ki, int n, const int* ttypes) {
  int most = ki;
  for (int i = 0; i + 1 < n; ++i) {
    ki -= tree_lineage_step(ttypes[i]);
    if (ki > most) most = ki;
  }
  return most;
}

}  // namespace

FiniteWorkspace exact_workspace(long long Nmax) {
  const long long len = Nmax + 1;
  FiniteWorkspace w;
  w.lwork = exact_walk_doubles(Nmax);
  w.liwork = 1;
  w.lmat = 3 * len;
  w.bytes = 8.0 * (w.lwork + w.lmat + len) + 4.0 * w.liwork;
  return w;
}

int exact_walk(int n, const double* times, const int* ttypes, double* p, double t0, long long lwork,
               double* work) {
  ExpoState& e = *expo;
  const long long len = e.Nmax + 1LL;
  if (lwork < exact_walk_doubles(e.Nmax)) return kWalkFailed;
  double* at = work;
  auto take = [&at](long long count) {
    double* block = at;
    at += count;
    return block;
  };
  ExactWalk w{e,
              {take(len), take(len)},
              {take(len), take(len)},
              {take(len), nullptr, nullptr},
              0,
              e.N,
              0,
              kFirstTrimBits,
              0.0,
              -HUGE_VAL,
              0,
              false,
              0.0,
              0.0,
              e.window != 0,
              false,
              nullptr,
              nullptr,
              0};
  w.terms.T = take(len + 2) + 1;
  w.terms.Tn = take(len + 2) + 1;

  const RecordStart start = record_start(e);
  const int window = e.window;
  int walks = 1;
  bool tried_plan = false;
  int planned = kWalkFailed;
  finite_detail::WindowPlan plan;
  bool have_plan = false;
  if (e.window && e.Nmax >= kPilotFirstPopulation &&
      most_lineages(e.ki, n, ttypes) >= kPilotFirstShare * e.Nmax) {
    const int piloted = finite_detail::plan_windows(n, times, ttypes, p, t0, &plan);
    if (piloted == kWalkInterrupted) return piloted;
    have_plan = piloted == kWalkOk;
    if (have_plan && plan.depth_bits > kPilotFirstDepthBits) {
      tried_plan = true;
      w.may_give_up = false;
      planned = walk_on_plan(w, n, times, ttypes, p, t0, plan, true);
      if (planned == kWalkInterrupted) return planned;
      if (planned != kWalkOk) restore_record(e, start);
    }
  }
  while (planned != kWalkOk) {
    const int status = walk_once(w, n, times, ttypes, p, t0);
    if (status != kWalkOk) {
      e.window = window;
      return status;
    }
    const double missing = e.window && !w.gave_up ? missing_bits(w) : 0.0;
    if (e.verbose > 1) {
      if (w.gave_up)
        Rprintf(
            "Exact walk %d: trim relative to the largest entry, given up after %lld products: "
            "the loss bound cannot pass.\n",
            walks, w.products);
      else
        Rprintf(
            "Exact walk %d: %s, %lld products, loss bound short by %g bits.\n", walks,
            w.budgeted ? "trims within the bound's budget" : "trim relative to the largest entry",
            w.products, missing);
    }
    if (!w.gave_up && missing == 0.0) break;
    // Walk again with a budget per trim: the norms still to come are known
    // from this walk (they do not depend on the trims), and its largest
    // result entry is at most the exact one, so that the budget is
    // conservative. Each trim may drop a share of the allowed loss; a
    // budget that still fails is cut by what was missing.
    if (!w.gave_up && !w.budgeted) {
      w.log_total = w.log_norms;
      w.log_budget = allowed_loss(w) - std::log(4.0 * (w.trims + 1));
    } else if (w.budgeted) {
      w.log_budget -= missing * M_LN2 + kBudgetMargin;
    }
    restore_record(e, start);
    const bool gave_up = w.gave_up;
    if (!tried_plan) {
      tried_plan = true;
      planned = walk_on_plan(w, n, times, ttypes, p, t0, plan, have_plan);
      if (planned == kWalkOk) break;
      if (planned == kWalkInterrupted) {
        e.window = window;
        return planned;
      }
      restore_record(e, start);
    }
    if (gave_up) {  // the first walk again, to its end, for the budget
      w.may_give_up = false;
      continue;
    }
    w.budgeted = true;
    if (++walks > kMaxWalks) e.window = 0;
  }
  e.window = window;
  for (int I = 0; I <= e.N; ++I)
    p[I] = (I >= w.lo && I <= w.hi) ? finite_detail::scaled_log(w.v, I) : R_NegInf;
  return kWalkOk;
}
