// Sizes of the memory of one finite-population evaluation, computed in 64 bit
// so that a huge population is refused before anything is allocated.
#pragma once

#include <cstddef>

// Record defaults of the Taylor method: largest power p in the norm
// estimates and largest Taylor degree.
constexpr int kFiniteDefaultPMax = 8;
constexpr int kFiniteDefaultMMax = 55;

// Refuse evaluations whose memory (the band, both workspaces and the result
// vector) would exceed this many bytes.
constexpr double kFiniteMaxBytes = 2147483648.0;  // 2 GiB

struct FiniteWorkspace {
  long long lwork;   // doubles of the integrator's workspace
  long long liwork;  // int32 values of the integer workspace
  long long lmat;    // doubles of the band storage
  double bytes;      // all of it plus the probability vector
};

FiniteWorkspace finite_workspace(long long Nmax);

// True when every length is an int32 and the total stays within the bound.
bool finite_workspace_fits(const FiniteWorkspace& w);

// Largest ceil(N_j) over the periods (at least 0, NaN and infinite sizes
// passed over); false when some N_j is NaN, infinite, or its ceiling is not
// an int32.
bool finite_max_dimension(const double* Nvec, int nrates, long long* Nmax);
