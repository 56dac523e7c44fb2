// The finite-population log-likelihood conditioned on the survival of the
// process: divided, for every number k of infected at the root, by the
// probability that some host is ever sampled.
#pragma once

#include "finite/model.h"

// The smallest survival probability the conditioning divides by: it is
// computed as one minus the probability that nobody is sampled, which is
// accurate to about 1e-15, so smaller values would carry few correct digits.
constexpr double kFiniteMinSurvival = 1e-9;

// Root ages t short enough for the series of the survival probability given
// k infected (finite_short_tree_survival): t a below this leaves a relative
// error of about 2e-9.
constexpr double kFiniteShortTree = 1e-4;

// Log probability that some host is sampled within age t, given k infected
// at age t, no sampling at the present and one rate period (N, beta, mu,
// psi). With the generator A (row k sums to -k psi, the rate at which hidden
// hosts are sampled) the probability is t phi1(t A) applied to (k psi),
// whose series to second order is
//   k psi t (1 + t/2 (lambda(k) - mu - k psi)),  lambda(k) = beta (1 - k/N)+,
// with a relative error of about (t a)^2 / 6, a = 2 (k + 2) (beta + mu + psi)
// bounding the rates of the states that the series reaches.
double finite_short_tree_survival(double t, int k, double N, double beta, double mu, double psi);

// finite_log_likelihood (survival unset) divided by the survival
// probability, for k = 0..K infected at the root, K = floor of the last
// period's size; entries above K are as finite_log_likelihood leaves them.
// The survival probability is one minus the probability that no host is
// sampled, walked from the present to the root through the rate shifts of
// the tree (its code-3 events) without lineages; without sampling at the
// present (rho 0) its start vector is all ones. A crown tree (crown set) is
// conditioned on its root split: entry k takes the survival of the k + 1
// hosts of just after the split. With rho 0 and one period, a tree short
// against the rates takes the series of finite_short_tree_survival wherever
// the walk's value has fewer digits.
//   lost  Nmax + 1 flags out: 1 where the likelihood is finite but the
//         survival probability is below kFiniteMinSurvival and not from the
//         series (the division would carry no digits; p is -Inf there); 0
//         elsewhere
// Returns kWalkSurvivalLost when some entry is lost (p still holds every
// conditioned value), kWalkOk, or a failure of either walk (p then -Inf).
int finite_conditioned_log_likelihood(const FiniteRates& rates, int n, const double* times,
                                      const int* ttypes, int root_lineages, int crown, int rescale,
                                      int verbose, int Nmax, double* p, int* lost, int window = 0,
                                      int from_present = 0, int exact = 0, int threads = 1);
