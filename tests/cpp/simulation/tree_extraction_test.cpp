#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim_fixtures.h"

namespace {

// The collection as a plain recursion: the child's times first, then its
// transmission when both the child's subtree and the rest of the lineage
// hold a sample.
bool branching_reference(std::vector<double>& out, int row, const std::vector<Individual>& pop) {
  bool has = pop[row].stime >= 0;
  const std::vector<int>& kids = pop[row].children;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if (branching_reference(out, *it, pop)) {
      if (has) out.push_back(pop[*it].itime);
      has = true;
    }
  }
  return has;
}

}  // namespace

TEST(GetBranchingTimes, HandBuiltTrees) {
  std::vector<Individual> pop = worked_example();
  std::vector<double> out = {-5.0};
  EXPECT_EQ(getBranchingTimes(out, 0, pop), 1);
  EXPECT_EQ(out, (std::vector<double>{-5.0, 1.0}));  // appends, never clears
  out.clear();
  EXPECT_EQ(getBranchingTimes(out, 2, pop), 0);  // no sample below host 2
  EXPECT_EQ(getBranchingTimes(out, 1, pop), 1);  // a sampled tip
  EXPECT_TRUE(out.empty());

  // Host 1 infects host 3 but neither is sampled: the transmissions to 1 and
  // 3 add nothing even though host 0's lineage holds samples.
  pop.clear();
  add_host(pop, -1, 0.0, 5.0);
  add_host(pop, 0, 1.0, -1, 3.0);
  add_host(pop, 0, 2.0, 4.0);
  add_host(pop, 1, 1.5, -1, 2.5);
  EXPECT_EQ(getBranchingTimes(out, 0, pop), 1);
  EXPECT_EQ(out, std::vector<double>{2.0});
  EXPECT_EQ(getBranchingTimes(out, 7, pop), 0);  // no such host
}

TEST(GetBranchingTimes, SameOrderAsTheRecursion) {
  for (int seed = 1; seed <= 20; ++seed) {
    const SimResult r = simulate(seed, Pars(seed % 2 ? 0 : 60, 2.0, 0.4, 0.5), 30, 8.0, 2);
    std::vector<double> got, want;
    EXPECT_EQ(getBranchingTimes(got, 0, r.population),
              branching_reference(want, 0, r.population) ? 1 : 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.size() + 1, r.sampled.size());
  }
}

TEST(GetBranchingTimes, ChainOfAMillionInfections) {
  std::vector<Individual> pop;
  const int n = 1000000;
  pop.reserve(n);
  add_host(pop, -1, 0.0, 2.0 * n);
  for (int i = 1; i < n; ++i) add_host(pop, i - 1, i, 2.0 * n - i);
  std::vector<double> out;
  EXPECT_EQ(getBranchingTimes(out, 0, pop), 1);
  ASSERT_EQ(out.size(), static_cast<size_t>(n - 1));
  // Deepest transmission first.
  EXPECT_EQ(out.front(), n - 1.0);
  EXPECT_EQ(out.back(), 1.0);
}

TEST(ToArray, TwoSamplesOneSampleAndNone) {
  // Host 0 infects host 1 at a = 1; host 0 is sampled at 2, host 1 at 3.
  std::vector<Individual> pop;
  add_host(pop, -1, 0.0, 2.0);
  add_host(pop, 0, 1.0, 3.0);
  std::vector<int> sampled = {0, 1};
  double times[5] = {-7, -7, -7, -7, -7};
  int types[5] = {-7, -7, -7, -7, -7};
  to_array(3.5, pop, sampled, 4, times, types);
  EXPECT_EQ(std::vector<double>(times, times + 5), (std::vector<double>{2.5, 3.5, 1.5, 0.5, -7}));
  EXPECT_EQ(std::vector<int>(types, types + 5), (std::vector<int>{1, 1, 0, 0, -7}));

  // One short of 2n, or a negative capacity: nothing at all is written.
  double t2[4] = {-7, -7, -7, -7};
  int c2[4] = {-7, -7, -7, -7};
  to_array(3.5, pop, sampled, 3, t2, c2);
  to_array(3.5, pop, sampled, -1, t2, c2);
  EXPECT_EQ(std::vector<double>(t2, t2 + 4), std::vector<double>(4, -7));
  EXPECT_EQ(std::vector<int>(c2, c2 + 4), std::vector<int>(4, -7));

  // The index case alone, sampled at 2.
  std::vector<Individual> one;
  add_host(one, -1, 0.0, 2.0);
  std::vector<int> only = {0};
  to_array(2.0, one, only, 2, t2, c2);
  EXPECT_EQ(std::vector<double>(t2, t2 + 2), (std::vector<double>{2.0, 0.0}));
  EXPECT_EQ(std::vector<int>(c2, c2 + 2), (std::vector<int>{1, 0}));

  // No sample: only the origin, and only when there is room for it.
  one[0].stime = -1;
  one[0].rtime = 1.0;
  std::vector<int> none;
  double t3[2] = {-7, -7};
  int c3[2] = {-7, -7};
  to_array(1.0, one, none, 0, t3, c3);
  EXPECT_EQ(t3[0], -7);
  to_array(1.0, one, none, 2, t3, c3);
  EXPECT_EQ(t3[0], 1.0);
  EXPECT_EQ(c3[0], 1);
  EXPECT_EQ(t3[1], -7);
}

TEST(InfTimes, OneRowPerHost) {
  std::vector<Individual> pop = worked_example();
  add_host(pop, 1, 2.2);  // still infected at the end
  const double T = 4.0;
  double it[5], dt[5];
  int ty[5], id[5], par[5];
  for (int i = 0; i < 5; ++i) {
    it[i] = dt[i] = -7;
    ty[i] = id[i] = par[i] = -7;
  }
  inf_times(T, pop, 5, it, dt, ty, id, par);
  EXPECT_EQ(std::vector<double>(it, it + 5), (std::vector<double>{4.0, 3.0, 2.0, T - 2.2, -7}));
  EXPECT_EQ(std::vector<double>(dt, dt + 5), (std::vector<double>{0.0, 1.0, 1.5, 0.0, -7}));
  EXPECT_EQ(std::vector<int>(ty, ty + 5), (std::vector<int>{0, 0, -1, 1, -7}));
  EXPECT_EQ(std::vector<int>(id, id + 5), (std::vector<int>{0, 1, 2, 3, -7}));
  EXPECT_EQ(std::vector<int>(par, par + 5), (std::vector<int>{-1, 0, 0, 1, -7}));
  // n below the population size: only the first n rows.
  inf_times(10.0, pop, 2, it, dt, ty, id, par);
  EXPECT_EQ(std::vector<double>(it, it + 4), (std::vector<double>{10.0, 9.0, 2.0, T - 2.2}));
}
