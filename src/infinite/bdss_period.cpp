#include "infinite/bdss_period.h"

#include <cfloat>
#include <cmath>

namespace {

// (1 - e^{-z}) / z, continued by its limit 1 at z = 0.
double one_minus_exp_over(double z) { return z == 0.0 ? 1.0 : -std::expm1(-z) / z; }

// Rates whose largest lies within 2^-kDirectExponent..2^kDirectExponent
// leave net^2, 4 beta psi, c1 and the sums u, s, ap, am well inside the
// double range. Larger ones are taken in units of 2^(e - kDirectExponent),
// e the exponent of the largest rate, smaller ones in units of 2^e.
constexpr int kDirectExponent = 500;

// Terms c1 t up to 2^kSumExponent are summed as they are; the sum of
// n < 2^31 of them stays in range.
constexpr int kSumExponent = 900;

// The constants of the closed form from the rates (in any unit): c1, u, s
// and the two coefficients of the bracket.
struct Constants {
  double net, c1, u, s, ap, am;
};

Constants constants(double beta, double mu, double psi, double rho, double four_beta_psi) {
  // beta - mu first: exact when the two are close (the near-critical case),
  // where net is small and every digit of it counts.
  Constants k;
  k.net = (beta - mu) - psi;
  k.c1 = std::sqrt(k.net * k.net + four_beta_psi);
  if (k.net >= 0) {
    k.u = k.c1 + k.net;
    k.s = k.u > 0 ? four_beta_psi / k.u : 0.0;
  } else {
    k.s = k.c1 - k.net;
    k.u = four_beta_psi / k.s;
  }
  k.ap = k.s + 2.0 * beta * rho;
  k.am = k.u - 2.0 * beta * rho;
  return k;
}

// log(x / y), also where the quotient leaves the range of normal doubles.
double log_quotient(double x, double y) {
  const double q = x / y;
  return (q >= DBL_MIN && q <= DBL_MAX) ? std::log(q) : std::log(x) - std::log(y);
}

bool tiny(double x) { return !(std::fabs(x) >= DBL_MIN); }

// log(e^x + e^y).
double log_add(double x, double y) {
  const double hi = x > y ? x : y, lo = x > y ? y : x;
  if (hi == -HUGE_VAL) return -HUGE_VAL;
  return hi + std::log1p(std::exp(lo - hi));
}

// log(e^x - e^y): -Inf where they are equal, NaN where y > x.
double log_sub(double x, double y) {
  if (y == -HUGE_VAL) return x;
  return x + std::log1p(-std::exp(y - x));
}

}  // namespace

