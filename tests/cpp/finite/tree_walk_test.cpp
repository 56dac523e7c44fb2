#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "finite/hooks.h"
#include "finite/workspace.h"
#include "finite_fixture.h"
#include "r_session.h"

namespace {

// Stands in for expmv: records every sub-step length, multiplies the vector
// by a fixed factor and reports a chosen Taylor degree and term counter.
struct FakeExpmv {
  static std::vector<double> steps;
  static double factor;
  static int m, k, info, negate;
  static void call(double t, int n, expmv_product_fn, expmv_norm_fn, expmv_trace_fn, double* b, int,
                   int, int, double*, int, char, double, char, int, int, int* info_out, int,
                   double*, int, int* iwrk) {
    steps.push_back(t);
    if (info < 0) {
      *info_out = info;
      return;
    }
    for (int i = 0; i < n; ++i) b[i] *= factor;
    if (negate >= 0) b[negate] = -b[negate];
    iwrk[0] = m;
    iwrk[1] = k;
  }
};
std::vector<double> FakeExpmv::steps;
double FakeExpmv::factor = 1.0;
int FakeExpmv::m = 10, FakeExpmv::k = 5, FakeExpmv::info = 0, FakeExpmv::negate = -1;

const double kInf = HUGE_VAL;

}  // namespace

class FiniteIntegrator : public FiniteRecord {
 protected:
  std::vector<double> Nv, bv, mv, pv;
  std::vector<double> work;
  std::vector<int> iwork;

  void SetUp() override {
    FiniteRecord::SetUp();
    FakeExpmv::steps.clear();
    FakeExpmv::factor = 1.0;
    FakeExpmv::m = 10;
    FakeExpmv::k = 5;
    FakeExpmv::info = 0;
    FakeExpmv::negate = -1;
  }
  void TearDown() override {
    finite_expmv = expmv;
    FiniteRecord::TearDown();
  }

  // Rate periods (N, beta, mu, psi), filled in as rDravolin fills the record.
  void periods(const std::vector<std::vector<double>>& rows, int ki, int rescale = 1,
               int verbose = 0) {
    Nv.clear();
    bv.clear();
    mv.clear();
    pv.clear();
    for (const auto& r : rows) {
      Nv.push_back(r[0]);
      bv.push_back(r[1]);
      mv.push_back(r[2]);
      pv.push_back(r[3]);
    }
    int Nmax = 0;
    for (double N : Nv) Nmax = std::max(Nmax, static_cast<int>(std::ceil(N)));
    model(static_cast<int>(std::ceil(Nv[0])), ki, bv[0], mv[0], pv[0], Nv[0], true, Nmax);
    state.nrates = static_cast<int>(rows.size());
    state.Nvec = Nv.data();
    state.betavec = bv.data();
    state.muvec = mv.data();
    state.psivec = pv.data();
    state.rescale = rescale;
    state.verbose = verbose;
  }

  // Vectors longer than the first period's state space.
  void widen(int Nmax) {
    state.Nmax = Nmax;
    band.assign(3 * (Nmax + 1), NAN);
    state.mat = band.data();
  }

  std::vector<double> run(const std::vector<double>& times, const std::vector<int>& codes,
                          std::vector<double> p, double t0 = 0.0, int short_d = 0,
                          int short_i = 0) {
    const int Nmax = state.Nmax;
    work.assign(finite_walk_doubles(Nmax, state.p_max, state.m_max) - short_d, -7.0);
    iwork.assign(finite_walk_ints(Nmax) - short_i, -7);
    work[0] = t0;
    dravolin(static_cast<int>(times.size()), times.data(), codes.data(), p.data(),
             static_cast<int>(work.size()), work.data(), static_cast<int>(iwork.size()),
             iwork.data());
    return p;
  }

  static std::vector<double> ramp(int len) {
    std::vector<double> p(len);
    for (int k = 0; k < len; ++k) p[k] = 0.05 * (k + 1);
    return p;
  }
};

