// The tree integrator: carries the probability vector over the number of
// infected from the present back to the root. Between time points the vector
// is propagated with exp(dt A) (expmv on the shifted generator); at each time
// point but the last the event operator of its code is applied. After every
// step the vector is renormalised to unit 2-norm and the logarithm of the
// factor added to a running log scale, so long trees do not underflow.
#define USE_FC_LEN_T
#include <R_ext/Arith.h>
#include <R_ext/BLAS.h>
#include <R_ext/Print.h>

#include <cmath>
#include <cstring>

#include "dravolin/expmv.h"
#include "dravolin/finite.h"
#include "finite/hooks.h"
#include "finite/run.h"
#include "finite/workspace.h"

finite_expmv_fn finite_expmv = expmv;

namespace {

constexpr double kMaxEventsPerHost = 1e6;

double norm2(int n, const double* v) {
  const int one = 1;
  return F77_CALL(dnrm2)(&n, v, &one);
}

void scale(int n, double factor, double* v) {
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
  const double up = std::ldexp(1.0, 600);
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
  int len;          // Nmax+1
  double logscale;
};

// exp(dt A) applied to the current vector. When expmv needs a high Taylor
// degree and the whole series, the interval is restarted with one more equal
// sub-step, up to 1000. Returns false after a failure (p already marked).
bool propagate(Walk& w, double dt, int i, int code, double* p) {
  ExpoState& e = w.e;
  e.shift = e.traceOp() / (e.N + 1);
  initMat();
  const int states = e.N + 1;
  // The Taylor series needs about ||dt (A - s I)||_1 products per interval.
  // Beyond a million events per host within one interval (absurd rates, or a
  // start time far before the first event) the integration would not end in
  // any useful time: refuse it, as for a failed propagation.
  const double nu = dt * e.normOp();
  if (!(nu <= kMaxEventsPerHost * states)) {
    if (e.verbose > 1)
      Rprintf("Interval too long for the rates: ||dt A||_1 = %g. Aborting.\n", nu);
    finite_mark_failed(p, e.Nmax);
    return false;
  }
  std::memcpy(w.scratch, w.cur, sizeof(double) * states);

  int s = 1;
  for (;;) {
    double logsum = 0.0;
    bool restart = false;
    for (int j = 0; j < s; ++j) {
      int info = 0;
      finite_expmv(dt / s, states, e.expmvOp, e.normOp, e.traceOp, w.cur + e.istart,
            1, e.m_max, e.p_max, w.table, 1, 'd', e.shift, 0, 0, e.verbose,
            &info, w.lwrk, w.wrk, w.liwork, w.iwork);
      if (info < 0) {
        finite_mark_failed(p, e.Nmax);
        return false;
      }
      // Truncation and rounding leave tiny negative probabilities.
      for (int I = 0; I < states; ++I) {
        if (w.cur[I] < 0.0) {
          if (e.verbose > 1)
            Rprintf("Negative probabilities! p(%d) = %g\n", I, w.cur[I]);
          w.cur[I] = 0.0;
        }
      }
      const double nrm = norm2(states, w.cur);
      if (nrm <= e.tol) {
        if (e.verbose > 1) Rprintf("Vector norm is zero. Aborting.\n");
        finite_mark_failed(p, e.Nmax);
        return false;
      }
      double shown = nrm;
      if (e.rescale) {
        logsum += std::log(nrm);
        shown = 1.0 / nrm;
        normalise(states, nrm, w.cur);
      }
      if (e.verbose > 1) {
        if (s == 1)
          Rprintf("%6d/%1d %8f %5d %8.4e % 8.4e | %2d %2d\n", i, code, dt,
                  e.ki, shown, w.logscale + logsum, w.iwork[0], w.iwork[1]);
        else
          Rprintf("%8d %8f %5d %8.4e % 8.4e %2d %2d\n", j, dt / s, e.ki, shown,
                  w.logscale + logsum, w.iwork[0], w.iwork[1]);
      }
      if (w.iwork[0] > 40 && s < 1000 && w.iwork[0] < w.iwork[1]) {
        std::memcpy(w.cur, w.scratch, sizeof(double) * states);
        ++s;
        if (e.verbose > 2) Rprintf("Decreasing time step (%d).\n", s);
        restart = true;
        break;
      }
    }
    if (restart) continue;
    if (e.rescale) w.logscale += logsum;
    return true;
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
    Rprintf("  OLD: N = %d, beta = %f, mu = %f, psi = %f\n", e.N, e.beta, e.mu,
            e.psi);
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
  if (e.verbose > 1)
    Rprintf("  NEW: N = %d, beta = %f, mu = %f, psi = %f\n", e.N, e.beta, e.mu,
            e.psi);
}

void apply_event(Walk& w, int code) {
  ExpoState& e = w.e;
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
    case 3:
      rate_shift(w);
      return;
    case 4: {
      ++e.ki;
      std::memcpy(w.scratch, w.cur, sizeof(double) * w.len);
      const int zeros = e.ki < w.len ? e.ki : w.len;
      for (int k = 0; k < zeros; ++k) w.scratch[k] = 0.0;
      break;
    }
    default:
      return;
  }
  std::memcpy(w.cur, w.scratch, sizeof(double) * w.len);
}

}  // namespace

