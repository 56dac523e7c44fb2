// Sizes and limits of one finite-population evaluation, computed in 64 bit
// so that a huge population is refused before anything is allocated, and the
// marking of a failed result.
#pragma once

#include <cstddef>

// Refuse evaluations whose memory (the band, both workspaces and the result
// vector) would exceed this many bytes.
constexpr double kFiniteMaxBytes = 2147483648.0;  // 2 GiB

// Lineage counts must stay within +-2^30: the generator's coefficients
// (I + ki) and (I - ki) are int arithmetic.
constexpr long long kFiniteLineageLimit = 1LL << 30;

// Doubles the integrator demands for vectors of Nmax+1 entries: the current
// and the scratch vector, expmv's step table ((p_max - 1) x m_max) and
// expmv's own workspace; with the record defaults 11 Nmax + 798.
long long finite_walk_doubles(long long Nmax, int p_max, int m_max);

// Ints the integrator demands: expmv's, 2 Nmax + 6.
long long finite_walk_ints(long long Nmax);

struct FiniteWorkspace {
  long long lwork;   // doubles of the integrator's workspace
  long long liwork;  // int32 values of the integer workspace
  long long lmat;    // doubles of the band storage
  double bytes;      // all of it plus the probability vector
};

// The memory of one evaluation with the record defaults.
FiniteWorkspace finite_workspace(long long Nmax);

// True when every length is an int32 and the total stays within the bound.
bool finite_workspace_fits(const FiniteWorkspace& w);

// The population sizes of the periods, surveyed once: the one reading of
// the sizes that sizes the vector and refuses what cannot be sized.
struct FiniteSizeSurvey {
  long long Nmax = 0;       // largest ceil(N_j) with an int32 ceiling, >= 0
  bool too_large = false;   // some ceil(N_j) above INT_MAX (+Inf too)
  bool not_a_size = false;  // some N_j NaN or -Inf
};

FiniteSizeSurvey finite_size_survey(const double* Nvec, int nrates);

// A failed evaluation leaves no partial result behind: entries 0..Nmax of p
// become -Inf, also those above the current N, which a caller may read for a
// later period.
void finite_mark_failed(double* p, long long Nmax);

// The way out of a failed evaluation: p marked as failed, then `status`.
inline int finite_fail(double* p, long long Nmax, int status) {
  finite_mark_failed(p, Nmax);
  return status;
}
