// Runs driven by a hand-made stream of R's uniforms, so that every draw is
// known exactly: ties between u2 and the cumulative event shares, a host
// index u3 * I that is a whole number, and which draw goes where.
//
// R's Mersenne-Twister returns y / 2^32 for the tempered 32-bit output y of
// state word mt[mti++]. .Random.seed is (kind code, mti, mt[0..623]); with
// mti = 1 the next outputs are mt[1], mt[2], ..., so untempering the wanted
// outputs and writing them there makes R draw exactly those numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim_fixtures.h"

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
    code += s == std::numeric_limits<int32_t>::min()
                ? std::string(", NA_integer_")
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
  struct Case { uint32_t u2; bool removed; };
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
TEST(CraftedStream, DrawOrderAndHostIndex) {
  const uint32_t nine_tenths = 3865470566u;  // about 0.9
  set_stream({kHalf, kQuarter, kThreeQuarters,
              kQuarter, kHalf, kHalf,
              kEighth, nine_tenths, kQuarter});
  SimResult r;
  r.T = sim_trees(Pars(0, 1.0, 1.0, 1.0), r.population, r.infected, r.sampled,
                  1, kInf, 0);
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
