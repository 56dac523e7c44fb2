// The posterior of the number of infected at given ages: the walk from the
// present keeps log b at the requested ages, the transposed walk from the
// root adds log f at the same places of the product (finite/posterior.h).
//
// Both walks go through the same operators in opposite orders: the interval
// of time point i (from the previous point to times[i]) with the lineage
// count and rate period recorded for it, then the event of point i (every
// point but the last, the root). The operators are those of the likelihood
// (finite/generator.cpp, finite/events.cpp), written here on vectors with an
// exponent per entry.
#include "finite/posterior.h"

#include <cmath>

#include "finite/scaled_vector.h"
#include "finite/uniformization.h"
#include "finite/walk_limits.h"
#include "finite/walk_record.h"

namespace {

using finite_detail::GeneratorBand;
using finite_detail::kExactPad;
using finite_detail::kMaxEventsPerHost;
using finite_detail::kSmallestPiece;
using finite_detail::log_add;
using finite_detail::log_factor;
using finite_detail::scaled_clear;
using finite_detail::scaled_copy;
using finite_detail::ScaledVector;
using finite_detail::UniformStatus;
using finite_detail::UniformWork;

using finite_detail::kLineageEnters;
using finite_detail::kRateShift;
using finite_detail::kSampleKept;
using finite_detail::kSampleRemoved;
using finite_detail::kTransmission;

// The window of both walks ends above where the vector has fallen a number
// of bits below its largest entry, first this many (about 550 log-units:
// on ordinary trees the bounds below then pass by hundreds of log-units).
// What a trim drops is bounded and summed: the posterior mass it can move
// is at most the dropped part of one vector times a bound on the other
// vector over the dropped states, over the likelihood. When the sum is not
// negligible (kLossTolerance) the walk is repeated with a trim as much
// deeper as the bound asks; beyond kDeepestTrimBits nothing is trimmed.
//   walk from the present, dropping b_D: f is at most C_t, the product of
//     the infinity norms of the operators between t and the root (exp(sA):
//     e^(s ki (lambda(ki) - mu - psi)) at most, the largest row sum of A; a
//     transmission 2 lambda(1), a sampling psi);
//   walk from the root, dropping f_D: b is at most the largest entry of b
//     over the interval (the states above its window hold less).
constexpr double kFirstTrimBits = 800.0;
constexpr double kLossTolerance = 1e-14;
constexpr double kDeepestTrimBits = 1e6;
// Bits added to the depth that a failed bound asks for.
constexpr double kTrimMarginBits = 64.0;

struct Pass {
  const FiniteRates& rates;
  ScaledVector v;      // the walk's vector, states 0..Nmax
  ScaledVector copy;   // the event operators' input
  ScaledVector saved;  // the vector before a piece, for a redo
  GeneratorBand band;  // refilled for every piece (propagation scales it)
  UniformWork terms;
  int Nmax;
  int ki = 0;              // lineages extant: the lowest state of the window
  int hi = 0;              // highest state of the window; the vector is zero above it
  int cap = 0;             // highest state the window may reach
  int widest = 0;          // highest upper end since it was last reset
  bool from_root = false;  // the transposed walk
  double trim_bits = kFirstTrimBits;
  // From the present: log of the product of the operator norms so far, and
  // the largest exponent of b since it was last reset.
  double log_norms = 0.0;
  double top_seen = -HUGE_VAL;
  // From the root: log of the bound on b over the current interval.
  double log_b_bound = 0.0;
  // log of the sum of what the trims dropped, each times the bound on the
  // other vector over it (from the present: divided by the norms so far,
  // which the total over the tree then multiplies back)
  double log_loss = -HUGE_VAL;
  int per = 0;  // rate period
  long long products = 0;
  int threads = 1;  // threads of the products on wide windows
};

// The state space 0..N of period p: the first period's is ceil(N_0), with the
// states above N_0 empty; a rate shift truncates to floor(N_p).
int period_size(const FiniteRates& r, int p) {
  return static_cast<int>(p == 0 ? std::ceil(r.N[0]) : std::trunc(r.N[p]));
}

// Susceptible-infected contact rate per infected host in period p; K is the
// first period's size as given, as in lambdaSI.
double contact(const FiniteRates& r, int p, int I) {
  if (I <= 0) return 0.0;
  const double rate = (1.0 - I / r.N[0]) * r.beta[p];
  return rate > 0.0 ? rate : 0.0;
}

// Entry i of `to` set to f times entry j of `from`.
void take(ScaledVector to, int i, ScaledVector from, int j, double f) {
  to.q[i] = from.q[j];
  to.G[i] = from.G[j];
  finite_detail::scaled_multiply(to, i, f);
}

// The generator of the current period and lineage count on rows ki..hi, or
// its transpose (the off-diagonals exchanged: the coefficient of x[I+1] in
// row I of the transpose is that of x[I] in row I+1, and so on).
void fill_band(Pass& w, int hi, int N, bool transposed) {
  const FiniteRates& r = w.rates;
  const int p = w.per, ki = w.ki;
  const double mu = r.mu[p], psi = r.psi[p];
  for (int I = ki; I <= hi; ++I) {
    const double lam = contact(r, p, I);
    w.band.d[I] = -I * ((psi + lam) + mu);
    if (!transposed) {
      w.band.u[I] = I < N ? (I + ki) * lam : 0.0;
      w.band.l[I] = (I - ki) * mu;
    } else {
      w.band.u[I] = I < N ? (I + 1 - ki) * mu : 0.0;
      w.band.l[I] = I - 1 >= ki ? (I - 1 + ki) * contact(r, p, I - 1) : 0.0;
    }
  }
}

// The top exponent of the window ki..hi (-Inf when all entries are zero).
double top_exponent(const Pass& w) { return finite_detail::scaled_top_exponent(w.v, w.ki, w.hi); }

bool live(const Pass& w, int i, double level) { return finite_detail::scaled_live(w.v, i, level); }

// Lowers the upper end of the window to the last live state plus the pad,
// at most N.
void trim(Pass& w, int N) {
  if (w.trim_bits >= kDeepestTrimBits) return;
  const double level = top_exponent(w) - w.trim_bits;
  int b = w.hi;
  while (b > w.ki && !live(w, b, level)) --b;
  const int hi = b + kExactPad < N ? b + kExactPad : N;
  if (hi >= w.hi) return;
  double dropped = -HUGE_VAL;
  for (int i = hi + 1; i <= w.hi; ++i)
    dropped = log_add(dropped, finite_detail::scaled_log(w.v, i));
  w.log_loss = log_add(w.log_loss, w.from_root ? dropped + w.log_b_bound : dropped - w.log_norms);
  scaled_clear(w.v, hi + 1, w.hi);
  w.hi = hi;
}

// The largest row sum of the generator (rows ki..): the growth rate of the
// infinity norm of exp(sA).
double norm_rate(const Pass& w) {
  if (w.ki <= 0) return 0.0;
  const int p = w.per;
  const double top = w.ki * ((contact(w.rates, p, w.ki) - w.rates.mu[p]) - w.rates.psi[p]);
  return top > 0.0 ? top : 0.0;
}

// v <- exp(t A) v, or exp(t A^T) v, in pieces of Poisson mean at most
// kUniformMaxMean, on the window ki..hi: the upper end is trimmed before
// every piece, and a piece after which the top state of the window came
// alive is redone on a wider window.
int propagate(Pass& w, double t, bool transposed) {
  const int N = period_size(w.rates, w.per);
  const int top = w.cap < N ? w.cap : N;
  if (w.hi > top) {
    scaled_clear(w.v, top + 1, w.hi);
    w.hi = top;
  }
  if (!(t > 0.0) || w.ki > w.hi) return kWalkOk;
  double remaining = t;
  bool first_piece = true;
  while (remaining > 0.0) {
    trim(w, top);
    double piece = 0.0;
    for (;;) {
      fill_band(w, w.hi, N, transposed);
      const double rate = finite_detail::uniform_rate(w.band, w.ki, w.hi);
      if (!(rate < HUGE_VAL)) return kWalkFailed;
      if (first_piece && !(remaining * rate <= kMaxEventsPerHost * (N + 1.0))) return kWalkFailed;
      first_piece = false;
      if (rate == 0.0) return kWalkOk;  // nothing moves on these states
      if (piece == 0.0)
        piece = remaining * rate > finite_detail::kUniformMaxMean
                    ? finite_detail::kUniformMaxMean / rate
                    : remaining;
      scaled_copy(w.saved, w.v, w.ki, w.hi);
      const UniformStatus s = finite_detail::uniform_propagate(
          w.band, w.ki, w.hi, w.ki, piece, rate, w.v, w.terms, &w.products, w.threads);
      if (s == UniformStatus::interrupted) return kWalkInterrupted;
      if (s == UniformStatus::overflow && piece * 0.5 > t * kSmallestPiece) {
        scaled_copy(w.v, w.saved, w.ki, w.hi);
        piece *= 0.5;
        continue;
      }
      if (s != UniformStatus::ok) return kWalkFailed;
      if (w.hi < top && live(w, w.hi, top_exponent(w) - w.trim_bits)) {
        scaled_copy(w.v, w.saved, w.ki, w.hi);
        const int width = w.hi - w.ki + 1;
        const int step = width / 2 > kExactPad ? width / 2 : kExactPad;
        const int hi = w.hi + step < top ? w.hi + step : top;
        scaled_clear(w.v, w.hi + 1, hi);
        w.hi = hi;
        // The wider window has a larger exit rate: the piece is chosen
        // again, so that its Poisson mean stays within the limit.
        piece = 0.0;
        continue;
      }
      break;
    }
    if (w.hi > w.widest) w.widest = w.hi;
    if (!w.from_root) {
      w.log_norms += piece * norm_rate(w);
      const double e = top_exponent(w);
      if (e > w.top_seen) w.top_seen = e;
    }
    remaining = piece < remaining ? remaining - piece : 0.0;
  }
  return kWalkOk;
}

void save(Pass& w, int N) { finite_detail::scaled_copy(w.copy, w.v, 0, N); }

// The event of `code` going back in time (the walk from the present), with
// the lineage count and period changed as the likelihood's walk changes
// them.
void event_back(Pass& w, int code) {
  const FiniteRates& r = w.rates;
  const int p = w.per, N = period_size(r, p);
  const double psi = r.psi[p];
  save(w, N);
  if (code == kTransmission) w.log_norms += log_factor(2.0 * contact(r, p, 1));
  if (code == kSampleRemoved || code == kSampleKept) w.log_norms += log_factor(psi);
  // Every event moves the support up by at most one state.
  w.hi = w.hi + 1 < N ? w.hi + 1 : N;
  switch (code) {
    case kSampleRemoved:
      // k infected before the sampling (going back), k - 1 after; without
      // lineages the sampled host may have been the last one.
      scaled_clear(w.v, 0, N);
      if (N >= 1 && w.ki <= 0) take(w.v, 1, w.copy, 0, psi);
      for (int k = 2; k <= N; ++k) take(w.v, k, w.copy, k - 1, psi);
      ++w.ki;
      break;
    case kTransmission:
      scaled_clear(w.v, 0, N);
      for (int j = 1; j < N; ++j) {
        const double lam = contact(r, p, j);
        take(w.v, j, w.copy, j + 1, lam + lam);
      }
      --w.ki;
      break;
    case kSampleKept:
    case kLineageEnters:
      ++w.ki;
      for (int k = 0; k <= N; ++k) {
        if (k < w.ki)
          scaled_clear(w.v, k, k);
        else if (code == kSampleKept)
          take(w.v, k, w.copy, k, psi);
      }
      break;
    case kRateShift:
      if (p + 1 < r.periods) {
        ++w.per;
        const int M = period_size(r, w.per);
        scaled_clear(w.v, (M < N ? M : N) + 1, w.Nmax);
      }
      break;
    default:
      break;
  }
}

// The transpose of event_back, from its result side to its input side (the
// walk from the root): w.ki and w.per are those before the event on the
// walk from the present.
void event_forward(Pass& w, int code) {
  const FiniteRates& r = w.rates;
  const int p = w.per, N = period_size(r, p);
  const double psi = r.psi[p];
  const int M = code == kRateShift && p + 1 < r.periods ? period_size(r, p + 1) : N;
  save(w, M > N ? M : N);
  w.hi = w.hi + 1 < N ? w.hi + 1 : N;
  switch (code) {
    case kSampleRemoved:
      scaled_clear(w.v, 0, N);
      if (N >= 1 && w.ki <= 0) take(w.v, 0, w.copy, 1, psi);
      for (int k = 2; k <= N; ++k) take(w.v, k - 1, w.copy, k, psi);
      break;
    case kTransmission:
      scaled_clear(w.v, 0, N);
      for (int j = 1; j < N; ++j) {
        const double lam = contact(r, p, j);
        take(w.v, j + 1, w.copy, j, lam + lam);
      }
      break;
    case kSampleKept:
    case kLineageEnters:
      for (int k = 0; k <= N; ++k) {
        if (k < w.ki + 1)
          scaled_clear(w.v, k, k);
        else if (code == kSampleKept)
          take(w.v, k, w.copy, k, psi);
      }
      break;
    case kRateShift:
      scaled_clear(w.v, (M < N ? M : N) + 1, w.Nmax);
      break;
    default:
      break;
  }
}

// Writes (or with add, adds) the log entries of the vector into row j of out.
void keep(const Pass& w, int j, int nages, double* out, bool add) {
  const int N = period_size(w.rates, w.per);
  for (int I = 0; I <= w.Nmax; ++I) {
    const double x = I <= N ? finite_detail::scaled_log(w.v, I) : -HUGE_VAL;
    double& o = out[j + static_cast<long long>(nages) * I];
    o = add ? o + x : x;
  }
}

void mark_failed(double* out, long long cells) {
  for (long long c = 0; c < cells; ++c) out[c] = -HUGE_VAL;
}

// What the two walks share: the tree, the requested ages, the result and
// the record of each interval that the walk from the present leaves for the
// walk from the root.
struct Tree {
  int n;
  const double* times;
  const int* ttypes;
  int present;
  const double* prior;
  int nages;
  const double* ages;
  double* out;
  int* ki_of;       // lineages over interval i
  int* per_of;      // rate period over interval i
  int* hi_of;       // widest window over interval i
  double* b_bound;  // log of the largest entry of b over interval i
};

// The walk from the present: log b into the rows of the result; *log_z the
// log of prior^T b_root.
int walk_from_present(Pass& w, const Tree& tr, double* log_z) {
  const FiniteRates& rates = w.rates;
  const int n = tr.n, nages = tr.nages;
  const double* times = tr.times;
  const double* ages = tr.ages;
  w.from_root = false;
  w.log_norms = 0.0;
  w.log_loss = -HUGE_VAL;
  w.per = 0;
  // None of the hosts beyond the lineages is sampled at the present, each
  // with probability 1 - rho.
  const double log_miss = std::log1p(-rates.rho[0]);
  scaled_clear(w.v, 0, w.Nmax);
  const int N0 = period_size(rates, 0);
  for (int k = tr.present; k <= N0; ++k) {
    if (k > rates.N[0] || (tr.present > 0 && k == 0)) continue;
    const int hidden = k - tr.present;
    finite_detail::scaled_set_log(w.v, k, hidden == 0 ? 0.0 : hidden * log_miss);
  }
  w.ki = tr.present;
  w.hi = w.cap = N0;
  double now = 0.0;
  int jb = 0;
  for (int i = 0; i < n; ++i) {
    const double t = times[i];
    tr.ki_of[i] = w.ki;
    tr.per_of[i] = w.per;
    w.widest = w.hi;
    w.top_seen = top_exponent(w);
    while (jb < nages && (ages[jb] < t || (ages[jb] == t && i < n - 1 && t < times[n - 1]))) {
      const int s = propagate(w, ages[jb] - now, false);
      if (s != kWalkOk) return s;
      now = ages[jb] > now ? ages[jb] : now;
      keep(w, jb++, nages, tr.out, false);
    }
    const int s = propagate(w, t - now, false);
    if (s != kWalkOk) return s;
    now = t > now ? t : now;
    tr.hi_of[i] = w.widest;                      // the widest window over the interval
    tr.b_bound[i] = (w.top_seen + 1.0) * M_LN2;  // entries are below 2^(G + 1)
    if (i < n - 1) event_back(w, tr.ttypes[i]);
    if (i == n - 1)
      while (jb < nages && ages[jb] == t) keep(w, jb++, nages, tr.out, false);
  }
  const int Nroot = period_size(rates, w.per);
  const int Nprior = static_cast<int>(std::floor(rates.N[rates.periods - 1]));
  double z = -HUGE_VAL;
  for (int k = 0; k <= Nroot && k <= Nprior; ++k)
    if (tr.prior[k] > 0.0)
      z = log_add(z, std::log(tr.prior[k]) + finite_detail::scaled_log(w.v, k));
  *log_z = z;
  return kWalkOk;
}

// The walk from the root, starting from the prior: log f added to the rows.
int walk_from_root(Pass& w, const Tree& tr) {
  const FiniteRates& rates = w.rates;
  const int n = tr.n, nages = tr.nages;
  const double* times = tr.times;
  const double* ages = tr.ages;
  w.from_root = true;
  w.log_loss = -HUGE_VAL;
  const int Nroot = period_size(rates, tr.per_of[n - 1]);
  const int Nprior = static_cast<int>(std::floor(rates.N[rates.periods - 1]));
  scaled_clear(w.v, 0, w.Nmax);
  for (int k = 0; k <= Nroot && k <= Nprior; ++k)
    finite_detail::scaled_set_log(w.v, k, std::log(tr.prior[k]));
  w.hi = Nroot;
  int jf = nages - 1;
  for (int i = n - 1; i >= 0; --i) {
    const double t = times[i];
    if (i == n - 1)
      while (jf >= 0 && ages[jf] == t) keep(w, jf--, nages, tr.out, true);
    w.ki = tr.ki_of[i];
    w.per = tr.per_of[i];
    if (i < n - 1) event_forward(w, tr.ttypes[i]);
    // The states above the window of the walk from the present over this
    // interval have no weight there (b is zero on them as that walk keeps
    // it), and the weight f b of a state bounds what it adds to the
    // posterior at every younger age: f needs no wider window.
    w.cap = tr.hi_of[i];
    w.log_b_bound = tr.b_bound[i];
    const double before = i > 0 ? times[i - 1] : 0.0;
    double now = t;
    while (jf >= 0 && (ages[jf] > before || i == 0)) {
      const int s = propagate(w, now - ages[jf], true);
      if (s != kWalkOk) return s;
      now = ages[jf] < now ? ages[jf] : now;
      keep(w, jf--, nages, tr.out, true);
    }
    const int s = propagate(w, now - before, true);
    if (s != kWalkOk) return s;
  }
  return kWalkOk;
}

// The trim depth for a repeated walk whose loss bound (log, relative to the
// likelihood) was `bound`; 0 when the walk passes as it is.
double deeper_trim(double bits, double bound) {
  if (!(bound > std::log(kLossTolerance)) || bits >= kDeepestTrimBits) return 0.0;
  const double more = (bound - std::log(kLossTolerance)) / M_LN2 + kTrimMarginBits;
  const double next = bits + (more > bits ? more : bits);
  return next < kDeepestTrimBits ? next : kDeepestTrimBits;
}

// The arguments as finite_posterior documents them: finite rates in range,
// time points and ages in order, ages within the tree, a prior with a
// positive weight, and a lineage count that stays within 0..N of every
// period along the tree.
bool arguments_ok(const FiniteRates& r, int n, const double* times, const int* ttypes, int present,
                  const double* prior, int nages, const double* ages) {
  for (int p = 0; p < r.periods; ++p) {
    if (!(r.N[p] >= 1.0 && r.N[p] <= 2147483000.0) || !(r.beta[p] > 0.0) ||
        !(r.beta[p] < HUGE_VAL) || !(r.mu[p] >= 0.0 && r.mu[p] < HUGE_VAL) ||
        !(r.psi[p] >= 0.0 && r.psi[p] < HUGE_VAL))
      return false;
  }
  if (!(r.rho[0] >= 0.0 && r.rho[0] <= 1.0)) return false;
  for (int i = 0; i < n; ++i)
    if (!(times[i] >= 0.0 && times[i] < HUGE_VAL) || (i > 0 && !(times[i] >= times[i - 1])))
      return false;
  for (int j = 0; j < nages; ++j)
    if (!(ages[j] >= 0.0 && ages[j] <= times[n - 1]) || (j > 0 && !(ages[j] >= ages[j - 1])))
      return false;
  const int K = static_cast<int>(std::floor(r.N[r.periods - 1]));
  double weight = 0.0;
  for (int k = 0; k <= K; ++k) {
    if (!(prior[k] >= 0.0 && prior[k] < HUGE_VAL)) return false;
    weight += prior[k];
  }
  if (!(weight > 0.0)) return false;
  long long ki = present;
  int per = 0;
  if (ki < 0 || ki > period_size(r, 0)) return false;
  for (int i = 0; i + 1 < n; ++i) {
    const int code = ttypes[i];
    if (code == kSampleRemoved || code == kSampleKept || code == kLineageEnters) ++ki;
    if (code == kTransmission) --ki;
    if (code == kRateShift && per + 1 < r.periods) ++per;
    if (ki < 0 || ki > period_size(r, per)) return false;
  }
  return true;
}

}  // namespace

