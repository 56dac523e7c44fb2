#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <list>
#include <random>

#include "sim_fixtures.h"
#include "simulation/infected_order.h"
#include "simulation/simulator.h"

// Random appends and removals, checked against a linked list walked from
// its front after every operation.
TEST(InfectedOrder, AgreesWithAListWalk) {
  std::mt19937 gen(17);
  for (int trial = 0; trial < 20; ++trial) {
    InfectedOrder order;
    std::list<int> list;
    int next = 0;
    order.append(); list.push_back(next++);
    const double p_append = trial % 2 ? 0.5 : 0.6;
    for (int step = 0; step < 3000 && !list.empty(); ++step) {
      if (std::uniform_real_distribution<>(0, 1)(gen) < p_append) {
        order.append(); list.push_back(next++);
      } else {
        const int k = std::uniform_int_distribution<>(0, static_cast<int>(list.size()) - 1)(gen);
        auto it = std::next(list.begin(), k);
        ASSERT_EQ(order.kth(k), *it);
        order.remove(*it);
        list.erase(it);
      }
      ASSERT_EQ(order.count(), static_cast<int>(list.size()));
      ASSERT_EQ(order.size(), next);
      if (step % 97 == 0) {
        int k = 0;
        for (int host : list) ASSERT_EQ(order.kth(k++), host);
        std::list<int> out = {42};
        order.to_list(out);
        ASSERT_EQ(out, list);
      }
    }
    order.clear();
    EXPECT_EQ(order.size(), 0);
    EXPECT_EQ(order.count(), 0);
  }
}

namespace {

SimResult run(HostChooser chooser, int seed, const Pars& pars, int maxSamples,
              double maxTime, int minSamples) {
  SimResult r;
  set_seed(seed);
  r.T = simulate_epidemic(pars, r.population, r.infected, r.sampled,
                          maxSamples, maxTime, minSamples, chooser);
  return r;
}

}  // namespace

// The order-statistics tree and the list walk choose the same host at
// every event, so whole epidemics (and the random stream after them) agree.
TEST(InfectedOrder, SimulationsWithBothChoosersAgree) {
  struct Case { Pars pars; int maxSamples; double maxTime; int minSamples; };
  const Case cases[] = {
      {Pars(0, 2.0, 0.5, 0.3), 600, 9.0, 1},      // unlimited, thousands
      {Pars(400, 3.0, 0.4, 0.4), 300, 30.0, 50},   // finite, saturating
      {Pars(0, 1.5, 0.2, 0.0), 800, 1e9, 1},      // sampling all at the end
      {Pars(0, 1.0, 0.8, 0.3), 50, 20.0, 20},     // retried runs
      {Pars(50, 5.0, 1.0, 0.01), -1, 40.0, 0},    // no limit by count
  };
  int seed = 1;
  for (const Case& c : cases) {
    const SimResult fast = run(HostChooser::order_tree, seed, c.pars, c.maxSamples, c.maxTime, c.minSamples);
    const double after_fast = r_double("runif(1)");
    const SimResult walk = run(HostChooser::list_walk, seed, c.pars, c.maxSamples, c.maxTime, c.minSamples);
    const double after_walk = r_double("runif(1)");
    expect_same_result(fast, walk);
    EXPECT_EQ(after_fast, after_walk);
    EXPECT_GT(fast.population.size(), 100u) << "case " << seed;
    ++seed;
  }
  // sim_trees is the order-statistics form.
  SimResult viaSim;
  set_seed(1);
  viaSim.T = sim_trees(cases[0].pars, viaSim.population, viaSim.infected,
                       viaSim.sampled, cases[0].maxSamples, cases[0].maxTime,
                       cases[0].minSamples);
  expect_same_result(viaSim, run(HostChooser::list_walk, 1, cases[0].pars,
                                 cases[0].maxSamples, cases[0].maxTime,
                                 cases[0].minSamples));
}
