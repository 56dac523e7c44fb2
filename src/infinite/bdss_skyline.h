// Closed-form log-likelihood of a dated tree under the birth-death-sampling
// model with piecewise-constant rates (a skyline), on plain arrays.
#pragma once

// Result codes of bdss_skyline_log_likelihood.
enum BdssSkylineStatus {
  BDSS_SKYLINE_OK = 0,
  BDSS_SKYLINE_BAD_PERIODS = 1,  // no period, or starts not 0 < s1 < s2 < ...
  BDSS_SKYLINE_BAD_RATES = 2,    // some beta <= 0, mu < 0, psi < 0, rho outside [0, 1]
  BDSS_SKYLINE_UNSORTED = 3,     // event ages decrease somewhere
  BDSS_SKYLINE_EMPTY = 4         // survival asked for a tree without events
};

// Period j holds from age start[j] (start[0] = 0, the present) to the next
// start, with rates beta[j], mu[j], psi[j]; rho[0] is the probability that a
// lineage extant at the present is sampled, rho[j] (j >= 1) the probability
// that a lineage alive at age start[j] is sampled there (and removed). An
// event at a start age belongs to the younger period; a tip (code 0) at the
// start age of a period with rho[j] > 0 is one of its samples.
//
// Between shifts p0 and the lineage density follow the constant-rate closed
// form restarted from the values at the shift, the survival probability of
// the older side being 1 - (1 - rho[j]) p0; each lineage that crosses a shift
// unsampled carries 1 - rho[j]. Event factors as in the constant-rate form
// (psi / g at a tip, 2 beta g at other events, g the lineage density), with
// -log(2 beta) of the root's period in front. crown != 0 reads the last two
// events (a branching and the origin at the root age) as a tree that starts
// with two lineages, conditioned on that split: one more -log(2 beta), and
// survival conditions both root lineages on leaving a sample.
//
// Times must be sorted (non-decreasing); the last one is the root.
// Writes the value to *loglik (-Inf when the tree is impossible) and returns
// a BdssSkylineStatus; *loglik is untouched unless the status is OK.
int bdss_skyline_log_likelihood(int nperiods, const double* start, const double* beta,
                                const double* mu, const double* psi, const double* rho, int n,
                                const double* times, const int* ttypes, int survival, int crown,
                                long long lineages_at_present, double* loglik);