int dravolin_walk(int n, const double* times, const int* ttypes, double* p,
                  int lwork, double* work, int liwork, int* iwork) {
  ExpoState& e = *expo;
  e.lambda = e.SI ? lambdaSI : lambdaInf;

  const long long len = e.Nmax + 1LL;
  const long long table_len = static_cast<long long>(e.p_max - 1) * e.m_max;
  const long long need_d = finite_walk_doubles(e.Nmax, e.p_max, e.m_max);
  const long long need_i = finite_walk_ints(e.Nmax);
  if (liwork < need_i || lwork < need_d) {
    if (e.verbose) Rprintf("Not enough memory supplied!");
    return 1;
  }
  // The event operators and the closing lines use entry 1 of every vector.
  if (e.Nmax < 1) {
    if (e.verbose > 1) Rprintf("Population size below 1. Aborting.\n");
    finite_mark_failed(p, e.Nmax);
    return 1;
  }

  if (e.verbose > 1) {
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

  Walk w{e,
         work,
         work + len,
         work + 2 * len,
         work + 2 * len + table_len,
         static_cast<int>(lwork - 2 * len - table_len),
         liwork,
         iwork,
         static_cast<int>(len),
         0.0};

  double t_prev = work[0];
  std::memcpy(w.cur, p, sizeof(double) * len);
  double nrm = norm2(e.N + 1, w.cur);
  // A vector without mass (or with non-finite entries) carries no
  // likelihood: answer -Inf rather than propagate NaN.
  if (!(nrm > 0.0) || !std::isfinite(nrm)) {
    if (e.verbose > 1) Rprintf("Initial vector norm is zero or not finite. Aborting.\n");
    finite_mark_failed(p, e.Nmax);
    return 1;
  }
  if (e.rescale && nrm != 1.0) {
    w.logscale = std::log(nrm);
    normalise(e.N + 1, nrm, w.cur);
  }

  for (int i = 0; i < n; ++i) {
    const double dt = times[i] - t_prev;
    if (dt < 0) {
      if (e.verbose) {
        Rprintf("Negative dt (%f) at time step %d! Aborting.\n", dt, i);
        Rprintf("Numer of time points: n = %d\n", n);
        Rprintf("t(0)   = %8.4e\n", times[0]);
        Rprintf("t(i)   = %8.4e\n", t_prev);
        Rprintf("t(i+1) = %8.4e\n", times[i]);
        Rprintf("dt     = %8.4e\n", dt);
      }
      finite_mark_failed(p, e.Nmax);
      return 1;
    }
    if (dt > 0 && !propagate(w, dt, i, ttypes[i], p)) return 1;
    if (i < n - 1) apply_event(w, ttypes[i]);

    nrm = norm2(e.N + 1, w.cur);
    if (e.rescale) {
      if (nrm > 1e20) {
        if (e.verbose) {
          Rprintf("Problem with 2-norm of vector in rescaling!\n");
          Rprintf("Most likely ki >= N.\n");
          Rprintf("||pT|| = 0.0\n");
          Rprintf("||p0|| = %14.8e\n", norm2(e.N + 1, w.cur));
        }
        if (e.verbose > 2)
          for (int I = 0; I <= e.N; ++I)
            Rprintf("  pT(%3d) = %12.6e\n", I, w.scratch[I]);
        finite_mark_failed(p, e.Nmax);
        return 1;
      }
      // An event can remove all mass (psi = 0 at a sampling, more lineages
      // than hosts); dividing by a zero norm would fill the vector with NaN.
      if (nrm <= e.tol) {
        if (e.verbose > 1) Rprintf("Vector norm is zero. Aborting.\n");
        finite_mark_failed(p, e.Nmax);
        return 1;
      }
      w.logscale += std::log(nrm);
      normalise(e.N + 1, nrm, w.cur);
    }
    t_prev = times[i];
  }

  // Log-values: ln of the mantissa plus the scale. Without rescaling an
  // entry may exceed 1 (the vector is a density over the tree), and its
  // logarithm is kept as it is.
  for (int I = 0; I <= e.N; ++I) p[I] = std::log(w.cur[I]) + w.logscale;
  if (e.verbose > 1) {
    Rprintf("p0(%d) = %g, scale = %g\n", 1, w.cur[1], w.logscale);
    Rprintf(" p(%d) = %g\n", 1, p[1]);
  }
  return 0;
}

extern "C" void dravolin(int n, const double* times, const int* ttypes,
                         double* p, int lwork, double* work, int liwork,
                         int* iwork) {
  dravolin_walk(n, times, ttypes, p, lwork, work, liwork, iwork);
}