TEST_F(FiniteIntegrator, WorkspaceSizesAreTestedFirst) {
  const auto p0 = ramp(7);
  for (int verbose : {0, 1}) {
    periods({{6, 2.0, 0.5, 0.25}}, 1, 1, verbose);
    for (auto shortfall : {std::make_pair(1, 0), std::make_pair(0, 1)}) {
      ConsoleCapture out;
      EXPECT_EQ(run({}, {}, p0, 0.0, shortfall.first, shortfall.second), p0);
      EXPECT_EQ(out.text(), verbose ? "Not enough memory supplied!" : "");
    }
  }
  periods({{6, 2.0, 0.5, 0.25}}, 1);
  ConsoleCapture quiet;
  EXPECT_NE(run({}, {}, p0), p0);  // exact sizes are enough
  EXPECT_EQ(quiet.text(), "");
  // With the record defaults: 11 Nmax + 798 doubles and 2 Nmax + 6 ints.
  for (long long Nmax : {1LL, 6LL, 1000LL}) {
    EXPECT_EQ(finite_walk_doubles(Nmax, EXPO_DEFAULT_P_MAX, EXPO_DEFAULT_M_MAX), 11 * Nmax + 798);
    EXPECT_EQ(finite_walk_ints(Nmax), 2 * Nmax + 6);
  }
}

TEST_F(FiniteIntegrator, NoTimePointsGivesTheLogOfTheInitialVector) {
  periods({{6, 2.0, 0.5, 0.25}}, 1);
  const auto p0 = ramp(7);
  const auto p = run({}, {}, p0);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(p[k], std::log(p0[k]), 1e-15) << k;
  // Unit norm: no scale, entries passed through the logarithm unchanged.
  std::vector<double> unit(7, 0.0);
  unit[3] = 1.0;
  const auto q = run({}, {}, unit);
  EXPECT_EQ(q[3], 0.0);
  EXPECT_EQ(q[2], -kInf);
  // Without rescaling the entries are densities and may exceed 1.
  periods({{2, 2.0, 0.5, 0.25}}, 0, 0);
  const auto r = run({}, {}, {2.0, 0.5, 1.0});
  EXPECT_EQ(r[0], std::log(2.0));
  EXPECT_EQ(r[1], std::log(0.5));
  EXPECT_EQ(r[2], 0.0);
  // A vector without mass has no likelihood.
  periods({{4, 2.0, 0.5, 0.25}}, 0);
  for (double v : run({1.0}, {0}, std::vector<double>(5, 0.0))) EXPECT_EQ(v, -kInf);
}

TEST_F(FiniteIntegrator, EventsAtEqualTimes) {
  // Every interval has length 0, so only the event operators act; without
  // rescaling the output is the log of the vector after the events.
  struct Case {
    std::vector<int> codes;
    int ki0, ki1;
    std::vector<double> after;
  };
  const double psi = 0.25;
  const auto in = ramp(7);
  auto scaled = [&](std::vector<double> v) {
    for (double& x : v) x *= psi;
    return v;
  };
  const Case cases[] = {
      {{0, 9}, 1, 2, scaled({0, 0, 0.10, 0.15, 0.20, 0.25, 0.30})},
      {{2, 9}, 1, 2, scaled({0, 0, 0.15, 0.20, 0.25, 0.30, 0.35})},
      {{4, 9}, 1, 2, {0, 0, 0.15, 0.20, 0.25, 0.30, 0.35}},
      {{-1, 5, 9}, 1, 1, in},  // unknown codes change nothing
      {{9, 0}, 1, 1, in},      // the last code is never applied
      {{9, 3}, 1, 1, in},
  };
  for (const Case& c : cases) {
    periods({{6, 2.0, 0.5, psi}, {3, 1.0, 0.5, psi}}, c.ki0, 0);
    const auto p = run(std::vector<double>(c.codes.size(), 0.0), c.codes, in);
    EXPECT_EQ(state.ki, c.ki1);
    EXPECT_EQ(state.N, 6);
    for (int k = 0; k < 7; ++k)
      EXPECT_DOUBLE_EQ(p[k], std::log(c.after[k])) << c.codes[0] << " " << k;
  }
  // Transmission: ki falls by one.
  periods({{6, 2.0, 0.5, psi}}, 3, 0);
  const auto p = run({0, 0}, {1, 9}, in);
  EXPECT_EQ(state.ki, 2);
  EXPECT_DOUBLE_EQ(p[2], std::log(2 * lambdaSI(2) * in[3]));
  EXPECT_EQ(p[6], -kInf);
}

