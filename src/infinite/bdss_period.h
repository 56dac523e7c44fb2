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
struct BdssPeriod {
  double beta, psi, rho;  // rho: probability of being sampled at the period's young end
  double c1;
  double u;   // c1 + net
  double ap;  // c1 + d = s + 2 beta rho >= 0
  double am;  // c1 - d = u - 2 beta rho, of either sign
  double log_ratio;  // log(am / ap), used only when 0 <= ap < am
};

BdssPeriod bdss_period(double beta, double mu, double psi, double rho);

// Only the bracket of q, from c1 and c2 as given (for bdss_log_q; the
// critical case c1 = 0, c2 = Inf is out of its reach).
BdssPeriod bdss_bracket(double c1, double c2);

// log bdss_q(t) for the age t measured from the period's young end.
double bdss_period_log_q(const BdssPeriod& p, double t);

// log(1 - p0(t)): the log probability that a lineage alive at age t (from
// the period's young end) leaves a sampled descendant. -Inf when it cannot.
double bdss_period_log_survival(const BdssPeriod& p, double t);

// Survival probability 1 - p0(t) itself, in [0, 1].
double bdss_period_survival(const BdssPeriod& p, double t);
