// Small helpers for the simulation tests: hand-built populations, seeded
// simulations and a field-by-field comparison of two populations.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "dravolin/simulation.h"
#include "r_session.h"

// Appends a host infected at `itime` by `parent` (-1 for the index case),
// with the given sampling and removal times; returns its index.
inline int add_host(std::vector<Individual>& pop, int parent, double itime, double stime = -1.0,
                    double rtime = -1.0) {
  Individual h;
  h.itime = itime;
  h.stime = stime;
  h.rtime = rtime;
  h.parent = parent;
  h.id = static_cast<int>(pop.size());
  pop.push_back(h);
  if (parent >= 0) pop[parent].children.push_back(h.id);
  return h.id;
}

// The worked example: host 0 (sampled at 4) infects host 1 at 1 (sampled at
// 3) and host 2 at 2 (removed at 2.5).
inline std::vector<Individual> worked_example() {
  std::vector<Individual> pop;
  add_host(pop, -1, 0.0, 4.0);
  add_host(pop, 0, 1.0, 3.0);
  add_host(pop, 0, 2.0, -1.0, 2.5);
  return pop;
}

inline void set_seed(int seed) { ASSERT_TRUE(r_eval("set.seed(" + std::to_string(seed) + ")")); }

struct SimResult {
  double T = 0.0;
  std::vector<Individual> population;
  std::list<int> infected;
  std::vector<int> sampled;
};

// One seeded call of the simulator into fresh containers.
inline SimResult simulate(int seed, const Pars& pars, int maxSamples, double maxTime,
                          int minSamples) {
  SimResult r;
  set_seed(seed);
  r.T = sim_trees(pars, r.population, r.infected, r.sampled, maxSamples, maxTime, minSamples);
  return r;
}

inline void expect_same_population(const std::vector<Individual>& a,
                                   const std::vector<Individual>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].itime, b[i].itime) << i;
    EXPECT_EQ(a[i].rtime, b[i].rtime) << i;
    EXPECT_EQ(a[i].stime, b[i].stime) << i;
    EXPECT_EQ(a[i].parent, b[i].parent) << i;
    EXPECT_EQ(a[i].id, b[i].id) << i;
    EXPECT_EQ(a[i].children, b[i].children) << i;
  }
}

inline void expect_same_result(const SimResult& a, const SimResult& b) {
  EXPECT_EQ(a.T, b.T);
  expect_same_population(a.population, b.population);
  EXPECT_EQ(a.infected, b.infected);
  EXPECT_EQ(a.sampled, b.sampled);
}
