#include "finite/grid_chain.h"

#include <cmath>

#include "finite/model.h"
#include "finite/walk_limits.h"
#include "finite/walk_record.h"

namespace finite_detail {

namespace {

// The tilt across a block at most this many log-units (the coarse rates
// take its exponential; neighbouring exponents differ by at most 400 bits
// after a rebalance).
constexpr double kMaxTilt = 600.0;

// Pieces of the grid's walks are short, so that the tilt follows the
// vector's slopes (with block 1, where nothing is tilted, the uniformisation
// limit).
constexpr double kTiltedMaxMean = 32.0;

// Grid points kept above the last one above the cut.
constexpr int kGridPad = 4;

// The log-slope per state of the vector between grid points j and j + 1 (0
// where either is zero).
double slope_between(const GridChain& c, int j) {
  if (c.block == 1 || j < c.jlo || j + 1 > c.jhi) return 0.0;
  const double a = scaled_log(c.v, j), b = scaled_log(c.v, j + 1);
  if (!(a > -HUGE_VAL && b > -HUGE_VAL)) return 0.0;
  const double step = b - a;
  return (step > kMaxTilt ? kMaxTilt : (step < -kMaxTilt ? -kMaxTilt : step)) / c.block;
}

// The tilted generator on the active grid points (grid_chain.h), or its
// transpose.
void fill(GridChain& c, bool transposed) {
  const ExpoState& e = c.e;
  const double B = c.block;
  // The slope below row j is the one above row j - 1: its exponentials are
  // carried over.
  double down = slope_between(c, c.jlo - 1);
  double e_down = std::exp(-down), e_block_down = std::exp(B * down);
  for (int j = c.jlo; j <= c.jhi; ++j) {
    const int I = grid_state(c, j);
    const double lam = e.lambda(I);
    const double d = -I * ((e.psi + lam) + e.mu);
    double u, l;  // fine coefficients of x[I + 1] and x[I - 1]
    if (!transposed) {
      u = I < e.N ? (I + e.ki) * lam : 0.0;
      l = (I - e.ki) * e.mu;
    } else {
      u = I < e.N ? (I + 1 - e.ki) * e.mu : 0.0;
      l = I - 1 >= e.ki ? (I - 1 + e.ki) * e.lambda(I - 1) : 0.0;
    }
    if (c.block == 1) {
      c.band.u[j] = u;
      c.band.l[j] = l;
      c.band.d[j] = d;
      continue;
    }
    const double up = slope_between(c, j);
    const double e_up = std::exp(up), e_block_up = std::exp(-B * up);
    const double to_up = u * e_up, to_down = l * e_down;
    c.band.u[j] = to_up / B * e_block_up;
    c.band.l[j] = to_down / B * e_block_down;
    c.band.d[j] = d + (to_up + to_down) * (1.0 - 1.0 / B);
    e_down = 1.0 / e_up;
    e_block_down = 1.0 / e_block_up;
  }
}

// The highest grid point the active range may reach.
int top_point(const GridChain& c) {
  const int top = c.e.N < c.keep_hi ? c.e.N : c.keep_hi;
  if (top < c.offset) return -1;
  const int j = (top - c.offset) / c.block;
  return j < c.grid - 1 ? j : c.grid - 1;
}

// Cuts the upper end where the vector lies trim_bits below its largest
// entry.
void cut_top(GridChain& c, double trim_bits) {
  const double level = scaled_top_exponent(c.v, c.jlo, c.jhi) - trim_bits;
  int j = c.jhi;
  while (j > c.jlo && !scaled_live(c.v, j, level)) --j;
  const int hi = j + kGridPad < c.jhi ? j + kGridPad : c.jhi;
  scaled_clear(c.v, hi + 1, c.jhi);
  c.jhi = hi;
}

// One piece on the active range: kWalkOk, or the status of a failure; a
// piece whose terms leave the common scale is redone in halves, one after
// which the top grid point came alive on a wider range.
int piece_on_range(GridChain& c, double remaining, double dt, bool transposed, double trim_bits,
                   double* done) {
  const double max_mean = c.block == 1 ? kUniformMaxMean : kTiltedMaxMean;
  double piece = 0.0;
  for (;;) {
    fill(c, transposed);
    const double rate = uniform_rate(c.band, c.jlo, c.jhi);
    if (!std::isfinite(rate)) return kWalkFailed;
    if (rate == 0.0) {
      *done = remaining;
      return kWalkOk;
    }
    if (piece == 0.0) piece = remaining * rate > max_mean ? max_mean / rate : remaining;
    scaled_copy(c.saved, c.v, c.jlo, c.jhi);
    const UniformStatus s = uniform_propagate(c.band, c.jlo, c.jhi, c.jlo, piece, rate, c.v,
                                              c.terms, &c.products, c.e.threads);
    if (s == UniformStatus::interrupted) return kWalkInterrupted;
    if (s == UniformStatus::no_converge) return kWalkFailed;
    if (s == UniformStatus::overflow) {
      scaled_copy(c.v, c.saved, c.jlo, c.jhi);
      piece *= 0.5;
      if (!(piece > dt * kSmallestPiece)) return kWalkFailed;
      continue;
    }
    const int top = top_point(c);
    const double level = scaled_top_exponent(c.v, c.jlo, c.jhi) - trim_bits;
    if (c.jhi < top && scaled_live(c.v, c.jhi, level)) {
      scaled_copy(c.v, c.saved, c.jlo, c.jhi);
      const int step = (c.jhi - c.jlo + 1) / 2 > kGridPad ? (c.jhi - c.jlo + 1) / 2 : kGridPad;
      const int hi = c.jhi + step < top ? c.jhi + step : top;
      scaled_clear(c.v, c.jhi + 1, hi);
      c.jhi = hi;
      rebalance(c.v, c.jlo, c.jhi);
      piece = 0.0;
      continue;
    }
    *done = piece;
    return kWalkOk;
  }
}

void multiply_active(GridChain& c, double f) {
  for (int j = c.jlo; j <= c.jhi; ++j) scaled_multiply(c.v, j, f);
}

void multiply_transmission(GridChain& c) {
  for (int j = c.jlo; j <= c.jhi; ++j) {
    const double lam = c.e.lambda(grid_state(c, j));
    scaled_multiply(c.v, j, lam + lam);
  }
}

}  // namespace

long long grid_chain_doubles(int grid) { return 10LL * (grid + 2); }

GridChain grid_chain(ExpoState& e, int block, int grid, double* work) {
  double* at = work;
  auto take = [&at, grid]() {
    double* start = at;
    at += grid + 2;
    return start;
  };
  GridChain c{e, block, grid};
  c.v = ScaledVector{take(), take()};
  c.saved = ScaledVector{take(), take()};
  c.band = GeneratorBand{take(), take(), take()};
  c.terms.S = take();
  c.terms.T = take() + 1;
  c.terms.Tn = take() + 1;
  c.keep_lo = 0;
  c.keep_hi = e.Nmax;
  return c;
}

int grid_state(const GridChain& c, int j) { return c.offset + c.block * j; }

void grid_set_period(ExpoState& e, int period) {
  e.irate = period;
  if (period >= e.nrates) return;
  e.N = static_cast<int>(e.Nvec[period]);
  e.beta = e.betavec[period];
  e.mu = e.muvec[period];
  e.psi = e.psivec[period];
}

void grid_set_active(GridChain& c) {
  const ExpoState& e = c.e;
  int low = e.ki > 0 ? e.ki : 0;
  if (c.keep_lo > low) low = c.keep_lo;
  const int jlo = low > c.offset ? (low - c.offset + c.block - 1) / c.block : 0;
  int jhi = top_point(c);
  if (!c.windowed && c.jhi < jhi && c.jhi >= c.jlo) jhi = c.jhi;
  // Entries outside the active range are kept zero: only those that leave
  // it are cleared.
  for (int j = c.jlo; j <= c.jhi; ++j)
    if (j < jlo || j > jhi) {
      c.v.q[j] = 0.0;
      c.v.G[j] = 0.0;
    }
  c.jlo = jlo;
  c.jhi = jhi;
}

void grid_take_record(GridChain& c, const IntervalRecord& rec, int i) {
  c.e.ki = rec.ki[i];
  grid_set_period(c.e, rec.period[i]);
  c.offset = rec.offset[i];
  grid_set_active(c);
}

int grid_propagate(GridChain& c, double dt, bool transposed, double trim_bits) {
  double remaining = dt;
  while (remaining > 0.0) {
    if (c.jlo > c.jhi) return kWalkOk;
    cut_top(c, trim_bits);
    double done = 0.0;
    const int status = piece_on_range(c, remaining, dt, transposed, trim_bits, &done);
    if (status != kWalkOk) return status;
    remaining = done < remaining ? remaining - done : 0.0;
  }
  return kWalkOk;
}

void grid_event_from_present(GridChain& c, int code) {
  ExpoState& e = c.e;
  switch (code) {
    case kSampleRemoved:
      multiply_active(c, e.psi);
      ++c.offset;
      ++e.ki;
      break;
    case kTransmission:
      --c.offset;
      --e.ki;
      grid_set_active(c);
      multiply_transmission(c);
      break;
    case kSampleKept:
      multiply_active(c, e.psi);
      ++e.ki;
      break;
    case kRateShift:
      grid_set_period(e, e.irate + 1);
      break;
    default:  // a lineage enters
      ++e.ki;
      break;
  }
  grid_set_active(c);
  rebalance(c.v, c.jlo, c.jhi);
}

void grid_event_from_root(GridChain& c, int code) {
  if (code == kSampleRemoved || code == kSampleKept) multiply_active(c, c.e.psi);
  if (code == kTransmission) multiply_transmission(c);
}

}  // namespace finite_detail
