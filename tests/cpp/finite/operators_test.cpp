#include <climits>
#include <cmath>
#include <vector>

#include "finite/band.h"
#include "finite/window.h"
#include "finite_fixture.h"

using FiniteOperators = FiniteRecord;

TEST_F(FiniteOperators, InitExpoSetsTheDefaults) {
  ExpoState s;
  s.N = 7;
  s.ki = 3;
  s.beta = s.mu = s.psi = s.K = s.shift = s.tol = 9.0;
  s.nrates = s.irate = s.verbose = s.istart = s.Nmax = 4;
  s.rescale = 0;
  s.SI = 0;
  s.p_max = s.m_max = 1;
  double dummy = 0;
  s.Nvec = s.betavec = s.muvec = s.psivec = s.mat = &dummy;
  s.lambda = lambdaInf;
  EXPECT_EQ(init_expo(&s), &s);
  EXPECT_EQ(s.N, 0);
  EXPECT_EQ(s.ki, 0);
  EXPECT_EQ(s.nrates, 0);
  EXPECT_EQ(s.irate, 0);
  EXPECT_EQ(s.beta, 0.0);
  EXPECT_EQ(s.mu, 0.0);
  EXPECT_EQ(s.psi, 0.0);
  EXPECT_EQ(s.K, 0.0);
  EXPECT_EQ(s.shift, 0.0);
  EXPECT_EQ(s.tol, 0.0);
  EXPECT_EQ(s.Nvec, nullptr);
  EXPECT_EQ(s.betavec, nullptr);
  EXPECT_EQ(s.muvec, nullptr);
  EXPECT_EQ(s.psivec, nullptr);
  EXPECT_EQ(s.mat, nullptr);
  EXPECT_EQ(s.lambda, nullptr);
  EXPECT_EQ(s.verbose, 0);
  EXPECT_EQ(s.rescale, 1);
  EXPECT_EQ(s.SI, 1);
  EXPECT_EQ(s.istart, 0);
  EXPECT_EQ(s.expmvOp, &matFuncExpmvShifted);
  EXPECT_EQ(s.normOp, &matFuncOneNormShifted);
  EXPECT_EQ(s.traceOp, &matFuncTrace);
  EXPECT_EQ(s.transOp, &transEvent);
  EXPECT_EQ(s.sampleOp, &sampleEvent);
  EXPECT_EQ(s.sampleNoShiftOp, &sampleEventNoShift);
  EXPECT_EQ(s.p_max, 8);
  EXPECT_EQ(s.m_max, 55);
  EXPECT_EQ(s.Nmax, 0);
  EXPECT_EQ(s.from_present, 0);
}

TEST_F(FiniteOperators, RateFunctions) {
  // lambdaSI uses the unrounded K, not N, and is clipped at 0.
  model(6, 0, 2.0, 0.1, 0.1, 10.5);
  struct {
    int I;
    double si;
  } si[] = {{-3, 0.0}, {0, 0.0}, {1, (1.0 - 1 / 10.5) * 2.0}, {10, (1.0 - 10 / 10.5) * 2.0},
            {11, 0.0}, {40, 0.0}};
  for (auto c : si) EXPECT_EQ(lambdaSI(c.I), c.si) << c.I;
  state.K = 10.0;
  EXPECT_EQ(lambdaSI(10), 0.0);
  // lambdaInf is beta on the active states 1..N only.
  struct {
    int I;
    double inf;
  } inf[] = {{-1, 0.0}, {0, 0.0}, {1, 2.0}, {6, 2.0}, {7, 0.0}};
  for (auto c : inf) EXPECT_EQ(lambdaInf(c.I), c.inf) << c.I;
}

