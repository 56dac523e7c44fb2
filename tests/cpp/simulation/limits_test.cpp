// The two ways a simulation stops before its own limits: the budget of
// hosts per run, and a user interrupt seen through R's interrupt flag.
#include <gtest/gtest.h>

#include <limits>

#include "dravolin/interrupt.h"
#include "sim_fixtures.h"
#include "simulation/simulator.h"

// R's pending-interrupt flag, what the SIGINT handler sets.
extern "C" int R_interrupts_pending;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// An epidemic without end: mu = 0 and a sampling rate too small to matter,
// so that every event is a transmission and only the budget stops it.
const Pars kRunaway(0, 2.0, 0.0, 1e-12);

SimEnd run(const Pars& pars, long long max_hosts, int min_samples, SimResult& r,
           HostChooser chooser = HostChooser::order_tree) {
  SimEnd end = SimEnd::done;
  r.T = simulate_epidemic(pars, r.population, r.infected, r.sampled, 1000, kInf, min_samples,
                          chooser, max_hosts, &end);
  return end;
}

}  // namespace

// The budget stops the run before its record is made, whichever way the
// hosts are chosen, and a run that ended on it is not tried again even when
// it sampled fewer than minSamples: the 999 transmissions and the draw that
// would have made host 1000 are all the uniforms used.
TEST(SimLimits, HostBudgetEndsTheCallWithoutRetry) {
  for (HostChooser chooser : {HostChooser::order_tree, HostChooser::list_walk}) {
    set_seed(4);
    SimResult r;
    EXPECT_EQ(run(kRunaway, 1000, 5, r, chooser), SimEnd::host_budget);
    EXPECT_EQ(r.population.size(), 1000u);
    EXPECT_TRUE(r.sampled.empty());
    const double next = r_double("runif(1)");
    set_seed(4);
    ASSERT_TRUE(r_eval("invisible(runif(3000))"));
    EXPECT_EQ(next, r_double("runif(1)"));
  }
}

// A run that fits its budget exactly is an ordinary run.
TEST(SimLimits, RunWithinTheBudgetIsUnchanged) {
  SimResult limited, free_run;
  set_seed(9);
  const Pars p(0, 2.0, 0.5, 0.5);
  EXPECT_EQ(run(p, kDefaultMaxHosts, 1, free_run), SimEnd::done);
  const long long hosts = static_cast<long long>(free_run.population.size());
  ASSERT_GT(hosts, 1);
  set_seed(9);
  EXPECT_EQ(run(p, hosts, 1, limited), SimEnd::done);
  expect_same_result(free_run, limited);
  set_seed(9);
  EXPECT_EQ(run(p, hosts - 1, 1, limited), SimEnd::host_budget);
}

// With an interrupt pending the runaway epidemic stops at the next poll,
// long before the budget, and R's random-number state is saved (the stream
// goes on where the simulation left it).
TEST(SimLimits, InterruptStopsTheRun) {
  set_seed(2);
  R_interrupts_pending = 1;
  SimResult r;
  const SimEnd end = run(kRunaway, kDefaultMaxHosts, 1, r);
  R_interrupts_pending = 0;
  EXPECT_EQ(end, SimEnd::interrupted);
  EXPECT_TRUE(dv_interrupt_pending());
  dv_interrupt_clear();
  EXPECT_FALSE(dv_interrupt_pending());
  EXPECT_LT(r.population.size(), 100000u);
  const size_t events = r.population.size() - 1;  // all transmissions
  const double next = r_double("runif(1)");
  set_seed(2);
  ASSERT_TRUE(r_eval("invisible(runif(" + std::to_string(3 * events) + "))"));
  EXPECT_EQ(next, r_double("runif(1)"));
}
