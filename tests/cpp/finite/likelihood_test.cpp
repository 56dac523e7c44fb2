// The whole finite-population likelihood on plain arrays: hand-worked values
// for trees whose walk has no interval, and the status and marking of every
// failure.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "dravolin/finite.h"
#include "finite/hooks.h"
#include "finite/model.h"

namespace {

const double kInf = HUGE_VAL;

void* failing_alloc(std::size_t) { return nullptr; }

struct Call {
  std::vector<double> N{5.0}, beta{2.0}, mu{0.5}, psi{0.25}, rho{0.0};
  std::vector<double> times;
  std::vector<int> codes;
  int root_lineages = 0, survival = 0;
  std::vector<double> p;
  int status = -1;

  void run() {
    const FiniteRates rates{N.data(),   beta.data(), mu.data(),
                            psi.data(), rho.data(),  static_cast<int>(N.size())};
    long long Nmax = 0;
    ASSERT_TRUE(finite_result_fits(rates, &Nmax));
    p.assign(Nmax + 1, 0.0);
    status =
        finite_log_likelihood(rates, static_cast<int>(times.size()), times.data(), codes.data(),
                              root_lineages, survival, 1, 0, static_cast<int>(Nmax), p.data());
    EXPECT_EQ(expo, nullptr);
  }
};

}  // namespace

TEST(FiniteLikelihood, OneTipIsTheSamplingRateOnEveryState) {
  // The tip is the root, one lineage extant there: it starts the walk.
  Call c;
  c.times = {0.0};
  c.codes = {0};
  c.root_lineages = 1;
  c.run();
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.p[0], -kInf);
  for (int k = 1; k <= 5; ++k) EXPECT_NEAR(c.p[k], std::log(0.25), 1e-15) << k;
}

TEST(FiniteLikelihood, TipSharingTheRootAgeIsAnOrdinaryTip) {
  // A tip and the root at age 0: no interval, no event applied. The root
  // correction undoes a branching at the root age, not a tip, so only the
  // sampling factor is left.
  Call c;
  c.times = {0.0, 0.0};
  c.codes = {0, 1};
  c.run();
  EXPECT_EQ(c.status, 0);
  for (int k = 1; k <= 5; ++k) EXPECT_NEAR(c.p[k], std::log(0.25), 1e-14) << k;
}

TEST(FiniteLikelihood, EveryFailureReturnsAStatusAndLeavesOnlyMinusInfinity) {
  struct Case {
    const char* what;
    int survival;
    int root_lineages;
    bool fail_alloc;
    double beta;
  };
  const Case cases[] = {
      // In survival mode a failed walk must not become a certain survival.
      {"allocation, survival mode", 1, 0, true, 2.0},
      {"allocation, likelihood mode", 0, 0, true, 2.0},
      {"lineages beyond the limit", 0, INT_MIN, false, 2.0},
      {"illegal rate", 0, 0, false, 0.0},
  };
  for (const Case& k : cases) {
    Call c;
    c.times = {0.0, 0.5, 1.0};
    c.codes = {0, 0, 1};
    c.survival = k.survival;
    c.root_lineages = k.root_lineages;
    c.beta = {k.beta};
    if (k.fail_alloc) finite_alloc = failing_alloc;
    c.run();
    finite_alloc = std::malloc;
    EXPECT_NE(c.status, 0) << k.what;
    // A failed allocation is told apart, for R's memory error.
    if (k.fail_alloc) EXPECT_EQ(c.status, kWalkNoMemory) << k.what;
    for (double v : c.p) EXPECT_EQ(v, -kInf) << k.what;
  }
}
