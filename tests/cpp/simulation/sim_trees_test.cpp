#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim_fixtures.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The k-th uniform (1-based) of R's stream after set.seed(seed).
double uniform_number(int seed, int k) {
  set_seed(seed);
  return r_double("runif(" + std::to_string(k) + ")[" + std::to_string(k) + "]");
}

}  // namespace

// Runs in which no event takes place leave the index case alone at T = 0
// and draw no random number, however many runs are made.
TEST(SimTrees, RunsWithoutEvents) {
  struct Case {
    Pars pars;
    int maxSamples;
    double maxTime;
    int minSamples;
  };
  const Case cases[] = {
      {Pars(0, 1, 1, 1), 0, kInf, 0}, {Pars(0, 1, 1, 1), 0, kInf, 1},  // 1000 empty runs
      {Pars(0, 1, 1, 1), 5, 0.0, 0},  {Pars(0, 1, 1, 1), 5, kNaN, 2},
      {Pars(0, 0, 0, 0), 5, kInf, 0},  // all rates 0: nothing can happen
      {Pars(3, 0, 0, 0), 5, 10.0, 1},
  };
  for (const Case& c : cases) {
    const SimResult r = simulate(8, c.pars, c.maxSamples, c.maxTime, c.minSamples);
    EXPECT_EQ(r.T, 0.0);
    ASSERT_EQ(r.population.size(), 1u);
    EXPECT_EQ(r.population[0].id, 0);
    EXPECT_EQ(r.population[0].parent, -1);
    EXPECT_EQ(r.population[0].stime, -1.0);
    EXPECT_EQ(r.population[0].rtime, -1.0);
    EXPECT_EQ(r.infected, std::list<int>{0});
    EXPECT_TRUE(r.sampled.empty());
    const double next = r_double("runif(1)");
    EXPECT_EQ(next, uniform_number(8, 1));
  }
}

// A saturated population without removal stands still instead of running
// its clock to infinity.
TEST(SimTrees, SaturatedPopulationWithoutRemovalStops) {
  const SimResult r = simulate(3, Pars(4, 5.0, 0.0, 0.0), 10, kInf, 0);
  EXPECT_EQ(r.population.size(), 4u);
  EXPECT_EQ(r.infected.size(), 4u);
  EXPECT_TRUE(std::isfinite(r.T));
  EXPECT_EQ(r.T, r.population[3].itime);
  EXPECT_TRUE(r.sampled.empty());
}