TEST_F(FiniteOperators, ProductsApplyTheGenerator) {
  struct Case {
    int N, ki;
    double beta, mu, psi, K, s;
    bool si;
  };
  const Case cases[] = {
      {6, 0, 1.3, 0.4, 0.2, 6.0, 0.0, true},  {6, 2, 1.3, 0.4, 0.2, 6.0, -2.5, true},
      {9, 3, 2.0, 0.1, 0.7, 8.5, 1.75, true}, {5, 1, 0.9, 0.3, 0.3, 5.0, -1.0, false},
      {4, 4, 1.0, 1.0, 1.0, 4.0, 0.5, true},  {3, 5, 1.0, 1.0, 1.0, 3.0, 0.5, true}};
  for (const Case& c : cases) {
    model(c.N, c.ki, c.beta, c.mu, c.psi, c.K, c.si, c.N + 2);
    state.shift = c.s;
    initMat();
    std::vector<double> x(c.N + 3), y(c.N + 3, 42.0), z(c.N + 3, 42.0);
    for (int I = 0; I <= c.N; ++I) x[I] = 0.1 + 0.37 * I - 0.02 * I * I;
    x[c.N + 1] = x[c.N + 2] = 1e300;  // beyond N: never read
    const double alpha = 0.7;
    matFuncExpmvShifted('T', 99, 99, alpha, x.data(), y.data());
    const auto A = dense(c.s);
    for (int I = 0; I <= c.N; ++I) {
      double ref = 0;
      for (int J = 0; J <= c.N; ++J) ref += alpha * A[I * (c.N + 1) + J] * x[J];
      if (I < c.ki) {
        EXPECT_EQ(y[I], 0.0);
      }
      EXPECT_NEAR(y[I], ref, 1e-14 * (1 + std::fabs(ref)))
          << "N=" << c.N << " ki=" << c.ki << " I=" << I;
    }
    EXPECT_EQ(y[c.N + 1], 42.0);  // nothing written above N
    // The unshifted product needs neither band nor shift.
    state.mat = nullptr;
    matFuncExpmv('n', 0, 0, alpha, x.data(), z.data());
    const auto A0 = dense(0.0);
    for (int I = 0; I <= c.N; ++I) {
      double ref = 0;
      for (int J = 0; J <= c.N; ++J) ref += alpha * A0[I * (c.N + 1) + J] * x[J];
      EXPECT_NEAR(z[I], ref, 1e-14 * (1 + std::fabs(ref)));
    }
    EXPECT_EQ(z[c.N + 1], 42.0);
    // Trace of the unshifted generator over the active rows.
    double trace = 0;
    for (int I = 0; I <= c.N; ++I) trace += A0[I * (c.N + 1) + I];
    EXPECT_NEAR(matFuncTrace(), trace, 1e-13 * (1 + std::fabs(trace)));
    if (c.ki > c.N) {
      EXPECT_EQ(matFuncTrace(), 0.0);
    }
  }
}

TEST_F(FiniteOperators, SingleStateAndNonFiniteEntries) {
  // N = 0, ki = 0: the only row is the shifted diagonal.
  model(0, 0, 1.0, 0.5, 0.5, 1.0, true, 1);
  state.shift = 0.75;
  initMat();
  double x[2] = {3.0, 5.0}, y[2] = {9, 9};
  matFuncExpmvShifted('n', 1, 1, 2.0, x, y);
  EXPECT_EQ(y[0], 2.0 * (-0.75) * 3.0);
  EXPECT_EQ(y[1], 9.0);
  // 0 * Inf in a row gives NaN, which becomes 0; an Inf term stays.
  model(4, 2, 1.0, 0.5, 0.5, 4.0);
  initMat();
  double v[5] = {0, HUGE_VAL, 1, 1, 1}, w[5];
  matFuncExpmvShifted('n', 5, 1, 1.0, v, w);
  EXPECT_EQ(w[2], 0.0);  // (2 - ki) mu * Inf = 0 * Inf
  v[1] = 1;
  v[3] = HUGE_VAL;
  matFuncExpmvShifted('n', 5, 1, 1.0, v, w);
  EXPECT_EQ(w[2], HUGE_VAL);
  EXPECT_EQ(w[4], HUGE_VAL);
  matFuncExpmv('n', 5, 1, 1.0, v, w);
  EXPECT_EQ(w[2], HUGE_VAL);
  v[3] = 1;
  v[1] = HUGE_VAL;
  matFuncExpmv('n', 5, 1, 1.0, v, w);
  EXPECT_EQ(w[2], 0.0);
}

