// Closed-form log-likelihood of a dated tree under the linear
// birth-death-sampling model, on plain arrays.
#pragma once

// Number of lineages extant at the present, starting from `at_root` at the
// root: code 1 adds a lineage, codes 0, 2 and 4 end one, others do nothing.
// Counted in 64 bits: the count at the root comes from the caller's flags and
// may be anything an int holds (NA is INT_MIN), and n steps from there must
// not overflow.
long long bdss_lineages_at_present(int at_root, int n, const int* ttypes);

// True when beta > 0, mu >= 0, psi >= 0 and 0 <= rho <= 1 (a NaN passes).
bool bdss_parameters_in_range(double beta, double mu, double psi, double rho);

// log L = -log(2 beta) - [survival] log(1 - p0(t_root)) + [L > 0] L log(rho)
//         + sum over code-0 events of log(psi q(t))
//         + sum over all other events of log(2 beta / q(t)),
// t_root = times[n - 1] (read only when survival is on, so n >= 1 then).
double bdss_log_likelihood(double beta, double mu, double psi, double rho, int n,
                           const double* times, const int* ttypes, int survival,
                           long long lineages_at_present);