TEST_F(FiniteIntegrator, RateShiftsInstallTruncatedSizesAndClearEntries) {
  // The caller rounds a first period's 10.7 up (N = 11); a shift truncates.
  periods({{10.7, 2.0, 0.5, 0.25}, {10.7, 1.0, 0.2, 0.1}}, 1, 0);
  EXPECT_EQ(state.N, 11);
  auto p = run({0, 0}, {3, 9}, ramp(12));
  EXPECT_EQ(state.N, 10);
  EXPECT_EQ(state.irate, 1);
  EXPECT_EQ(state.beta, 1.0);
  EXPECT_EQ(state.mu, 0.2);
  EXPECT_EQ(state.psi, 0.1);
  EXPECT_EQ(state.K, 10.7);
  for (int k = 0; k <= 10; ++k) EXPECT_DOUBLE_EQ(p[k], std::log(0.05 * (k + 1)));
  EXPECT_EQ(p[11], 0.05 * 12);  // above the final N: the caller's value
  // Shrinking then growing again: the entries that left come back as zeros.
  periods({{8, 2.0, 0.5, 0.25}, {5, 2.0, 0.5, 0.25}, {8, 2.0, 0.5, 0.25}}, 1, 0);
  p = run({0, 0, 0}, {3, 3, 9}, ramp(9));
  for (int k = 0; k <= 5; ++k) EXPECT_DOUBLE_EQ(p[k], std::log(0.05 * (k + 1)));
  for (int k = 6; k <= 8; ++k) EXPECT_EQ(p[k], -kInf);
  // Growing: stale values between the old and the new N are cleared.
  periods({{5, 2.0, 0.5, 0.25}, {8, 2.0, 0.5, 0.25}}, 1, 0);
  std::vector<double> stale = ramp(9);
  p = run({0, 0}, {3, 9}, stale);
  EXPECT_EQ(state.N, 8);
  for (int k = 6; k <= 8; ++k) EXPECT_EQ(p[k], -kInf);
  // One period only: every shift is ignored, and said so at level 2.
  periods({{5, 2.0, 0.5, 0.25}}, 1, 0, 2);
  ConsoleCapture out;
  p = run({0, 0, 0}, {3, 3, 9}, ramp(6));
  EXPECT_EQ(state.irate, 2);
  EXPECT_EQ(state.N, 5);
  const std::string ignored =
      "Not enough parameters supplied to shift rates. Ignoring rate shift!\n";
  EXPECT_NE(out.text().find(ignored + ignored), std::string::npos) << out.text();
}

TEST_F(FiniteIntegrator, RateShiftMessages) {
  periods({{6, 2.0, 0.5, 0.25}, {4.5, 1.5, 0.25, 0.125}}, 1, 1, 2);
  ConsoleCapture out;
  run({0, 0}, {3, 9}, ramp(7));
  EXPECT_NE(out.text().find("Rate shift!\n"
                            "  OLD: N = 6, beta = 2.000000, mu = 0.500000, psi = 0.250000\n"
                            "  NEW: N = 4, beta = 1.500000, mu = 0.250000, psi = 0.125000\n"),
            std::string::npos)
      << out.text();
  EXPECT_EQ(out.text().find("Running dravolin with parameters:\n N    = 7\n ki   = 1\n"
                            " beta = 2\n mu   = 0.5\n psi  = 0.25\n n    = 2\n |v|  = "),
            0u)
      << out.text();
}

