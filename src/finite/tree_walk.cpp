// The walk over a tree: carries the probability vector over the number of
// infected from the present back to the root. Between time points the vector
// is propagated with exp(dt A) (expmv on the shifted generator); at each time
// point but the last the event operator of its code is applied. After every
// step the vector is renormalised to unit 2-norm and the logarithm of the
// factor added to a running log scale, so long trees do not underflow.
//
// The walk works on the states lo..hi: the whole state space 0..N, or with
// the record's window flag a window over the live states (finite/window.h),
// outside which the vector is exactly zero.
#define USE_FC_LEN_T
#include <R_ext/Arith.h>
#include <R_ext/BLAS.h>
#include <R_ext/Print.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dravolin/expmv.h"
#include "dravolin/finite.h"
#include "expmv/interrupt_poll.h"
#include "finite/band.h"
#include "finite/exact_walk.h"
#include "finite/hooks.h"
#include "finite/model.h"
#include "finite/walk_limits.h"
#include "finite/window.h"
#include "finite/workspace.h"

finite_expmv_fn finite_expmv = expmv;

namespace {

using finite_detail::StateWindow;

using finite_detail::kMaxEventsPerHost;

// With rescaling, a propagation step must leave a vector whose 2-norm lies
// in [kSmallestNorm, kLargestNorm]: far from overflow, and far enough above
// the subnormals that the entries within many orders of magnitude of the
// largest keep all their digits. A step of length t grows or shrinks a
// non-negative vector by at most exp(t (||A - sI||_1 + |s|)); an interval
// that left the range is redone in equal sub-steps of at most this exponent
// each (e^460 = 1e200), renormalised in between.
constexpr double kSmallestNorm = 1e-250;
constexpr double kLargestNorm = 1e250;
constexpr double kRangeExponent = 460.0;
constexpr int kMaxSubsteps = 1 << 30;

// The window walk cuts an interval into pieces of at most this norm
// ||t (A - s I)||_1 and trims the window between them. Below the cheap
// norm bound of expmv's degree selection (4 theta_55 p (p + 3) / m = 63 for
// p = 8, m = 55), no piece needs the block norm estimator.
constexpr double kWindowPieceNorm = 60.0;

// An event whose largest factor is below 2^-500 would push a unit vector
// towards the subnormals; the vector is first scaled by the exact power of
// two 2^600, which the log scale takes back.
constexpr double kTinyEventFactor = 0x1p-500;
constexpr int kEventRescueExponent = 600;

double norm2(int n, const double* v) {
  if (n <= 0) return 0.0;
  const int one = 1;
  return F77_CALL(dnrm2)(&n, v, &one);
}

void scale(int n, double factor, double* v) {
  if (n <= 0) return;
  const int one = 1;
  F77_CALL(dscal)(&n, &factor, v, &one);
}

// Divides v by its norm. A subnormal norm (a rate near the smallest double)
// has no finite reciprocal, so then the vector is first scaled up by 2^600.
void normalise(int n, double nrm, double* v) {
  if (std::isfinite(1.0 / nrm)) {
    scale(n, 1.0 / nrm, v);
    return;
  }
  const double up = std::ldexp(1.0, kEventRescueExponent);
  scale(n, up, v);
  scale(n, 1.0 / (nrm * up), v);
}

struct Walk {
  ExpoState& e;
  double* cur;      // current vector, Nmax+1 entries
  double* scratch;  // event output and restart copy, Nmax+1 entries
  double* table;    // expmv's step table
  double* wrk;      // expmv's double workspace
  int lwrk;
  int liwork;
  int* iwork;
  int len;  // Nmax+1
  double logscale;
  StateWindow win;  // the states that carry the vector: 0..N without window

