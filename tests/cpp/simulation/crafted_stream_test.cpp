// Runs driven by a hand-made stream of R's uniforms, so that every draw is
// known exactly: ties between u2 and the cumulative event shares, a host
// index u3 * I that is a whole number, and which draw goes where.
//
// R's Mersenne-Twister returns y / 2^32 for the tempered 32-bit output y of
// state word mt[mti++]. .Random.seed is (kind code, mti, mt[0..623]); with
// mti = 1 the next outputs are mt[1], mt[2], ..., so untempering the wanted
// outputs and writing them there makes R draw exactly those numbers.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim_fixtures.h"

extern "C" SEXP RSimEpi(SEXP, SEXP, SEXP, SEXP);

namespace {

uint32_t temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

// Each step x -> x ^ f(x) with a shift in f is undone by iterating
// x = y ^ f(x) until the shifted bits have all been recovered.
uint32_t untemper(uint32_t y) {
  uint32_t x = y;
  for (int i = 0; i < 2; ++i) x = y ^ (x >> 18);
  y = x;
  for (int i = 0; i < 3; ++i) x = y ^ ((x << 15) & 0xefc60000u);
  y = x;
  for (int i = 0; i < 5; ++i) x = y ^ ((x << 7) & 0x9d2c5680u);
  y = x;
  for (int i = 0; i < 4; ++i) x = y ^ (x >> 11);
  return x;
}

double uniform_of(uint32_t y) { return y * 2.3283064365386963e-10; }

// Makes R's next uniforms exactly uniform_of(outputs[0]), uniform_of(outputs[1]), ...
void set_stream(const std::vector<uint32_t>& outputs) {
  ASSERT_TRUE(r_eval("set.seed(1, kind = 'Mersenne-Twister', normal.kind = 'Inversion')"));
  std::string code = "assign('.Random.seed', c(10403L, 1L";
  for (int i = 0; i < 624; ++i) {
    uint32_t word = 12345u + 7u * i;  // any nonzero filler
    if (i >= 1 && i <= static_cast<int>(outputs.size())) {
      word = untemper(outputs[i - 1]);
      ASSERT_EQ(temper(word), outputs[i - 1]);
    }
    const int32_t s = static_cast<int32_t>(word);
    code += s == std::numeric_limits<int32_t>::min() ? std::string(", NA_integer_")
                                                     : ", " + std::to_string(s) + "L";
  }
  code += "), envir = globalenv())";
  ASSERT_TRUE(r_eval(code));
}

const uint32_t kHalf = 1u << 31;           // 0.5
const uint32_t kQuarter = 1u << 30;        // 0.25
const uint32_t kThreeQuarters = 3u << 30;  // 0.75
const uint32_t kEighth = 1u << 29;         // 0.125
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(CraftedStream, ReachesRAsWritten) {
  set_stream({kQuarter, kHalf, kThreeQuarters, 123456789u});
  EXPECT_EQ(r_double("runif(1)"), 0.25);
  EXPECT_EQ(r_double("runif(1)"), 0.5);
  EXPECT_EQ(r_double("runif(1)"), 0.75);
  EXPECT_EQ(r_double("runif(1)"), uniform_of(123456789u));
}

// N = 2, beta = 1, mu = psi = 0.25 with one infected: lambda = 0.5, R = 1,
// so the shares are exactly 0.5 (transmission) and 0.75 (and removal). A
// u2 equal to a share is not below it: the later kind of event happens.
TEST(CraftedStream, TiesWithTheSharesGoToTheLaterEvent) {
  const Pars pars(2, 1.0, 0.25, 0.25);
  struct Case {
    uint32_t u2;
    bool removed;
  };
  for (const Case c : {Case{kHalf, true}, Case{kThreeQuarters, false}}) {
    set_stream({kQuarter, c.u2, kHalf});
    SimResult r;
    r.T = sim_trees(pars, r.population, r.infected, r.sampled, 10, kInf, 0);
    ASSERT_EQ(r.population.size(), 1u) << c.u2;  // no transmission
    EXPECT_EQ(r.T, -std::log(0.25));
    EXPECT_EQ(r.population[0].rtime, c.removed ? r.T : -1.0);
    EXPECT_EQ(r.population[0].stime, c.removed ? -1.0 : r.T);
    EXPECT_EQ(r.sampled.size(), c.removed ? 0u : 1u);
    EXPECT_TRUE(r.infected.empty());
  }
}

// beta = mu = psi = 1, unlimited population. Event 1 (I = 1, shares 1/3 and
// 2/3): u2 = 0.25 transmits from host 0. Event 2 (I = 2, R = 6): u2 = 0.5
// removes the host floor(0.5 * 2) = 1, the later infected. Event 3 (I = 1,
// R = 3): u2 = 0.9 samples host 0, which reaches maxSamples = 1. The
// waiting times use 0.5, 0.25 and 0.125 in turn, so a draw taken out of
// place shows in the times.
const uint32_t kNineTenths = 3865470566u;  // about 0.9

void set_three_events() {
  set_stream(
      {kHalf, kQuarter, kThreeQuarters, kQuarter, kHalf, kHalf, kEighth, kNineTenths, kQuarter});
}

TEST(CraftedStream, DrawOrderAndHostIndex) {
  set_three_events();
  SimResult r;
  r.T = sim_trees(Pars(0, 1.0, 1.0, 1.0), r.population, r.infected, r.sampled, 1, kInf, 0);
  const double t1 = 0.0 - std::log(0.5) / 3.0;
  const double t2 = t1 - std::log(0.25) / 6.0;
  const double t3 = t2 - std::log(0.125) / 3.0;
  ASSERT_EQ(r.population.size(), 2u);
  EXPECT_EQ(r.population[1].itime, t1);
  EXPECT_EQ(r.population[1].parent, 0);
  EXPECT_EQ(r.population[0].children, std::vector<int>{1});
  EXPECT_EQ(r.population[1].rtime, t2);
  EXPECT_EQ(r.population[1].stime, -1.0);
  EXPECT_EQ(r.population[0].rtime, -1.0);
  EXPECT_EQ(r.population[0].stime, t3);
  EXPECT_EQ(r.sampled, std::vector<int>{0});
  EXPECT_EQ(r.T, t3);
  EXPECT_TRUE(r.infected.empty());
  // Exactly nine numbers were drawn: the next is the tenth output, the
  // tempered filler word mt[10].
  EXPECT_EQ(r_double("runif(1)"), uniform_of(temper(12345u + 7u * 10u)));
}

// The same three events through both entry points. Host 0 is sampled at
// T = t3, host 1 (infected at t1) removed at t2; host 1's subtree holds no
// sample, so the tree is the origin and one tip.
TEST(CraftedStream, EntryPointsWriteTheKnownRun) {
  const double t1 = 0.0 - std::log(0.5) / 3.0;
  const double t2 = t1 - std::log(0.25) / 6.0;
  const double T = t2 - std::log(0.125) / 3.0;

  set_three_events();
  SEXP pars = Rf_protect(Rf_allocVector(REALSXP, 4));
  REAL(pars)[0] = 0;
  REAL(pars)[1] = 1;
  REAL(pars)[2] = 1;
  REAL(pars)[3] = 1;
  SEXP res = Rf_protect(RSimEpi(pars, Rf_ScalarInteger(1), Rf_ScalarInteger(0), Rf_ScalarReal(-1)));
  ASSERT_EQ(TYPEOF(res), VECSXP);
  ASSERT_EQ(XLENGTH(res), 7);
  SEXP names = Rf_getAttrib(res, R_NamesSymbol);
  const char* want[7] = {"times", "ttypes", "itimes", "dtimes", "dtypes", "id", "parent"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(CHAR(STRING_ELT(names, i)), want[i]);
  auto reals = [&](int i) {
    SEXP v = VECTOR_ELT(res, i);
    EXPECT_EQ(TYPEOF(v), REALSXP);
    return std::vector<double>(REAL(v), REAL(v) + XLENGTH(v));
  };
  auto ints = [&](int i) {
    SEXP v = VECTOR_ELT(res, i);
    EXPECT_EQ(TYPEOF(v), INTSXP);
    return std::vector<int>(INTEGER(v), INTEGER(v) + XLENGTH(v));
  };
  EXPECT_EQ(reals(0), (std::vector<double>{T, T - T}));
  EXPECT_EQ(ints(1), (std::vector<int>{1, 0}));
  EXPECT_EQ(reals(2), (std::vector<double>{T, T - t1}));
  EXPECT_EQ(reals(3), (std::vector<double>{T - T, T - t2}));
  EXPECT_EQ(ints(4), (std::vector<int>{0, -1}));
  EXPECT_EQ(ints(5), (std::vector<int>{0, 1}));
  EXPECT_EQ(ints(6), (std::vector<int>{-1, 0}));
  Rf_unprotect(2);

  set_three_events();
  int N = 0, maxS = 1, minS = 0, len = 3;
  double beta = 1, mu = 1, psi = 1, maxT = -1;
  double times[3] = {-7, -7, -7};
  int types[3] = {-7, -7, -7};
  EXPECT_EQ(RSimTrees(&N, &beta, &mu, &psi, &maxS, &minS, &maxT, &len, times, types), 1);
  EXPECT_EQ(maxT, std::numeric_limits<double>::infinity());
  EXPECT_EQ(std::vector<double>(times, times + 3), (std::vector<double>{T, 0.0, -7}));
  EXPECT_EQ(std::vector<int>(types, types + 3), (std::vector<int>{1, 0, -7}));
}