long long finite_posterior_doubles(long long Nmax, long long n) {
  // vector, copy and saved copy (mantissas and exponents), three bands, the
  // partial sum and two term buffers with a guard entry on each side, and
  // the bound on b per interval; the kept vectors are the result itself.
  return 10 * (Nmax + 1) + 2 * (Nmax + 3) + n;
}

long long finite_posterior_ints(long long n) { return 3 * n; }

int finite_posterior(const FiniteRates& rates, int n, const double* times, const int* ttypes,
                     int present, const double* prior, int nages, const double* ages, int Nmax,
                     double* out, double* work, int* iwork, int threads) {
  const long long len = Nmax + 1LL;
  const long long cells = len * nages;
  if (n < 1 || rates.periods < 1 ||
      !arguments_ok(rates, n, times, ttypes, present, prior, nages, ages)) {
    mark_failed(out, cells);
    return kWalkFailed;
  }
  double* at = work;
  auto take_block = [&at](long long k) {
    double* b = at;
    at += k;
    return b;
  };
  Pass w{rates,
         ScaledVector{take_block(len), take_block(len)},
         ScaledVector{take_block(len), take_block(len)},
         ScaledVector{take_block(len), take_block(len)},
         GeneratorBand{take_block(len), take_block(len), take_block(len)},
         UniformWork{nullptr, nullptr, nullptr},
         Nmax};
  w.terms.S = take_block(len);
  w.terms.T = take_block(len + 2) + 1;
  w.terms.Tn = take_block(len + 2) + 1;
  for (long long k = 0; k < 3 * len; ++k) w.band.d[k] = 0.0;  // all three bands
  w.threads = threads > 1 ? threads : 1;
  const Tree tr{n,    times, ttypes, present,   prior,         nages,
                ages, out,   iwork,  iwork + n, iwork + 2 * n, take_block(n)};
  double back_bits = kFirstTrimBits, root_bits = kFirstTrimBits;
  for (;;) {
    w.trim_bits = back_bits;
    double log_z = -HUGE_VAL;
    int s = walk_from_present(w, tr, &log_z);
    if (s == kWalkOk && !(log_z > -HUGE_VAL)) s = kWalkFailed;
    if (s != kWalkOk) {
      mark_failed(out, cells);
      return s;
    }
    const double deeper_back = deeper_trim(back_bits, w.log_loss + w.log_norms - log_z);
    if (deeper_back > 0.0) {
      // A tree that needs a deeper trim from the present is likely to need
      // it from the root too (the two vectors meet far from their tops).
      back_bits = root_bits = deeper_back;
      continue;
    }
    w.trim_bits = root_bits;
    s = walk_from_root(w, tr);
    if (s != kWalkOk) {
      mark_failed(out, cells);
      return s;
    }
    const double deeper_root = deeper_trim(root_bits, w.log_loss - log_z);
    if (deeper_root == 0.0) return kWalkOk;
    // The rows hold log f too: both walks again.
    root_bits = deeper_root;
  }
}
