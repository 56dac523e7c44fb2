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
    order.append();
    list.push_back(next++);
    const double p_append = trial % 2 ? 0.5 : 0.6;
    for (int step = 0; step < 3000 && !list.empty(); ++step) {
      if (std::uniform_real_distribution<>(0, 1)(gen) < p_append) {
        order.append();
        list.push_back(next++);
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

SimResult run(HostChooser chooser, int seed, const Pars& pars, int maxSamples, double maxTime,
              int minSamples) {
  SimResult r;
  set_seed(seed);
  r.T = simulate_epidemic(pars, r.population, r.infected, r.sampled, maxSamples, maxTime,
                          minSamples, chooser);
  return r;
}

}  // namespace

// The order-statistics tree and the list walk choose the same host at
// every event, so whole epidemics (and the random stream after them) agree.
TEST(InfectedOrder, SimulationsWithBothChoosersAgree) {
  struct Case {
    Pars pars;
    int maxSamples;
    double maxTime;
    int minSamples;
  };
  const Case cases[] = {
      {Pars(0, 2.0, 0.5, 0.3), 600, 9.0, 1},      // unlimited, thousands
      {Pars(400, 3.0, 0.4, 0.4), 300, 30.0, 50},  // finite, saturating
      {Pars(0, 1.5, 0.2, 0.0), 800, 1e9, 1},      // sampling all at the end
      {Pars(0, 1.0, 0.8, 0.3), 50, 20.0, 20},     // retried runs
      {Pars(50, 5.0, 1.0, 0.01), -1, 40.0, 0},    // no limit by count
  };
  int seed = 1;
  for (const Case& c : cases) {
    const SimResult fast =
        run(HostChooser::order_tree, seed, c.pars, c.maxSamples, c.maxTime, c.minSamples);
    const double after_fast = r_double("runif(1)");
    const SimResult walk =
        run(HostChooser::list_walk, seed, c.pars, c.maxSamples, c.maxTime, c.minSamples);
    const double after_walk = r_double("runif(1)");
    expect_same_result(fast, walk);
    EXPECT_EQ(after_fast, after_walk);
    EXPECT_GT(fast.population.size(), 100u) << "case " << seed;
    ++seed;
  }
  // sim_trees is the order-statistics form.
  SimResult viaSim;
  set_seed(1);
  viaSim.T = sim_trees(cases[0].pars, viaSim.population, viaSim.infected, viaSim.sampled,
                       cases[0].maxSamples, cases[0].maxTime, cases[0].minSamples);
  expect_same_result(viaSim, run(HostChooser::list_walk, 1, cases[0].pars, cases[0].maxSamples,
                                 cases[0].maxTime, cases[0].minSamples));
}

// With rate periods both choosers also sample the same hosts at the shifts
// and at the exact end (one uniform per infected host, in infection order).
TEST(InfectedOrder, PeriodRunsWithBothChoosersAgree) {
  const Pars pars[] = {Pars(0, 2.5, 0.3, 0.2), Pars(300, 1.0, 0.3, 0.4), Pars(0, 3.0, 0.2, 0.0)};
  const double shift[] = {2.0, 3.5};
  const double shift_rho[] = {0.6, 0.5};
  RatePeriods periods;
  periods.count = 3;
  periods.pars = pars;
  periods.shift = shift;
  periods.shift_rho = shift_rho;
  periods.exact_end = true;
  periods.end_rho = 0.4;
  ASSERT_TRUE(periods_valid(periods));
  for (int seed = 1; seed <= 4; ++seed) {
    SimResult fast, walk;
    set_seed(seed);
    fast.T = simulate_epidemic(periods, fast.population, fast.infected, fast.sampled, 100000, 5.0,
                               5, HostChooser::order_tree, kDefaultMaxHosts, nullptr);
    const double after_fast = r_double("runif(1)");
    set_seed(seed);
    walk.T = simulate_epidemic(periods, walk.population, walk.infected, walk.sampled, 100000, 5.0,
                               5, HostChooser::list_walk, kDefaultMaxHosts, nullptr);
    expect_same_result(fast, walk);
    EXPECT_EQ(after_fast, r_double("runif(1)"));
    EXPECT_EQ(fast.T, 5.0) << "seed " << seed;
    // Hosts were sampled at both shifts and at the end, and no event lies
    // past the end.
    for (double t : {2.0, 3.5, 5.0}) {
      int at = 0;
      for (const Individual& h : fast.population) at += h.stime == t;
      EXPECT_GT(at, 0) << "seed " << seed << ", time " << t;
    }
    for (const Individual& h : fast.population) {
      EXPECT_LE(h.itime, 5.0);
      EXPECT_LE(std::fmax(h.stime, h.rtime), 5.0);
    }
  }
}