TEST_F(FiniteIntegrator, NegativeTimeStepStopsTheWalk) {
  struct Case {
    std::vector<double> times;
    double t0;
    const char* text;
  };
  const Case cases[] = {
      {{0.0, -0.3, 1.0},
       0.0,
       "Negative dt (-0.300000) at time step 1! Aborting.\n"
       "Numer of time points: n = 3\nt(0)   = 0.0000e+00\nt(i)   = 0.0000e+00\n"
       "t(i+1) = -3.0000e-01\ndt     = -3.0000e-01\n"},
      {{0.5, 0.5},
       1.0,
       "Negative dt (-0.500000) at time step 0! Aborting.\n"
       "Numer of time points: n = 2\nt(0)   = 5.0000e-01\nt(i)   = 1.0000e+00\n"
       "t(i+1) = 5.0000e-01\ndt     = -5.0000e-01\n"},
  };
  for (const Case& c : cases)
    for (int verbose : {0, 1}) {
      periods({{6, 2.0, 0.5, 0.25}}, 1, 1, verbose);  // quiet calls print nothing
      widen(7);
      ConsoleCapture out;
      const auto p = run(c.times, {9, 9, 9}, ramp(8), c.t0);
      EXPECT_EQ(out.text(), verbose ? c.text : "");
      // Every entry, not one, and also those above N: none may be read back
      // as a log-value.
      for (int k = 0; k <= 7; ++k) EXPECT_EQ(p[k], -kInf) << k;
    }
}

TEST_F(FiniteIntegrator, RescalingFailureAndEmptiedVector) {
  periods({{3, 2.0, 0.5, 1e25}}, 1, 1, 0);
  {
    ConsoleCapture out;
    for (double v : run({0, 0}, {0, 9}, {0.0, 0.0, 0.6, 0.8})) EXPECT_EQ(v, -kInf);
    EXPECT_EQ(out.text(), "");
  }
  periods({{3, 2.0, 0.5, 1e25}}, 1, 1, 1);
  {
    ConsoleCapture out;
    const auto p = run({0, 0}, {0, 9}, {0.0, 0.0, 0.6, 0.8});
    // After the sampling the vector is 1e25 * (0, 0, 0, 0.6).
    char norm[64];
    std::snprintf(norm, sizeof norm, "||p0|| = %14.8e\n", 0.6e25);
    EXPECT_EQ(out.text(), std::string("Problem with 2-norm of vector in rescaling!\n"
                                      "Most likely ki >= N.\n||pT|| = 0.0\n") +
                              norm);
    for (double v : p) EXPECT_EQ(v, -kInf);
  }
  state.verbose = 3;
  periods({{3, 2.0, 0.5, 1e25}}, 1, 1, 3);
  {
    ConsoleCapture out;
    run({0, 0}, {0, 9}, {0.0, 0.0, 0.6, 0.8});
    EXPECT_NE(out.text().find("  pT(  0) = 0.000000e+00\n  pT(  1) = 0.000000e+00\n"
                              "  pT(  2) = 0.000000e+00\n  pT(  3) = 6.000000e+24\n"),
              std::string::npos)
        << out.text();
  }
  // psi = 0: a sampling removes all mass; the answer is -Inf, not NaN.
  for (int rescale : {0, 1}) {
    periods({{3, 2.0, 0.5, 0.0}}, 1, rescale, 0);
    for (double v : run({0, 0}, {0, 9}, {0.0, 0.3, 0.6, 0.8})) EXPECT_EQ(v, -kInf);
  }
}

