// An extended-range reference for the finite-population likelihood, written
// from the model's definition and sharing no code with the package: the
// probability vector over the number of infected is carried in long double
// (range about 1e+-4932, 64-bit mantissa) and propagated by uniformisation,
// whose terms are all non-negative, so every entry keeps its own relative
// accuracy however far it lies below the largest one.
//
// The model (as loglik_finite defines it). While ki lineages are extant the
// number of infected I = 0..N evolves, read back in time, with the generator
//   (A x)[I] = -I (lambda(I) + mu + psi) x[I] + (I + ki) lambda(I) x[I+1]
//              + (I - ki) mu x[I-1]                        (rows I >= ki)
// (no x[I+1] term at I = N, rows below ki zero) and lambda(I) = beta (1 -
// I/K)+, K the first period's size as given. Events, going back: a sampling
// with removal (code 0) out[k] = psi in[k-1] (k >= 2, and k = 1 while no
// lineage is extant), then ki + 1; a transmission (1) out[j] = 2 lambda(j)
// in[j+1], then ki - 1; a sampling without removal (2) ki + 1, then psi on
// k >= ki; a lineage without a factor (4) ki + 1, then entries below ki
// cleared; a rate shift (3) installs the next period, N = trunc(N_j) (the
// first period has ceil(N_0) states), entries beyond N dropped. The code of
// the last time point (the root) is never applied. With L lineages at the
// present the start is (1 - rho)^(k - L) on k >= L with the factor rho^L;
// without, the walk starts at age 0 from (1 - rho)^k with no lineage.
//
// Uniformisation: with Lambda the largest exit rate I (lambda + mu + psi)
// of the active rows, P = Id + A / Lambda is entrywise non-negative and
// exp(h A) v = sum_k Poisson(k; Lambda h) P^k v. An interval is cut into
// pieces with Lambda h <= piece_rate; the series of a piece stops past the
// Poisson mode once every entry's latest term is below tol times that
// entry's partial sum (and no larger than the term before), or, with
// rigorous set, once a bound on the whole remaining tail (from the largest
// entry and the largest row sum of P) is below tol times the smallest entry
// within floor_log of the largest. The vector is rescaled by a power of two
// after every piece and event (exact) and the log scale summed apart.
//
// Accuracy: every product and sum adds non-negative terms, so each entry
// keeps a relative error of a few units of 5e-20 per product (about 1e-13
// on a log-likelihood after 1e5 products) plus tol per piece. The range is
// long double's: an entry more than about 11000 log-units below the largest
// of its vector underflows to 0 and comes back as -Inf (the log-space
// reference of the R tests has no such limit).
#pragma once

#include <string>
#include <vector>

struct ReferenceModel {
  std::vector<double> N, beta, mu, psi;  // one entry per rate period
  double rho = 0.0;                      // sampling probability at the present
};

struct ReferenceOptions {
  long double tol = 1e-18L;   // entrywise truncation level of each piece
  double piece_rate = 512.0;  // largest Lambda h of one piece
  double rate_factor = 1.0;   // Lambda = rate_factor * the largest exit rate
  bool rigorous = false;      // stop on the global tail bound instead
  double floor_log = 4000.0;  // the rigorous bound covers entries this many
                              // log-units below the largest
};

struct ReferenceResult {
  int status = 0;                // 0 ok; 1 bad input; 2 a series did not stop
  std::vector<long double> log;  // one entry per k = 0..floor(N_last)
  long double products = 0;      // products with P over the whole walk
};

// The log-likelihood of a tree for every number k of infected at the root,
// or its log-probability divided by the probability that some host is
// sampled (survival). times and codes are the merged time points as the
// native walk takes them (ages non-decreasing; rate shifts as code 3 after
// the tree's events of the same age; the root last). A tree whose last two
// points share their age with a transmission first (a crown tree) has the
// root split's factor log beta + log 2 + log(1 - 1/N) taken out, and under
// survival is conditioned on the k + 1 hosts just after the split.
ReferenceResult reference_loglik(const ReferenceModel& model, const std::vector<double>& times,
                                 const std::vector<int>& codes, int root_lineages, bool survival,
                                 const ReferenceOptions& options);

// The probability that some host is sampled (at the present with
// probability rho each, or at rate psi before the root), given k infected
// at the root age, for k = 0..N of the period at the root: the complement
// of the probability that nobody is sampled, carried directly (no
// cancellation) as the non-negative system s' = A0 s + r with r[I] the rate
// at which state I leaves the unsampled states.
ReferenceResult reference_log_survival(const ReferenceModel& model,
                                       const std::vector<double>& shift_ages, double root_age,
                                       const ReferenceOptions& options);

// Reads a tree fixture: a CSV file with a header and columns times, ttypes.
bool read_tree_csv(const std::string& path, std::vector<double>* times, std::vector<int>* codes);