  int width() const { return win.hi - win.lo + 1; }
  double* first() const { return cur + win.lo; }
};

enum class Attempt { done, restart, split, regrow, failed, interrupted };

// One attempt at an interval with s equal sub-steps.
Attempt attempt(Walk& w, double dt, int s, int i, int code, double nu, bool range_split,
                int* wanted) {
  ExpoState& e = w.e;
  const int lo = w.win.lo, W = w.width();
  double logsum = 0.0;
  for (int j = 0; j < s; ++j) {
    int info = 0;
    finite_expmv(dt / s, W, e.expmvOp, e.normOp, e.traceOp, w.first(), 1, e.m_max, e.p_max, w.table,
                 1, 'd', e.shift, 0, 0, e.verbose, &info, w.lwrk, w.wrk, w.liwork, w.iwork);
    if (info == kExpmvInterrupted) return Attempt::interrupted;
    if (info < 0) return Attempt::failed;
    // Truncation and rounding leave tiny negative probabilities.
    for (int I = lo; I < lo + W; ++I) {
      if (w.cur[I] < 0.0) {
        if (e.verbose > 1) Rprintf("Negative probabilities! p(%d) = %g\n", I, w.cur[I]);
        w.cur[I] = 0.0;
      }
    }
    const double nrm = norm2(W, w.first());
    const bool in_range = nrm >= kSmallestNorm && nrm <= kLargestNorm;
    if (e.rescale && !in_range && !range_split) {
      // The step left the double range (or came close): redo the interval
      // in sub-steps short enough to stay inside it.
      const double bound = std::ceil((nu + dt * std::fabs(e.shift)) / kRangeExponent);
      if (bound > s) {
        *wanted = bound < kMaxSubsteps ? static_cast<int>(bound) : kMaxSubsteps;
        return Attempt::split;
      }
    }
    if (nrm <= e.tol) {
      if (e.verbose > 1) Rprintf("Vector norm is zero. Aborting.\n");
      return Attempt::failed;
    }
    // A non-finite norm that sub-steps could not mend.
    if (e.rescale && !(nrm <= DBL_MAX)) {
      if (e.verbose > 1) Rprintf("Vector norm out of range (%g). Aborting.\n", nrm);
      return Attempt::failed;
    }
    if (e.window) {
      bool low = false, high = false;
      if (finite_detail::window_ends_rose(e, w.cur, w.win, &low, &high)) {
        finite_detail::window_grow(e, w.win, low, high);
        return Attempt::regrow;
      }
    }
    double shown = nrm;
    if (e.rescale) {
      logsum += std::log(nrm);
      shown = 1.0 / nrm;
      normalise(W, nrm, w.first());
    }
    if (e.verbose > 1) {
      if (s == 1)
        Rprintf("%6d/%1d %8f %5d %8.4e % 8.4e | %2d %2d\n", i, code, dt, e.ki, shown,
                w.logscale + logsum, w.iwork[0], w.iwork[1]);
      else
        Rprintf("%8d %8f %5d %8.4e % 8.4e %2d %2d\n", j, dt / s, e.ki, shown, w.logscale + logsum,
                w.iwork[0], w.iwork[1]);
    }
    if (w.iwork[0] > 40 && s < 1000 && w.iwork[0] < w.iwork[1]) {
      *wanted = s + 1;
      if (e.verbose > 2) Rprintf("Decreasing time step (%d).\n", s + 1);
      return Attempt::restart;
    }
  }
  if (e.rescale) w.logscale += logsum;
  return Attempt::done;
}

// exp(dt A) applied to the current vector over the whole interval, or with
// the window over its first piece (*covered tells how much of dt). When
// expmv needs a high Taylor degree and the whole series, the piece is
// restarted with one more equal sub-step, up to 1000; a piece whose growth
// or decay leaves the double range is restarted once in sub-steps that stay
// inside it; a window too narrow for the piece is widened and the piece
// restarted.
int propagate_piece(Walk& w, double dt, double* covered, int i, int code, double* p) {
  ExpoState& e = w.e;
  if (e.window) finite_detail::window_trim(e, w.cur, w.win);
  int s = 1;
  bool range_split = false;
  double piece = 0.0;  // chosen on the first pass, kept when the window grows
  for (;;) {
    const int lo = w.win.lo, W = w.width();
    if (W <= 0) {  // nothing left to propagate
      if (e.verbose > 1) Rprintf("Vector norm is zero. Aborting.\n");
      return finite_fail(p, e.Nmax, kWalkFailed);
    }
    e.istart = lo;
    e.iend = w.win.hi;
    if (e.window) {
      finite_detail::fill_band_and_trace(lo, w.win.hi);
    } else {
      e.shift = e.traceOp() / (e.N + 1);
      initMat();
    }
    const double rate = e.normOp();
    if (piece == 0.0) {
      // The Taylor series needs about ||dt (A - s I)||_1 products per
      // interval. Beyond a million events per host within one interval
      // (absurd rates, or a start time far before the first event) the
      // integration would not end in any useful time: refuse it, as for a
      // failed propagation.
      const double whole = dt * rate;
      if (!(whole <= kMaxEventsPerHost * (e.N + 1))) {
        if (e.verbose > 1)
          Rprintf("Interval too long for the rates: ||dt A||_1 = %g. Aborting.\n", whole);
        return finite_fail(p, e.Nmax, kWalkFailed);
      }
      // The window is trimmed again between pieces: where the vector is
      // still spreading out from the flat start, or contracting, most of
      // the products then run on far fewer states.
      piece = dt;
      if (e.window && whole > kWindowPieceNorm) {
        const double pieces = std::ceil(whole / kWindowPieceNorm);
        if (pieces < kMaxSubsteps) piece = dt / pieces;
      }
    }
    const double nu = piece * rate;
    // A window whose shifted generator vanishes (one state, or states that
    // do not interact and leave at the same rate) only scales the vector:
    // exp(dt A) x = exp(dt s) x, with no series to sum.
    if (e.window && nu == 0.0) {
      if (e.rescale)
        w.logscale += piece * e.shift;
      else
        scale(W, std::exp(piece * e.shift), w.first());
      *covered = piece;
      return kWalkOk;
    }
    std::memcpy(w.scratch + lo, w.cur + lo, sizeof(double) * W);
    for (;;) {
      int wanted = s;
      const Attempt a = attempt(w, piece, s, i, code, nu, range_split, &wanted);
      if (a == Attempt::done) {
        *covered = piece;
        return kWalkOk;
      }
      if (a == Attempt::failed || a == Attempt::interrupted) {
        return finite_fail(p, e.Nmax, a == Attempt::failed ? kWalkFailed : kWalkInterrupted);
      }
      // Start again from the saved vector (a grown window adds states that
      // the attempt never wrote, still zero).
      std::memcpy(w.cur + lo, w.scratch + lo, sizeof(double) * W);
      if (a == Attempt::regrow) break;
      if (a == Attempt::split) range_split = true;
      s = wanted;
    }
  }
}

int propagate(Walk& w, double dt, int i, int code, double* p) {
  double remaining = dt;
  for (;;) {
    double covered = remaining;
    const int status = propagate_piece(w, remaining, &covered, i, code, p);
    if (status != kWalkOk || !(covered < remaining)) return status;
    remaining -= covered;
  }
}

// The next rate period; the entries that enter or leave the state space are
// cleared so that no stale value is carried into a larger one.
void rate_shift(Walk& w) {
  ExpoState& e = w.e;
  ++e.irate;
  if (e.irate >= e.nrates) {
    if (e.verbose > 1)
      Rprintf("Not enough parameters supplied to shift rates. Ignoring rate shift!\n");
    return;
  }
  if (e.verbose > 1) {
    Rprintf("Rate shift!\n");
    Rprintf("  OLD: N = %d, beta = %f, mu = %f, psi = %f\n", e.N, e.beta, e.mu, e.psi);
  }
  const int oldN = e.N;
  e.N = static_cast<int>(e.Nvec[e.irate]);
  e.beta = e.betavec[e.irate];
  e.mu = e.muvec[e.irate];
  e.psi = e.psivec[e.irate];
  if (e.N < oldN)
    for (int I = e.N + 1; I <= oldN; ++I) w.cur[I] = 0.0;
  else
    for (int I = oldN + 1; I <= e.N; ++I) w.cur[I] = 0.0;
  if (e.window) {
    if (w.win.hi > e.N) w.win.hi = e.N;
  } else {
    w.win.hi = e.N;
  }
  if (e.verbose > 1)
    Rprintf("  NEW: N = %d, beta = %f, mu = %f, psi = %f\n", e.N, e.beta, e.mu, e.psi);
}

void apply_event(Walk& w, int code) {
  ExpoState& e = w.e;
  if (code == 3) {
    rate_shift(w);
    return;
  }
  if (code != 0 && code != 1 && code != 2 && code != 4) return;
  // Tiny rates: keep the result out of the subnormals (exact scaling).
  const double factor = code == 1 ? 2.0 * e.beta : (code == 4 ? 1.0 : e.psi);
  if (e.rescale && factor > 0.0 && factor < kTinyEventFactor) {
    scale(w.width(), std::ldexp(1.0, kEventRescueExponent), w.first());
    w.logscale -= kEventRescueExponent * M_LN2;
  }
  if (e.window) {
    finite_detail::window_event(e, w.cur, w.win, code);
    return;
  }
  switch (code) {
    case 0:
      e.sampleOp(w.cur, w.scratch);
      ++e.ki;
      break;
    case 1:
      e.transOp(w.cur, w.scratch);
      --e.ki;
      break;
    case 2:
      ++e.ki;
      e.sampleNoShiftOp(w.cur, w.scratch);
      break;
    case 4: {
      ++e.ki;
      std::memcpy(w.scratch, w.cur, sizeof(double) * w.len);
      const int zeros = e.ki < w.len ? e.ki : w.len;
      for (int k = 0; k < zeros; ++k) w.scratch[k] = 0.0;
      break;
    }
  }
  std::memcpy(w.cur, w.scratch, sizeof(double) * w.len);
}

// The verbose trace of the walk, kept out of it so that it reads straight.

// Level > 1: the record's rates and the start vector's norm.
void trace_start(const ExpoState& e, int n, const double* p) {
  Rprintf("Running dravolin with parameters:\n");
  Rprintf(" N    = %d\n", e.N + 1);
  Rprintf(" ki   = %d\n", e.ki);
  Rprintf(" beta = %g\n", e.beta);
  Rprintf(" mu   = %g\n", e.mu);
  Rprintf(" psi  = %g\n", e.psi);
  Rprintf(" n    = %d\n", n);
  Rprintf(" |v|  = %f\n", norm2(e.N + 1, p));
  Rprintf("\n");
}

// Level >= 1: time point i lies before the previous one.
void trace_negative_step(int n, int i, const double* times, double t_prev) {
  const double dt = times[i] - t_prev;
  Rprintf("Negative dt (%f) at time step %d! Aborting.\n", dt, i);
  Rprintf("Numer of time points: n = %d\n", n);
  Rprintf("t(0)   = %8.4e\n", times[0]);
  Rprintf("t(i)   = %8.4e\n", t_prev);
  Rprintf("t(i+1) = %8.4e\n", times[i]);
  Rprintf("dt     = %8.4e\n", dt);
}

// Level >= 1: the vector's norm passed the rescaling's bound (level > 2: the
// scratch vector too).
void trace_norm_overflow(const Walk& w) {
  const ExpoState& e = w.e;
  if (e.verbose) {
    Rprintf("Problem with 2-norm of vector in rescaling!\n");
    Rprintf("Most likely ki >= N.\n");
    Rprintf("||pT|| = 0.0\n");
    Rprintf("||p0|| = %14.8e\n", norm2(w.width(), w.first()));
  }
  if (e.verbose > 2)
    for (int I = 0; I <= e.N; ++I) Rprintf("  pT(%3d) = %12.6e\n", I, w.scratch[I]);
}

}  // namespace

