// The finite-population model as plain functions: the walk over a tree
// (tree_walk.cpp), one integration with its own record and memory
// (integration.cpp), and the whole log-likelihood of a tree
// (likelihood.cpp). Each returns kWalkOk when the walk reached the root,
// kWalkInterrupted after a user interrupt and kWalkFailed after any other
// failure or refusal.
#pragma once

// Results of the walk and of the functions built on it: the one status of
// the finite model's functions (an int, so that it crosses the plain-array
// interface as it is).
enum WalkStatus : int {
  kWalkOk = 0,
  kWalkFailed = 1,
  kWalkInterrupted = 2,  // the user interrupted; p holds -Inf
  // An interval needs more products than the walk affords (absurd rates, or
  // a tree far longer than its rates' time scale); p holds -Inf.
  kWalkTooLong = 3,
  // The conditioned likelihood of finite/survival.h: some entry's survival
  // probability is too small to divide by; p holds every value, and the
  // entries are flagged.
  kWalkSurvivalLost = 4,
  // The workspaces of the walk could not be allocated; p holds -Inf.
  kWalkNoMemory = 5
};

// The rate periods of one evaluation, one entry per period (the caller's
// arrays, read only). rho is read from period 0 only; it may be null where
// no initial vector is built.
struct FiniteRates {
  const double* N;
  const double* beta;
  const double* mu;
  const double* psi;
  const double* rho;
  int periods;
};

// dravolin (arguments as documented in dravolin/finite.h) with its result
// code: 0 when the walk reached the root; 1 after a failure (p then -Inf on
// 0..Nmax) or a too-small workspace (p untouched).
int dravolin_walk(int n, const double* times, const int* ttypes, double* p, int lwork, double* work,
                  int liwork, int* iwork);

// One integration, what rDravolin does: creates and fills the record, takes
// the band and the workspaces in four allocations sized from the largest
// population size, runs the walk and releases everything. A refusal (sizes
// not finite or all below 1, lineages beyond the limit, memory) marks p with
// -Inf; without any period p stays untouched.
//   rates     the rate periods (rho not read)
//   lineages  lineages extant at the start time
//   n, times, ttypes  the time points, as for dravolin_walk
//   p         largest ceil(N_j) + 1 doubles: initial vector in, log-values out
//   t0        start time of the integration
//   SI        non-zero: transmission rate beta (1 - I/K), K = N_0; zero: beta
//   verbose   diagnostic level of the integrator (> 1) and of expmv
//   rescale   non-zero: renormalise after every step and keep a log scale
//   window    non-zero: the walk works on a window over the live states
//             (entries outside the final window come back as -Inf)
//   from_present  non-zero: the walk starts at the present without
//             lineages, p[0] (no infected host) is live, and a sampling
//             while no lineage is extant may remove the last infected host
//   exact     non-zero: the walk keeps an exponent per entry and propagates
//             by uniformisation, so that no entry that carries weight is lost
//             to underflow (finite/exact_walk.h); kWalkTooLong then reports
//             an interval beyond the walk's budget of products
//   threads   threads of the exact walk's products on wide windows
int finite_integrate(const FiniteRates& rates, int lineages, int n, const double* times,
                     const int* ttypes, double* p, double t0, int SI, int verbose, int rescale,
                     int window = 0, int from_present = 0, int exact = 0, int threads = 1);

// The entry count minus one of the probability vector of an evaluation: the
// largest ceil(N_j), at least 0 (NaN and -Inf sizes passed over). False when
// some size has no int32 ceiling or the memory of the evaluation would not
// fit.
bool finite_result_fits(const FiniteRates& rates, long long* Nmax);

// The log-likelihood of a tree (n events, ages non-decreasing, the last the
// root), or with survival set the log-probability that some host is
// sampled, for every number k = 0..Nmax of infected at the root; entries
// that are no result (beyond the last period's size, or not reached) are
// -Inf. root_lineages: lineages extant at the root. p holds Nmax+1 entries,
// Nmax from finite_result_fits. After a failure every entry is -Inf.
// A tree without lineages at the present is walked from its most recent
// event on; with from_present set, from the present instead, where none of
// the k infected hosts is sampled (probability (1 - rho)^k), so that the
// interval before the most recent event and the sampling at the present
// enter the likelihood.
int finite_log_likelihood(const FiniteRates& rates, int n, const double* times, const int* ttypes,
                          int root_lineages, int survival, int rescale, int verbose, int Nmax,
                          double* p, int window = 0, int from_present = 0, int exact = 0,
                          int threads = 1);