TEST_F(FiniteOperators, ColumnAndRowSumFunctions) {
  // Column sums are the absolute sums of the columns of the dense generator
  // (shifted or not), in every column, the first and last included.
  struct Case {
    int N, ki;
    double beta, mu, psi, K, s;
    bool si;
  };
  const Case cases[] = {{8, 1, 2.0, 0.5, 0.25, 8.0, -3.0, true},
                        {8, 0, 2.0, 0.5, 0.25, 8.0, 1.5, true},
                        {24, 2, 1.4, 0.01, 0.99, 14.5, -9.0, true},  // lambda = 0 from I = 15 on
                        {6, 6, 1.0, 0.3, 0.2, 6.0, 0.5, true},       // only row N active
                        {5, 2, 0.9, 0.3, 0.3, 5.0, -1.0, false}};
  for (const Case& c : cases) {
    model(c.N, c.ki, c.beta, c.mu, c.psi, c.K, c.si);
    state.shift = c.s;
    const auto A = dense(0.0), As = dense(c.s);
    for (int J = 0; J <= c.N; ++J) {
      double sum = 0, sum_s = 0;
      for (int I = 0; I <= c.N; ++I) {
        sum += std::fabs(A[I * (c.N + 1) + J]);
        sum_s += std::fabs(As[I * (c.N + 1) + J]);
      }
      EXPECT_NEAR(matColSum(J), sum, 1e-13 * (1 + sum)) << c.N << " " << c.ki << " " << J;
      EXPECT_NEAR(matColSumShifted(J), sum_s, 1e-13 * (1 + sum_s))
          << c.N << " " << c.ki << " " << J;
    }
  }
  model(8, 1, 2.0, 0.5, 0.25, 8.0);
  EXPECT_EQ(matColSum(0), 0.0);  // below ki
  EXPECT_EQ(matColSum(-1), 0.0);
  EXPECT_EQ(matColSum(9), 0.0);  // beyond N
  // Row-sum function: the absolute row sum, not tested against N or ki.
  const double lam4 = (1 - 4 / 8.0) * 2.0;
  EXPECT_EQ(matRowSum(4), 4 * ((0.5 + lam4) + 0.25) + 5 * lam4 + 3 * 0.5);
  EXPECT_EQ(matRowSum(0), 0.0);
  EXPECT_EQ(matRowSum(-2), 0.0);
  const auto A = dense(0.0);
  for (int r = 1; r < 8; ++r) {
    double abs_sum = 0;
    for (int J = 0; J <= 8; ++J) abs_sum += std::fabs(A[r * 9 + J]);
    EXPECT_NEAR(matRowSum(r), abs_sum, 1e-13) << r;
  }
  // Row N keeps the (N + ki) lambda(N) term although row N has no x[N+1].
  model(5, 1, 2.0, 0.5, 0.25, 5.0, false);
  EXPECT_EQ(matRowSum(5), 5 * ((0.5 + 2.0) + 0.25) + (5 + 1) * 2.0 + 4 * 0.5);
}

TEST_F(FiniteOperators, OneNormsAreTheLargestColumnSum) {
  struct Case {
    int N, ki;
    double beta, mu, psi, K;
    bool si;
  };
  const Case cases[] = {{20, 2, 2.0, 0.5, 0.3, 20, true},
                        {24, 2, 1.425893, 0.01114951, 0.9943743, 14.5, true},  // N above K
                        {10, 0, 0.1, 1.0, 1.0, 10, true},
                        {6, 5, 1.0, 0.0, 0.0, 6, true},
                        {4, 7, 1.0, 0.5, 0.5, 4, true},    // ki > N: no active column
                        {10, 3, 0.0, 0.5, 0.5, 10, true},  // beta = 0
                        {9, 1, 1.5, 0.2, 0.4, 9, false},
                        {0, 0, 1.0, 0.5, 0.5, 1, true}};  // one state: |s|
  for (const Case& c : cases) {
    model(c.N, c.ki, c.beta, c.mu, c.psi, c.K, c.si);
    state.shift = -1.5;
    const auto A = dense(0.0), As = dense(-1.5);
    double best = 0, best_s = 0;
    for (int J = 0; J <= c.N; ++J) {
      double sum = 0, sum_s = 0;
      for (int I = 0; I <= c.N; ++I) {
        sum += std::fabs(A[I * (c.N + 1) + J]);
        sum_s += std::fabs(As[I * (c.N + 1) + J]);
      }
      best = std::fmax(best, sum);
      best_s = std::fmax(best_s, sum_s);
    }
    EXPECT_NEAR(matFuncOneNorm(), best, 1e-13 * (1 + best)) << c.N << " " << c.ki;
    EXPECT_NEAR(matFuncOneNormShifted(), best_s, 1e-13 * (1 + best_s)) << c.N << " " << c.ki;
    if (c.ki > c.N) {
      EXPECT_EQ(matFuncOneNormShifted(), 0.0);
    }
  }
  // The window's norm counts only the rows and columns istart..iend.
  model(12, 1, 2.0, 0.5, 0.3, 12);
  state.shift = 0.25;
  state.istart = 3;
  state.iend = 7;
  initMat();
  const auto As = dense(0.25);
  double best = 0;
  for (int J = 3; J <= 7; ++J) {
    double sum = 0;
    for (int I = 3; I <= 7; ++I) sum += std::fabs(As[I * 13 + J]);
    best = std::fmax(best, sum);
  }
  EXPECT_NEAR(matFuncOneNormWindow(), best, 1e-13 * best);
  EXPECT_NEAR(finite_detail::one_norm_range(3, 7, true), best, 1e-13 * best);
  // NaN rates give a NaN norm, which expmv refuses.
  model(5, 1, 1.0, NAN, 0.5, 5);
  EXPECT_TRUE(std::isnan(matFuncOneNormShifted()));
}