TEST(SimTrees, EndSampling) {
  // One sample: the index case at once.
  SimResult r = simulate(1, Pars(0, 1, 0.5, 0), 1, 10.0, 0);
  EXPECT_EQ(r.T, 0.0);
  EXPECT_EQ(r.population[0].stime, 0.0);
  EXPECT_EQ(r.sampled, std::vector<int>{0});
  EXPECT_EQ(r.infected, std::list<int>{0});  // the sampled stay in the list
  // Five: everyone infected at the fifth concurrent infection, in infection
  // order, stays in the list as well.
  int found = 0;
  for (int seed = 1; seed <= 40 && !found; ++seed) {
    r = simulate(seed, Pars(0, 3, 0.5, -1), 5, kInf, 0);
    if (r.sampled.size() == 5) found = seed;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(r.T, r.population.back().itime);
  EXPECT_EQ(std::list<int>(r.sampled.begin(), r.sampled.end()), r.infected);
  EXPECT_TRUE(std::is_sorted(r.sampled.begin(), r.sampled.end()));
  for (int h : r.sampled) EXPECT_EQ(r.population[h].stime, r.T);
}

TEST(SimTrees, PopulationOfOneNeverTransmits) {
  for (int seed = 1; seed <= 10; ++seed) {
    const SimResult r = simulate(seed, Pars(1, 50.0, 1.0, 1.0), 5, kInf, 0);
    ASSERT_EQ(r.population.size(), 1u);
    EXPECT_GT(r.T, 0.0);
    EXPECT_TRUE(r.infected.empty());
    EXPECT_TRUE((r.population[0].stime == r.T) != (r.population[0].rtime == r.T));
  }
}

// The records and lists keep their invariants, and the infected list holds
// exactly the hosts neither sampled nor removed, in infection order.
TEST(SimTrees, RecordsAndListsAreConsistent) {
  const Pars cases[] = {Pars(0, 2.0, 0.5, 0.5), Pars(25, 4.0, 0.3, 0.6), Pars(0, 1.2, 1.0, 0.2)};
  int seed = 30;
  for (const Pars& p : cases) {
    for (int rep = 0; rep < 5; ++rep) {
      const SimResult r = simulate(seed++, p, 40, 6.0, 1);
      std::list<int> still;
      for (size_t i = 0; i < r.population.size(); ++i) {
        const Individual& h = r.population[i];
        EXPECT_EQ(h.id, static_cast<int>(i));
        EXPECT_TRUE(std::is_sorted(h.children.begin(), h.children.end()));
        for (int c : h.children) {
          EXPECT_EQ(r.population[c].parent, static_cast<int>(i));
          EXPECT_GE(r.population[c].itime, h.itime);
        }
        EXPECT_FALSE(h.stime >= 0 && h.rtime >= 0);
        if (h.stime < 0 && h.rtime < 0) still.push_back(static_cast<int>(i));
        if (i > 0) {
          EXPECT_GE(h.itime, r.population[i - 1].itime);
        }
        if (p.N >= 1) {
          EXPECT_LE(still.size(), static_cast<size_t>(p.N));
        }
      }
      EXPECT_EQ(r.infected, still);
      EXPECT_LE(r.sampled.size(), 40u);
      for (size_t j = 1; j < r.sampled.size(); ++j)
        EXPECT_LE(r.population[r.sampled[j - 1]].stime, r.population[r.sampled[j]].stime);
    }
  }
}

TEST(SimTrees, FirstEventPastMaxTimeIsCarriedOut) {
  int past = 0;
  for (int seed = 1; seed <= 30; ++seed) {
    const SimResult r = simulate(seed, Pars(0, 1.0, 0.5, 0.5), -1, 1.0, 0);
    if (r.infected.empty()) continue;  // died out before the time limit
    EXPECT_GE(r.T, 1.0);
    past += r.T > 1.0;
    double last = 0.0;
    for (const Individual& h : r.population) last = std::max({last, h.itime, h.stime, h.rtime});
    EXPECT_EQ(last, r.T);
  }
  EXPECT_GT(past, 0);
}

// With minSamples out of reach, exactly 1000 runs of one event each are
// made and the last survives: its one event used uniforms 2998..3000.
TEST(SimTrees, ThousandRunLimit) {
  const Pars p(0, 0.0, 1.0, 1e-12);
  const SimResult r = simulate(12, p, 5, kInf, 2);
  ASSERT_EQ(r.population.size(), 1u);
  EXPECT_DOUBLE_EQ(r.T, -std::log(uniform_number(12, 2998)) / (1.0 + 1e-12));
  EXPECT_EQ(r.population[0].rtime, r.T);
  set_seed(12);
  ASSERT_TRUE(r_eval("invisible(runif(3000))"));
  const double next = r_double("runif(1)");
  simulate(12, p, 5, kInf, 2);
  const double after = r_double("runif(1)");
  EXPECT_EQ(after, next);
}

TEST(SimTrees, SecondCallWithTheSameContainersKeepsNothingOfTheFirst) {
  const SimResult fresh = simulate(77, Pars(0, 2.0, 0.4, 0.5), 10, kInf, 3);
  SimResult reused = simulate(5, Pars(0, 2.5, 0.1, 0.2), 200, 8.0, 1);
  ASSERT_GT(reused.population.size(), fresh.population.size());
  set_seed(77);
  reused.T = sim_trees(Pars(0, 2.0, 0.4, 0.5), reused.population, reused.infected, reused.sampled,
                       10, kInf, 3);
  expect_same_result(fresh, reused);
}