BdssPeriod bdss_period(double beta, double mu, double psi, double rho) {
  BdssPeriod p;
  p.beta = beta;
  p.psi = psi;
  p.rho = rho;
  double top = beta > mu ? beta : mu;
  if (psi > top) top = psi;
  // NaN and infinite rates are taken as they come.
  const int e = top > 0 && top <= DBL_MAX ? std::ilogb(top) : 0;
  const double unit = e > kDirectExponent    ? std::ldexp(1.0, e - kDirectExponent)
                      : e < -kDirectExponent ? std::ldexp(1.0, e)
                                             : 1.0;
  const double bs = beta / unit, ps = psi / unit;
  // 4 beta psi in the unit; a small rate beside the largest one may fall
  // below the normal doubles in the unit, the product then comes from logs.
  const double lu = std::log(unit);
  const double log_bs = std::log(beta) - lu, log_ps = std::log(psi) - lu;
  const double four_beta_psi = unit == 1.0 || !(tiny(bs) || tiny(ps))
                                   ? 4.0 * bs * ps
                                   : std::exp(std::log(4.0) + log_bs + log_ps);
  const Constants k = constants(bs, mu / unit, ps, rho, four_beta_psi);
  const double lead = ps + 0.5 * rho * k.u;  // psi + rho u / 2, in the unit
  p.scale = unit;
  p.c1s = k.c1;
  p.c1 = k.c1 * unit;
  p.u = k.u * unit;
  p.ap = k.ap * unit;
  p.am = k.am * unit;
  p.am_s = k.am;
  p.b = k.am / (2.0 * k.c1);
  if (unit == 1.0) {
    p.rising = k.am <= k.ap;
    p.log_ratio = !p.rising ? log_quotient(k.am, k.ap) : 0.0;
    p.log_a = log_quotient(k.ap, 2.0 * k.c1);
    p.log_b = log_quotient(k.am, 2.0 * k.c1);
    p.log_sample_ratio = log_quotient(lead, k.c1);
    return p;
  }
  // ap, am and psi + rho u / 2 can fall below the normal doubles in the
  // unit as well; their logs then come from the logs of their parts, the
  // smaller of s and u as 4 beta psi over the other.
  const double log_four_beta_psi = std::log(4.0) + log_bs + log_ps;
  const double log_s = k.net >= 0 ? log_four_beta_psi - std::log(k.u) : std::log(k.s);
  const double log_u = k.net >= 0 ? std::log(k.u) : log_four_beta_psi - std::log(k.s);
  const double log_2brho = std::log(2.0) + log_bs + std::log(rho);
  const double log_ap = tiny(k.ap) ? log_add(log_s, log_2brho) : std::log(k.ap);
  const double log_am = tiny(k.am) ? log_sub(log_u, log_2brho) : std::log(k.am);
  p.rising = (tiny(k.ap) || tiny(k.am)) ? !(log_am > log_ap) : k.am <= k.ap;
  p.log_ratio = !p.rising ? log_am - log_ap : 0.0;
  const double log_2c1 = std::log(2.0 * k.c1);
  p.log_a = log_ap - log_2c1;
  p.log_b = log_am - log_2c1;
  const double log_lead =
      tiny(lead) ? log_add(log_ps, std::log(0.5 * rho) + log_u) : std::log(lead);
  p.log_sample_ratio = log_lead - std::log(k.c1);
  return p;
}

BdssPeriod bdss_bracket(double c1, double c2) {
  BdssPeriod p{};
  p.c1 = c1;
  p.c1s = c1;
  p.scale = 1.0;
  p.ap = c1 * (1.0 + c2);
  p.am = c1 * (1.0 - c2);
  p.am_s = p.am;
  p.rising = p.am <= p.ap;
  p.log_ratio = !p.rising ? log_quotient(p.am, p.ap) : 0.0;
  p.b = p.am / (2.0 * p.c1);
  p.log_a = log_quotient(p.ap, 2.0 * p.c1);
  p.log_b = log_quotient(p.am, 2.0 * p.c1);
  return p;
}

namespace {

// c1 t, formed in the scaled unit first: 0 at t = 0 even where c1 itself is
// beyond the double range.
double growth(const BdssPeriod& p, double t) { return (p.c1s * t) * p.scale; }

// log(1 - b (1 - e^{-2x})) below, b (1 - e^{-2x}) = (am / 2) t h(c1 t) =: w.
// Where w is not a number in range (am t beyond it, or c1 t infinite): for
// c1 > 0 it is b (1 - e^{-c1 t}), with b <= 1/2; for c1 = 0 it is -beta rho
// t, and log(1 - w) = log(-w) to double precision.
double log_rising(const BdssPeriod& p, double t, double z) {
  const double w = 0.5 * p.am_s * t * one_minus_exp_over(z) * p.scale;
  if (std::fabs(w) <= DBL_MAX) return std::log1p(-w);
  if (p.c1s > 0) return std::log1p(-p.b * -std::expm1(-z));
  return std::log(-0.5 * p.am_s) + std::log(t) + std::log(p.scale);
}

// exp(z - log_ratio), 0 where am / ap is infinite (ap = 0).
double falling_ratio(const BdssPeriod& p, double z) {
  return p.log_ratio < HUGE_VAL ? std::exp(z - p.log_ratio) : 0.0;
}

// Which form of the bracket applies: the growing term leading from the
// start (c2 >= 0), the growing term leading at z, or the decaying one.
enum class Form { rising, grown, falling };

Form bracket_form(const BdssPeriod& p, double z) {
  if (p.rising || p.c1s == 0) return Form::rising;
  return (z >= p.log_ratio && p.log_ratio < HUGE_VAL) ? Form::grown : Form::falling;
}

}  // namespace

