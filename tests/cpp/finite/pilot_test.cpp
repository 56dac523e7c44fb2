// The pilot of the exact walk (finite/grid_chain.h, finite/pilot.h) on the
// 600-tip high-prevalence tree of N = 1000: the chain with block 1 carries
// b from the present and f from the root with one normaliser f b at every
// age (the likelihood's operators and their transposes); the pilot's
// windows hold the posterior, and the check tells windows that hold it from
// windows cut through it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "dravolin/finite.h"
#include "finite/model.h"
#include "finite/pilot.h"
#include "finite_reference.h"

namespace {

using finite_detail::grid_chain;
using finite_detail::grid_chain_doubles;
using finite_detail::GridChain;
using finite_detail::KeptVectors;
using finite_detail::WindowPlan;

std::string fixture(const std::string& name) {
  for (const char* dir : {"tests/testthat/fixtures/", "../testthat/fixtures/"}) {
    const std::string path = dir + name;
    if (std::ifstream(path)) return path;
  }
  return name;
}

double log_sum(const std::vector<double>& x) {
  double top = -HUGE_VAL;
  for (double v : x) top = v > top ? v : top;
  double s = 0.0;
  for (double v : x) s += std::exp(v - top);
  return top + std::log(s);
}

class Pilot : public ::testing::Test {
 protected:
  ExpoState state{};
  std::vector<double> band, Nvec{1000}, beta{2}, mu{0.5}, psi{0.1};
  std::vector<double> times;
  std::vector<int> codes;
  std::vector<double> p0;  // no host of the present sampled (rho = 0)

  void SetUp() override {
    ASSERT_TRUE(read_tree_csv(fixture("high-prevalence-N1000.csv"), &times, &codes));
    expo = init_expo(&state);
    state.N = 1000;
    state.Nmax = 1000;
    state.K = 1000;
    state.beta = 2;
    state.mu = 0.5;
    state.psi = 0.1;
    state.SI = 1;
    state.lambda = lambdaSI;
    state.nrates = 1;
    state.irate = 0;
    state.Nvec = Nvec.data();
    state.betavec = beta.data();
    state.muvec = mu.data();
    state.psivec = psi.data();
    state.window = 1;
    state.from_present = 1;
    state.threads = 1;
    band.assign(3 * 1001, 0.0);
    state.mat = band.data();
    p0.assign(1001, 1.0);
  }
  void TearDown() override { expo = nullptr; }

  int n() const { return static_cast<int>(times.size()); }

  // log b over the states at every time point (after its interval), walked
  // from the present with block 1 on the plan's windows (or on every state),
  // as the exact walk carries it; kept at the plan's checks when asked.
  std::vector<std::vector<double>> walk_b(const WindowPlan& plan, bool windowed,
                                          KeptVectors* kept) {
    std::vector<double> work(grid_chain_doubles(1000 + n() + 2));
    GridChain c = grid_chain(state, 1, 1000 + n() + 2, work.data());
    c.windowed = windowed;
    std::vector<std::vector<double>> out;
    c.jlo = 0;
    c.jhi = c.grid - 1;
    for (int j = 0; j < c.grid; ++j) {
      c.v.q[j] = j <= 1000 ? p0[j] : 0.0;
      c.v.G[j] = 0.0;
    }
    finite_detail::grid_set_active(c);
    size_t check = 0;
    double t_prev = 0.0;
    for (int i = 0; i < n(); ++i) {
      if (windowed) {
        c.keep_lo = plan.lo[i];
        c.keep_hi = plan.hi[i];
        finite_detail::grid_set_active(c);
      }
      finite_detail::rebalance(c.v, c.jlo, c.jhi);
      if (times[i] > t_prev)
        EXPECT_EQ(finite_detail::grid_propagate(c, times[i] - t_prev, false, HUGE_VAL), kWalkOk);
      std::vector<double> b(1001, -HUGE_VAL);
      for (int j = c.jlo; j <= c.jhi; ++j) b[c.offset + j] = finite_detail::scaled_log(c.v, j);
      if (kept && check < plan.checks.size() && plan.checks[check] == i) {
        kept->lo.push_back(c.offset + c.jlo);
        kept->hi.push_back(c.offset + c.jhi);
        kept->start.push_back(static_cast<long long>(kept->values.size()));
        for (int I = c.offset + c.jlo; I <= c.offset + c.jhi; ++I)
          kept->values.push_back(static_cast<float>(b[I]));
        ++check;
      }
      out.push_back(b);
      if (i < n() - 1) finite_detail::grid_event_from_present(c, codes[i]);
      t_prev = times[i];
    }
    state.ki = 0;
    state.N = 1000;
    return out;
  }
};

}  // namespace

