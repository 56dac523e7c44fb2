#include "infinite/bdss_period.h"

#include <cmath>

namespace {

// (1 - e^{-z}) / z, continued by its limit 1 at z = 0.
double one_minus_exp_over(double z) { return z == 0.0 ? 1.0 : -std::expm1(-z) / z; }

}  // namespace

BdssPeriod bdss_period(double beta, double mu, double psi, double rho) {
  BdssPeriod p;
  p.beta = beta;
  p.psi = psi;
  p.rho = rho;
  // beta - mu first: exact when the two are close (the near-critical case),
  // where net is small and every digit of it counts.
  const double net = (beta - mu) - psi;
  p.c1 = std::sqrt(net * net + 4.0 * beta * psi);
  double s;
  if (net >= 0) {
    p.u = p.c1 + net;
    s = p.u > 0 ? 4.0 * beta * psi / p.u : 0.0;
  } else {
    s = p.c1 - net;
    p.u = 4.0 * beta * psi / s;
  }
  p.ap = s + 2.0 * beta * rho;
  p.am = p.u - 2.0 * beta * rho;
  p.log_ratio = (p.am > p.ap) ? std::log(p.am / p.ap) : 0.0;
  return p;
}

BdssPeriod bdss_bracket(double c1, double c2) {
  BdssPeriod p{};
  p.c1 = c1;
  p.ap = c1 * (1.0 + c2);
  p.am = c1 * (1.0 - c2);
  p.log_ratio = (p.am > p.ap) ? std::log(p.am / p.ap) : 0.0;
  return p;
}

// log B(t) - c1 t / 2. Where c2 >= 0 the growing term leads:
//   B = e^{x} [1 - b (1 - e^{-2x})],  b (1 - e^{-2x}) = (am / 2) t h(c1 t),
// with x = c1 t / 2 and h(z) = (1 - e^{-z}) / z; b <= 1/2 keeps the log1p
// argument above -1/2, and the form holds at c1 = 0 (B = 1 + beta rho t).
// Where c2 < 0 both terms are positive and the larger one is factored out
// (c1 > 0 there, unless c1 * c1 underflowed, which the first form covers).
// The growth x is left out so that the survival probability, a ratio of
// two terms that both grow like e^{x}, does not lose digits to it.
static double log_bracket_less_growth(const BdssPeriod& p, double t, double z) {
  if (p.am <= p.ap || p.c1 == 0) return std::log1p(-0.5 * p.am * t * one_minus_exp_over(z));
  const double a = p.ap / (2.0 * p.c1), b = p.am / (2.0 * p.c1);
  if (z >= p.log_ratio) return std::log(a) + std::log1p(std::exp(p.log_ratio - z));
  return -z + std::log(b) + std::log1p(std::exp(z - p.log_ratio));
}

double bdss_period_log_q(const BdssPeriod& p, double t) {
  const double z = p.c1 * t;
  return z + 2.0 * log_bracket_less_growth(p, t, z);
}

// 1 - p0(t) = e^{x} [(2 psi + rho u) t h(c1 t) + 2 rho e^{-c1 t}] / (2 B(t)):
// a sum of non-negative terms over B, so no cancellation, and no 1/beta.
// The sum is added in log space: its second term alone can be far below
// the double range (psi = 0 and a long root edge).
double bdss_period_log_survival(const BdssPeriod& p, double t) {
  const double z = p.c1 * t;
  const double grows = std::log((p.psi + 0.5 * p.rho * p.u) * t * one_minus_exp_over(z));
  const double present = std::log(p.rho) - z;
  const double hi = grows > present ? grows : present;
  if (hi == -HUGE_VAL) return -HUGE_VAL;
  const double lo = grows > present ? present : grows;
  return hi + std::log1p(std::exp(lo - hi)) - log_bracket_less_growth(p, t, z);
}

double bdss_period_survival(const BdssPeriod& p, double t) {
  const double s = std::exp(bdss_period_log_survival(p, t));
  return s < 1.0 ? s : 1.0;
}
