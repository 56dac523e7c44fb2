// The distribution of the number of infected hosts at given ages,
// conditioned on the whole tree, under the finite-population model.
//
// The likelihood walk carries b_a(I), the probability of the tree below age
// a given I infected at a, from the present to the root:
//   b_root = M_m ... M_1 b_0,
// each M an interval exp(dt A) or an event operator. The probability of the
// tree above a with I infected at a, from the distribution pi of the number
// infected at the root, is the same product transposed and applied to pi,
// carried from the root towards the present:
//   f_a = (M_m ... M_{j+1})^T pi,
// the transposed generator being the same tridiagonal band with its
// off-diagonals exchanged. Then f_a(I) b_a(I) / (pi^T b_root) is the
// posterior of I at a, and its sum over I is one at every age.
//
// Both passes carry vectors whose entries each keep their own binary
// exponent (finite/scaled_vector.h), propagated by uniformisation: the
// entries where f and b meet can lie thousands of orders of magnitude below
// the largest entry of either, and none of them is lost. Both walks trim
// the upper end of their window; what the trims drop is bounded by its
// weight in the posterior, and a walk whose bound is not negligible is
// repeated with a deeper trim.
#pragma once

#include "finite/model.h"

// Doubles of the workspace of finite_posterior for Nmax + 1 states and n
// time points: the walks' buffers (the kept vectors are the result itself).
long long finite_posterior_doubles(long long Nmax, long long n);

// Ints of the workspace: the lineage count and rate period of each interval.
long long finite_posterior_ints(long long n);

// For each age ages[j] (non-decreasing, 0 <= ages[j] <= the root age) and
// each state I = 0..Nmax, out[j + nages * I] = log f(I) + log b(I) at that
// age, -Inf where either is zero; their log-sum-exp over I is the same at
// every age, log pi^T b_root (the likelihood without the constant factors
// of the lineages sampled at the present and of a crown root). At the age
// of an event, the state is the one just after it in forward time (before
// every event of that age on the walk from the present); at the root age,
// the state of the likelihood's entries, after every event but the root.
//   rates     the rate periods (rho read from period 0)
//   n, times, ttypes  the time points as for dravolin_walk (rate shifts as
//             code 3), the last one the root
//   present   lineages of the tree at the present
//   prior     floor(N of the last period) + 1 non-negative weights of the
//             number infected at the root
//   Nmax      largest ceil(N_j), from finite_result_fits
//   work, iwork  finite_posterior_doubles and finite_posterior_ints
//   threads   threads of the products on wide windows (uniform_propagate)
// Arguments outside these ranges (rates not finite or out of range, times
// or ages out of order, ages beyond the root, a prior without weight, more
// lineages than hosts) are refused with kWalkFailed.
// Returns kWalkOk, kWalkFailed (out then -Inf) or kWalkInterrupted.
int finite_posterior(const FiniteRates& rates, int n, const double* times, const int* ttypes,
                     int present, const double* prior, int nages, const double* ages, int Nmax,
                     double* out, double* work, int* iwork, int threads = 1);