TEST_F(Pilot, BlockOneCarriesBAndFWithOneNormaliserAtEveryAge) {
  // f from one infected host at the root, carried down by the transposed
  // operators: f b summed over the states is b_root(1) at every age, to
  // rounding, over 1200 time points whose b spans thousands of log-units.
  WindowPlan plan;
  ASSERT_EQ(finite_detail::plan_windows(n(), times.data(), codes.data(), p0.data(), 0.0, &plan),
            kWalkOk);
  const std::vector<std::vector<double>> b = walk_b(plan, false, nullptr);
  const finite_detail::IntervalRecord& rec = plan.record;
  std::vector<double> work(grid_chain_doubles(1000 + n() + 2));
  GridChain c = grid_chain(state, 1, 1000 + n() + 2, work.data());
  c.jlo = 0;
  c.jhi = c.grid - 1;
  finite_detail::grid_take_record(c, rec, n() - 1);
  for (int j = 0; j < c.grid; ++j)
    finite_detail::scaled_set_log(c.v, j, c.offset + j == 1 ? 0.0 : -HUGE_VAL);
  finite_detail::rebalance(c.v, c.jlo, c.jhi);
  const double z = b.back()[1];
  double worst = 0.0;
  for (int i = n() - 1; i >= 0; --i) {
    std::vector<double> fb;
    for (int j = c.jlo; j <= c.jhi; ++j) {
      const double f = finite_detail::scaled_log(c.v, j);
      if (f > -HUGE_VAL && b[i][c.offset + j] > -HUGE_VAL) fb.push_back(f + b[i][c.offset + j]);
    }
    ASSERT_FALSE(fb.empty()) << i;
    worst = std::fmax(worst, std::fabs(log_sum(fb) - z));
    const double dt = times[i] - (i > 0 ? times[i - 1] : 0.0);
    if (dt > 0) ASSERT_EQ(finite_detail::grid_propagate(c, dt, true, HUGE_VAL), kWalkOk);
    if (i > 0) {
      finite_detail::grid_event_from_root(c, codes[i - 1]);
      finite_detail::grid_take_record(c, rec, i - 1);
      finite_detail::rebalance(c.v, c.jlo, c.jhi);
    }
  }
  EXPECT_LT(worst, 1e-9 * std::fabs(z));
}

TEST_F(Pilot, CheckTakesThePilotsWindowsAndRefusesWindowsCutThroughThePosterior) {
  WindowPlan plan;
  ASSERT_EQ(finite_detail::plan_windows(n(), times.data(), codes.data(), p0.data(), 0.0, &plan),
            kWalkOk);
  ASSERT_FALSE(plan.checks.empty());
  const std::vector<std::vector<double>> full = walk_b(plan, false, nullptr);
  std::vector<double> root = full.back();

  KeptVectors kept;
  const std::vector<std::vector<double>> on_plan = walk_b(plan, true, &kept);
  double margin = 0.0;
  ASSERT_EQ(finite_detail::check_windows(n(), times.data(), codes.data(), 0.0, plan, kept,
                                         root.data(), &margin),
            kWalkOk);
  EXPECT_GE(margin, 60.0);
  // What the windows drop is negligible: the root entries agree with the
  // walk on every state.
  for (int k = 1; k <= 5; ++k) EXPECT_NEAR(on_plan.back()[k], full.back()[k], 1e-9) << k;

  // Windows whose upper end is cut halfway to their middle lose the
  // posterior's upper tail, and the check says so.
  WindowPlan cut = plan;
  for (int i = 0; i < n(); ++i) cut.hi[i] = cut.lo[i] + (cut.hi[i] - cut.lo[i]) / 2;
  KeptVectors kept_cut;
  walk_b(cut, true, &kept_cut);
  double cut_margin = 0.0;
  ASSERT_EQ(finite_detail::check_windows(n(), times.data(), codes.data(), 0.0, cut, kept_cut,
                                         root.data(), &cut_margin),
            kWalkOk);
  EXPECT_LT(cut_margin, 60.0);
}
