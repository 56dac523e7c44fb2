// One period of constant rates of the birth-death-sampling model, with the
// constants of its closed form arranged so that the log of q(t) and of the
// survival probability 1 - p0(t) can be had without overflow or cancellation
// at any positive rates, the critical case c1 = 0 included.
#pragma once

// With net = beta - mu - psi, c1 = sqrt(net^2 + 4 beta psi) and
// d = 2 beta rho - net (so that c2 = d / c1), the bracket of q is
//   B(t) = cosh(c1 t / 2) + c2 sinh(c1 t / 2)
//        = [(c1 + d) e^{c1 t / 2} + (c1 - d) e^{-c1 t / 2}] / (2 c1),
// bdss_q = B^2. u = c1 + net and s = c1 - net are both >= 0 with
// u s = 4 beta psi; each is formed from that product where the direct
// difference would cancel.
//
// Rates so large that net^2, 4 beta psi or c1 itself leave the double range
// are taken in units of a power of two, `scale`: c1 = c1s * scale, and the
// ratios below, which do not depend on the unit, come from the scaled
// values. Elsewhere scale = 1 and every field is the direct value.
struct BdssPeriod {
  double beta, psi, rho;  // rho: probability of being sampled at the period's young end
  double c1;
  double u;                 // c1 + net
  double ap;                // c1 + d = s + 2 beta rho >= 0
  double am;                // c1 - d = u - 2 beta rho, of either sign
  double log_ratio;         // log(am / ap), used only when 0 <= ap < am (Inf when ap = 0)
  double c1s;               // c1 / scale
  double scale;             // a power of two, 1 unless the rates leave the double range
  bool rising;              // am <= ap, that is c2 >= 0
  double am_s;              // am / scale
  double b;                 // am / (2 c1)
  double log_a, log_b;      // log(ap / (2 c1)), log(am / (2 c1))
  double log_sample_ratio;  // log((psi + rho u / 2) / c1)
};

BdssPeriod bdss_period(double beta, double mu, double psi, double rho);

// Only the bracket of q, from c1 and c2 as given (for bdss_log_q; the
// critical case c1 = 0, c2 = Inf is out of its reach).
BdssPeriod bdss_bracket(double c1, double c2);

// log bdss_q(t) for the age t measured from the period's young end.
double bdss_period_log_q(const BdssPeriod& p, double t);

// log bdss_q(t) / unit for a power of two unit >= 1: the same value where
// c1 t is in range (unit 1 gives bdss_period_log_q exactly), and a finite
// one where c1 t alone would overflow.
double bdss_period_log_q_in(const BdssPeriod& p, double t, double unit);

// log(1 - p0(t)): the log probability that a lineage alive at age t (from
// the period's young end) leaves a sampled descendant. -Inf when it cannot.
double bdss_period_log_survival(const BdssPeriod& p, double t);

// Survival probability 1 - p0(t) itself, in [0, 1].
double bdss_period_survival(const BdssPeriod& p, double t);

// log(2 beta), also where 2 beta is beyond the double range.
double bdss_log_branch(double beta);

// The power of two by which the log-likelihood of a tree of root age t is
// summed when its terms c1 t, for the largest c1 of its periods (c1s *
// scale), may leave the double range: 1 when they stay well inside it.
double bdss_log_unit(double c1s, double scale, double t);