int dravolin_walk(int n, const double* times, const int* ttypes, double* p, int lwork, double* work,
                  int liwork, int* iwork) {
  ExpoState& e = *expo;
  e.lambda = e.SI ? lambdaSI : lambdaInf;

  const long long len = e.Nmax + 1LL;
  const long long table_len = static_cast<long long>(e.p_max - 1) * e.m_max;
  // The exact walk needs its own vectors only (exact_walk_doubles), no
  // workspace of expmv.
  const long long need_d =
      e.exact ? exact_walk_doubles(e.Nmax) : finite_walk_doubles(e.Nmax, e.p_max, e.m_max);
  const long long need_i = e.exact ? 0 : finite_walk_ints(e.Nmax);
  if (liwork < need_i || lwork < need_d) {
    if (e.verbose) Rprintf("Not enough memory supplied!");
    return kWalkFailed;
  }
  // The event operators and the closing lines use entry 1 of every vector.
  if (e.Nmax < 1) {
    if (e.verbose > 1) Rprintf("Population size below 1. Aborting.\n");
    return finite_fail(p, e.Nmax, kWalkFailed);
  }

  if (e.exact) {
    const int status = exact_walk(n, times, ttypes, p, work[0], lwork, work);
    if (status != kWalkOk) finite_mark_failed(p, e.Nmax);
    return status;
  }

  if (e.verbose > 1) trace_start(e, n, p);

  Walk w{e,
         work,
         work + len,
         work + 2 * len,
         work + 2 * len + table_len,
         static_cast<int>(lwork - 2 * len - table_len),
         liwork,
         iwork,
         static_cast<int>(len),
         0.0,
         {0, e.N}};

  double t_prev = work[0];
  std::memcpy(w.cur, p, sizeof(double) * len);
  if (e.window) {
    // The window walk keeps the vector zero outside its window, also above
    // N, where a later period may grow the state space.
    for (int I = e.N + 1; I <= e.Nmax; ++I) w.cur[I] = 0.0;
    e.expmvOp = matFuncExpmvWindow;
    e.normOp = matFuncOneNormWindow;
  }
  double nrm = norm2(e.N + 1, w.cur);
  // A vector without mass (or with non-finite entries) carries no
  // likelihood: answer -Inf rather than propagate NaN.
  if (!(nrm > 0.0) || !std::isfinite(nrm)) {
    if (e.verbose > 1) Rprintf("Initial vector norm is zero or not finite. Aborting.\n");
    return finite_fail(p, e.Nmax, kWalkFailed);
  }
  if (e.rescale && nrm != 1.0) {
    w.logscale = std::log(nrm);
    normalise(e.N + 1, nrm, w.cur);
  }

  for (int i = 0; i < n; ++i) {
    // Events and norms are O(width) each; a long tree polls between them.
    if (expmv_detail::interrupt_requested(w.width() + 1)) {
      return finite_fail(p, e.Nmax, kWalkInterrupted);
    }
    const double dt = times[i] - t_prev;
    if (dt < 0) {
      if (e.verbose) trace_negative_step(n, i, times, t_prev);
      return finite_fail(p, e.Nmax, kWalkFailed);
    }
    if (dt > 0) {
      const int status = propagate(w, dt, i, ttypes[i], p);
      if (status != kWalkOk) return status;
    }
    if (i < n - 1) apply_event(w, ttypes[i]);

    nrm = norm2(w.width(), w.first());
    if (e.rescale) {
      if (nrm > 1e20) {
        trace_norm_overflow(w);
        return finite_fail(p, e.Nmax, kWalkFailed);
      }
      // An event can remove all mass (psi = 0 at a sampling, more lineages
      // than hosts); dividing by a zero norm would fill the vector with NaN.
      if (nrm <= e.tol) {
        if (e.verbose > 1) Rprintf("Vector norm is zero. Aborting.\n");
        return finite_fail(p, e.Nmax, kWalkFailed);
      }
      w.logscale += std::log(nrm);
      normalise(w.width(), nrm, w.first());
    }
    t_prev = times[i];
  }

  // Log-values: ln of the mantissa plus the scale. Without rescaling an
  // entry may exceed 1 (the vector is a density over the tree), and its
  // logarithm is kept as it is. Outside the window the vector is zero.
  for (int I = 0; I <= e.N; ++I) p[I] = std::log(w.cur[I]) + w.logscale;
  if (e.verbose > 1) {
    Rprintf("p0(%d) = %g, scale = %g\n", 1, w.cur[1], w.logscale);
    Rprintf(" p(%d) = %g\n", 1, p[1]);
  }
  return kWalkOk;
}

extern "C" void dravolin(int n, const double* times, const int* ttypes, double* p, int lwork,
                         double* work, int liwork, int* iwork) {
  dravolin_walk(n, times, ttypes, p, lwork, work, liwork, iwork);
}