TEST_F(FiniteOperators, InfinityNormEvaluatesOneClosedFormRow) {
  struct Case {
    int N, ki;
    double beta, mu, psi;
    int inf;
  };
  const Case cases[] = {
      // c_inf = rint((0.5N + 0.25 ki) + (0.25N/beta)(mu + psi)), then into [ki, N]
      {20, 2, 2.0, 0.5, 0.3, 12},  // 10.5 + 2.5*0.8 = 12.5 -> 12 (ties to even)
      {10, 2, 1.0, 0.0, 0.0, 6},   // 5.5 -> 6 (ties to even)
      {10, 0, 0.1, 1.0, 1.0, 10},  // beyond N: clamped to N
      {6, 5, 1.0, 0.0, 0.0, 5},    // below ki: raised to ki
      {10, 3, 0.0, 0.5, 0.5, 3},   // beta = 0: infinite position -> ki
      {10, 3, 0.0, 0.0, 0.0, 3},   // 0/0: NaN position -> ki
  };
  for (const Case& c : cases) {
    model(c.N, c.ki, c.beta, c.mu, c.psi, c.N);
    EXPECT_EQ(matFuncInfNorm(), matRowSum(c.inf)) << c.N << " " << c.ki;
  }
}

TEST_F(FiniteOperators, EventOperators) {
  // N = 5 inside a vector of Nmax + 1 = 7 entries; entry 6 must stay.
  model(5, 2, 2.0, 0.5, 0.25, 5.0, true, 6);
  const double in[7] = {1, 2, 3, 4, 5, 6, 7};
  double out[7];
  auto reset = [&] {
    for (double& v : out) v = -9;
  };
  reset();
  transEvent(in, out);
  const double trans[7] = {
      0, 2 * lambdaSI(1) * 3, 2 * lambdaSI(2) * 4, 2 * lambdaSI(3) * 5, 2 * lambdaSI(4) * 6, 0, -9};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], trans[k]) << k;
  reset();
  sampleEvent(in, out);
  const double sample[7] = {0, 0, 0.25 * 2, 0.25 * 3, 0.25 * 4, 0.25 * 5, -9};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], sample[k]) << k;
  reset();
  sampleEventNoShift(in, out);  // ki = 2 in force
  const double noshift[7] = {0, 0, 0.25 * 3, 0.25 * 4, 0.25 * 5, 0.25 * 6, -9};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], noshift[k]) << k;

  // Small state spaces: only the boundary entries are written.
  for (int N : {0, 1}) {
    model(N, 0, 2.0, 0.5, 0.25, 3.0, true, 3);
    reset();
    sampleEvent(in, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], -9.0);
    reset();
    transEvent(in, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[N], 0.0);
    EXPECT_EQ(out[2], -9.0);
    if (N == 1) {
      EXPECT_EQ(out[1], 0.0);
    }
  }
  // On a walk from the present, a sampling while no lineage is extant may
  // take the last infected host (entry 1 from entry 0); with a lineage
  // extant that state stays impossible. The window event does the same.
  for (int ki : {0, 1}) {
    model(5, ki, 2.0, 0.5, 0.25, 5.0, true, 6);
    state.from_present = 1;
    reset();
    sampleEvent(in, out);
    const double last[7] = {0, ki == 0 ? 0.25 * 1 : 0.0, 0.25 * 2, 0.25 * 3, 0.25 * 4, 0.25 * 5,
                            -9};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], last[k]) << ki << " " << k;
    double cur[7] = {1, 2, 3, 4, 5, 6, 0};
    finite_detail::StateWindow w{0, 5};
    finite_detail::window_event(state, cur, w, 0);
    EXPECT_EQ(state.ki, ki + 1);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(cur[k], last[k]) << ki << " " << k;
  }
  // More lineages than entries clears the vector and stops at its end.
  model(3, 9, 2.0, 0.5, 0.25, 3.0, true, 3);
  reset();
  sampleEventNoShift(in, out);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], 0.0);
  EXPECT_EQ(out[4], -9.0);
}