// log B(t) - c1 t / 2. Where c2 >= 0 the growing term leads:
//   B = e^{x} [1 - b (1 - e^{-2x})],  b (1 - e^{-2x}) = (am / 2) t h(c1 t),
// with x = c1 t / 2 and h(z) = (1 - e^{-z}) / z; b <= 1/2 keeps the log1p
// argument above -1/2, and the form holds at c1 = 0 (B = 1 + beta rho t).
// Where c2 < 0 both terms are positive and the larger one is factored out
// (c1 > 0 there, unless c1 * c1 underflowed, which the first form covers).
// The growth x is left out so that the survival probability, a ratio of
// two terms that both grow like e^{x}, does not lose digits to it.
static double log_bracket_less_growth(const BdssPeriod& p, double t, double z) {
  switch (bracket_form(p, z)) {
    case Form::rising:
      return log_rising(p, t, z);
    case Form::grown:
      return p.log_a + std::log1p(std::exp(p.log_ratio - z));
    case Form::falling:
      break;
  }
  return -z + p.log_b + std::log1p(falling_ratio(p, z));
}

double bdss_period_log_q(const BdssPeriod& p, double t) {
  const double z = growth(p, t);
  return z + 2.0 * log_bracket_less_growth(p, t, z);
}

// log q = z + 2 log_bracket_less_growth = +z or -z (the falling form) plus
// terms of order log(rates); the z term is taken in the unit, from the
// scaled c1, so that it stays finite where z alone would not.
double bdss_period_log_q_in(const BdssPeriod& p, double t, double unit) {
  if (unit == 1.0) return bdss_period_log_q(p, t);
  const double z = growth(p, t);
  const double z_in = (p.c1s * t) * (p.scale / unit);
  switch (bracket_form(p, z)) {
    case Form::rising:
      return z_in + 2.0 * log_rising(p, t, z) / unit;
    case Form::grown:
      return z_in + 2.0 * (p.log_a + std::log1p(std::exp(p.log_ratio - z))) / unit;
    case Form::falling:
      break;
  }
  return -z_in + 2.0 * (p.log_b + std::log1p(falling_ratio(p, z))) / unit;
}

// 1 - p0(t) = e^{x} [(2 psi + rho u) t h(c1 t) + 2 rho e^{-c1 t}] / (2 B(t)):
// a sum of non-negative terms over B, so no cancellation, and no 1/beta.
// The sum is added in log space: its second term alone can be far below
// the double range (psi = 0 and a long root edge). Where (psi + rho u / 2)
// t h(c1 t) is not a normal number (u or c1 t beyond the range, or the
// product below it), its log comes from the ratio (psi + rho u / 2) / c1
// and 1 - e^{-c1 t}.
double bdss_period_log_survival(const BdssPeriod& p, double t) {
  const double z = growth(p, t);
  const double v = (p.psi + 0.5 * p.rho * p.u) * t * one_minus_exp_over(z);
  const double grows = (v >= DBL_MIN && v <= DBL_MAX && z <= DBL_MAX) || !(p.c1s > 0)
                           ? std::log(v)
                           : p.log_sample_ratio + std::log(-std::expm1(-z));
  const double present = std::log(p.rho) - z;
  const double s = log_add(grows, present);
  return s == -HUGE_VAL ? s : s - log_bracket_less_growth(p, t, z);
}

double bdss_period_survival(const BdssPeriod& p, double t) {
  const double s = std::exp(bdss_period_log_survival(p, t));
  return s < 1.0 ? s : 1.0;
}

double bdss_log_branch(double beta) {
  const double two = 2.0 * beta;
  return two <= DBL_MAX ? std::log(two) : 0.6931471805599453 + std::log(beta);
}

double bdss_log_unit(double c1s, double scale, double t) {
  if (!(c1s > 0 && t > 0 && c1s <= DBL_MAX && t <= DBL_MAX)) return 1.0;
  const int e = std::ilogb(c1s) + std::ilogb(scale) + std::ilogb(t) + 2;
  return e > kSumExponent ? std::ldexp(1.0, e - kSumExponent) : 1.0;
}
