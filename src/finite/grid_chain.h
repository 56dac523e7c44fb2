// The finite-population chain on a grid of every `block`-th state, for the
// pilot of the exact walk (finite/pilot.h); with block 1 it is the chain
// itself.
//
// Grid point j stands for the state offset + block j. The events move the
// walk's vector by whole states (a sampling one state up on the walk from
// the present, a transmission one down): on the grid the offset moves and
// the entries stay, so that the grid follows the events exactly.
//
// The jumps of one state become jumps of a block, tilted to the vector's
// local slopes: on a vector exp(phi) the fine row I gives
//   d + u e^up + l e^-down,
// up and down the slopes of phi per state above and below I; the coarse row
// gives the same with
//   U e^(B up) = u e^up / B,  L e^(-B down) = l e^-down / B,
//   d_c = d + (1 - 1/B)(u e^up + l e^-down),
// the jumps carrying 1/B of the flow and the diagonal the rest. At high
// prevalence the vector falls by about a log-unit per state, and a coarse
// chain without the tilt (jump rates divided by B) moves it as if it fell
// B times faster: its posterior lies far from the fine one. With the tilt
// the drift of the vector's logarithm is the fine one and only its spread
// is wider. The transpose takes the fine rates into I from I -+ 1.
#pragma once

#include <vector>

#include "dravolin/finite.h"
#include "finite/scaled_vector.h"
#include "finite/uniformization.h"

namespace finite_detail {

// What each time point's interval runs with, recorded on the walk from the
// present: the lineages, the rate period and the grid offset.
struct IntervalRecord {
  std::vector<int> ki, period, offset;
};

struct GridChain {
  ExpoState& e;
  int block;
  int grid;        // grid points 0..grid - 1
  int offset = 0;  // the state of grid point 0
  int jlo = 0;     // active grid points jlo..jhi (none when jlo > jhi)
  int jhi = -1;
  // With windowed set, the active range is held within the states
  // keep_lo..keep_hi; otherwise it keeps the upper end its cuts left.
  bool windowed = false;
  int keep_lo = 0;
  int keep_hi = 0;
  ScaledVector v, saved;
  GeneratorBand band;
  UniformWork terms;
  long long products = 0;
};

// Doubles of a chain of `grid` points: the vector, its copy, the band and
// the term buffers.
long long grid_chain_doubles(int grid);

// A chain on the buffers at work (grid_chain_doubles), on the record's
// population, keeping every state.
GridChain grid_chain(ExpoState& e, int block, int grid, double* work);

int grid_state(const GridChain& c, int j);

// The rate period's fields set on the record.
void grid_set_period(ExpoState& e, int period);

// The active grid points: the states max(ki, 0)..N within keep_lo..keep_hi;
// the entries that leave the range are cleared.
void grid_set_active(GridChain& c);

// The record of time point i's interval set on the chain and the record.
void grid_take_record(GridChain& c, const IntervalRecord& rec, int i);

// v <- exp(dt A_c) v, or with the transpose, in short pieces (the tilt is
// taken again for each). The upper end is cut where the vector has fallen
// trim_bits below its largest entry (a vector steeper than that leaves the
// common scale of the products). Returns kWalkOk, kWalkFailed or
// kWalkInterrupted.
int grid_propagate(GridChain& c, double dt, bool transposed, double trim_bits);

// The event of a time point on the walk from the present, with the record
// changed as the event changes it; and its transpose on the walk from the
// root, the record being that of the interval after the event (the caller
// then takes the one before it).
void grid_event_from_present(GridChain& c, int code);
void grid_event_from_root(GridChain& c, int code);

}  // namespace finite_detail