TEST_F(FiniteIntegrator, SubdivisionAddsOneEqualSubStepAtATime) {
  finite_expmv = FakeExpmv::call;
  struct Case {
    int m, k;
    size_t calls;
  };
  // Degree above 40 with the whole series used: restart with s + 1 steps
  // until s = 1000 (999 abandoned single calls, then 1000 sub-steps).
  const Case cases[] = {{45, 46, 1999}, {45, 45, 1}, {40, 41, 1}, {41, 42, 1999}};
  for (const Case& c : cases) {
    FakeExpmv::steps.clear();
    FakeExpmv::m = c.m;
    FakeExpmv::k = c.k;
    FakeExpmv::factor = 1.001;
    periods({{6, 2.0, 0.5, 0.25}}, 1, 0, 0);
    const auto in = ramp(7);
    const auto p = run({2.0}, {9}, in);
    ASSERT_EQ(FakeExpmv::steps.size(), c.calls) << c.m << " " << c.k;
    if (c.calls == 1) {
      EXPECT_EQ(FakeExpmv::steps[0], 2.0);
      continue;
    }
    for (int s = 1; s < 1000; ++s) EXPECT_EQ(FakeExpmv::steps[s - 1], 2.0 / s);
    for (size_t j = 999; j < c.calls; ++j) EXPECT_EQ(FakeExpmv::steps[j], 2.0 / 1000);
    // Every abandoned attempt restarts from the saved vector.
    EXPECT_NEAR(p[3], std::log(in[3]) + 1000 * std::log(1.001), 1e-9);
  }
  periods({{6, 2.0, 0.5, 0.25}}, 1, 1, 3);
  FakeExpmv::steps.clear();
  FakeExpmv::m = 45;
  FakeExpmv::k = 46;
  ConsoleCapture out;
  run({2.0}, {9}, ramp(7));
  EXPECT_NE(out.text().find("Decreasing time step (2).\n"), std::string::npos);
  EXPECT_NE(out.text().find("Decreasing time step (1000).\n"), std::string::npos);
  EXPECT_EQ(out.text().find("Decreasing time step (1001).\n"), std::string::npos);
}

TEST_F(FiniteIntegrator, PropagationFailureAndProgressLines) {
  finite_expmv = FakeExpmv::call;
  FakeExpmv::info = -1;
  periods({{6, 2.0, 0.5, 0.25}}, 1, 1, 0);
  widen(7);
  auto p = run({1.0, 2.0}, {9, 9}, ramp(8));
  for (int k = 0; k <= 7; ++k) EXPECT_EQ(p[k], -kInf);
  // One propagation for n = 1, and its progress line at level 2.
  FakeExpmv::info = 0;
  FakeExpmv::steps.clear();
  FakeExpmv::m = 12;
  FakeExpmv::k = 7;
  FakeExpmv::factor = 0.5;
  periods({{6, 2.0, 0.5, 0.25}}, 1, 1, 2);
  std::vector<double> unit(7, 0.0);
  unit[2] = 1.0;
  ConsoleCapture out;
  p = run({1.5}, {4}, unit);
  EXPECT_EQ(FakeExpmv::steps, std::vector<double>{1.5});
  EXPECT_EQ(state.ki, 1);  // the last code is not applied
  char line[128];
  std::snprintf(line, sizeof line, "%6d/%1d %8f %5d %8.4e % 8.4e | %2d %2d\n", 0, 4, 1.5, 1, 2.0,
                std::log(0.5), 12, 7);
  EXPECT_NE(out.text().find(line), std::string::npos) << out.text();
  EXPECT_DOUBLE_EQ(p[2], std::log(0.5));
  EXPECT_NE(out.text().find("p0(1) = 0, scale = -0.693147\n p(1) = -inf\n"), std::string::npos)
      << out.text();
}

TEST_F(FiniteIntegrator, NegativeEntriesAndZeroNorm) {
  finite_expmv = FakeExpmv::call;
  // A negative entry after a step is set to 0, reported from level 2 on.
  for (int verbose : {1, 2}) {
    FakeExpmv::negate = 3;
    periods({{6, 2.0, 0.5, 0.25}}, 1, 0, verbose);
    ConsoleCapture out;
    const auto p = run({1.0}, {9}, ramp(7));
    EXPECT_EQ(p[3], -kInf);
    EXPECT_DOUBLE_EQ(p[4], std::log(0.25));
    EXPECT_EQ(out.text().find("Negative probabilities! p(3) = -0.2\n") != std::string::npos,
              verbose == 2)
        << out.text();
  }
  // A step that leaves nothing: the walk stops, said from level 2 on.
  FakeExpmv::negate = -1;
  FakeExpmv::factor = 0.0;
  for (int verbose : {1, 2}) {
    periods({{6, 2.0, 0.5, 0.25}}, 1, 1, verbose);
    ConsoleCapture out;
    for (double v : run({1.0, 2.0}, {9, 9}, ramp(7))) EXPECT_EQ(v, -kInf);
    EXPECT_EQ(out.text().find("Vector norm is zero. Aborting.\n") != std::string::npos,
              verbose == 2);
  }
}

// rDravolin: its four allocations, and the refusals that come before them.
namespace {
int alloc_calls = 0;
int alloc_fail_at = -1;
void* counting_alloc(std::size_t bytes) {
  ++alloc_calls;
  return alloc_calls == alloc_fail_at ? nullptr : std::malloc(bytes);
}
}  // namespace

class FiniteRDravolin : public ::testing::Test {
 protected:
  void SetUp() override {
    alloc_calls = 0;
    alloc_fail_at = -1;
    finite_alloc = counting_alloc;
  }
  void TearDown() override { finite_alloc = std::malloc; }

  std::vector<double> call(std::vector<double> Nv, std::vector<double> p, int verbose = 0) {
    std::vector<double> b(Nv.size(), 2.0), m(Nv.size(), 0.5), s(Nv.size(), 0.25);
    std::vector<double> times = {0.0, 0.0};
    std::vector<int> codes = {9, 9};
    int ki = 1, n = 2, P = static_cast<int>(Nv.size()), SI = 1, rescale = 1;
    double t0 = 0;
    rDravolin(Nv.data(), &ki, b.data(), m.data(), s.data(), &n, &P, times.data(), codes.data(),
              p.data(), &t0, &SI, &verbose, &rescale);
    EXPECT_EQ(expo, nullptr);
    return p;
  }
};

TEST_F(FiniteRDravolin, RunsWithFourAllocationsAndClearsTheRecord) {
  const auto p = call({4.0, 2.5}, {0.0, 0.5, 0.5, 0.5, 0.5});
  EXPECT_EQ(alloc_calls, 4);
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(p[k], std::log(0.5), 1e-15);
  EXPECT_EQ(p[0], -kInf);
}

TEST_F(FiniteRDravolin, FailedAllocationGivesMinusInfinity) {
  for (int fail = 1; fail <= 4; ++fail) {
    alloc_calls = 0;
    alloc_fail_at = fail;
    ConsoleCapture out;
    const auto p = call({4.0}, {0.0, 0.5, 0.5, 0.5, 0.5}, 1);
    EXPECT_EQ(alloc_calls, 4);
    for (double v : p) EXPECT_EQ(v, -kInf);
    EXPECT_EQ(out.text(), "Error: memory allocation failed!\n");
  }
}

TEST_F(FiniteRDravolin, RefusesSizesBeforeAllocating) {
  struct Case {
    std::vector<double> Nv;
    size_t len;
    const char* text;
  };
  const Case cases[] = {
      {{0.0}, 1, "Error: the largest population size is below 1!\n"},
      {{0.4, -0.5}, 2, "Error: population sizes must be finite and non-negative!\n"},
      {{3.0, NAN}, 4, "Error: population sizes must be finite and non-negative!\n"},
      {{3.0, HUGE_VAL}, 4, "Error: population sizes must be finite and non-negative!\n"},
      // Some 2.4 GB of band and workspaces: refused, only p is touched.
      {{2e7}, 20000001, "Error: the workspace for N = 20000000 exceeds the memory limit!\n"},
  };
  for (const Case& c : cases) {
    alloc_calls = 0;
    ConsoleCapture out;
    const auto p = call(c.Nv, std::vector<double>(c.len, 0.5), 1);
    EXPECT_EQ(alloc_calls, 0);
    EXPECT_EQ(out.text(), c.text);
    EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](double v) { return v == -kInf; }));
  }
  // Beyond int32 lengths: 11 (Nmax + 1) + 798 no longer fits.
  EXPECT_FALSE(finite_workspace_fits(finite_workspace(200000000LL)));
  EXPECT_TRUE(finite_workspace_fits(finite_workspace(1000000LL)));
}
