// Accuracy of exp(tA)b against uniformisation in long double, for generators
// of birth-death chains (tridiagonal) and dense random generators, over
// ||tA||_1 from 1e-3 to 1e3, with and without the mean-diagonal shift that
// the likelihood integrator uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "dravolin/expmv.h"
#include "test_operators.h"

using namespace expmv_test;

namespace {

// Tridiagonal operator: sub (below), diag, super (above) diagonals, applied
// as A - shift*I.
struct Tridiagonal {
  int n = 0;
  std::vector<double> sub, diag, super;
  double shift = 0;
};
Tridiagonal* tri = nullptr;

void tri_product(char, int n, int ncols, double alpha, const double* x, double* y) {
  const Tridiagonal& a = *tri;
  for (int j = 0; j < ncols; ++j) {
    const double* xj = x + static_cast<long>(j) * n;
    double* yj = y + static_cast<long>(j) * n;
    for (int i = 0; i < n; ++i) {
      double s = (a.diag[i] - a.shift) * xj[i];
      if (i > 0) s += a.sub[i - 1] * xj[i - 1];
      if (i < n - 1) s += a.super[i] * xj[i + 1];
      yj[i] = alpha * s;
    }
  }
}

double tri_norm() {
  const Tridiagonal& a = *tri;
  double best = 0;
  for (int j = 0; j < a.n; ++j) {
    double s = std::fabs(a.diag[j] - a.shift);
    if (j < a.n - 1) s += std::fabs(a.sub[j]);
    if (j > 0) s += std::fabs(a.super[j - 1]);
    best = std::max(best, s);
  }
  return best;
}

// Runs expmv on the current tridiagonal operator (or dense one when tri is
// null) with ncols columns.
std::vector<double> run_expmv(int n, int ncols, double t, double shift,
                              const std::vector<double>& b, int* info) {
  std::vector<double> x = b;
  std::vector<double> table(55 * 7);
  std::vector<double> wrk(expmv_doubles(n, ncols, 55, 8));
  std::vector<int> iwrk(expmv_ints(n));
  *info = 0;
  expmv(t, n, tri ? tri_product : dense_product, tri ? tri_norm : dense_one_norm, no_trace,
        x.data(), ncols, 55, 8, table.data(), 1, 'd', shift, 0, 0, 0, info,
        static_cast<int>(wrk.size()), wrk.data(), static_cast<int>(iwrk.size()), iwrk.data());
  return x;
}

double worst_seen = 0;

}  // namespace

// The operator, dense or tridiagonal, is cleared after every test.
class ExpmvAccuracy : public CurrentOperatorTest {
 protected:
  void TearDown() override {
    tri = nullptr;
    CurrentOperatorTest::TearDown();
  }
};

TEST_F(ExpmvAccuracy, BirthDeathGenerators) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  for (int n : {10, 31, 100, 200}) {
    for (double kill : {0.0, 0.7}) {
      std::vector<double> birth, death;
      const std::vector<double> dense = birth_death(n, 3.0, 1.0, kill, &birth, &death);
      Tridiagonal a;
      a.n = n;
      for (int i = 0; i < n; ++i) a.diag.push_back(dense[i + i * n]);
      for (int i = 0; i < n - 1; ++i) {
        a.sub.push_back(dense[(i + 1) + i * n]);
        a.super.push_back(dense[i + (i + 1) * n]);
      }
      tri = &a;
      const double norm = tri_norm();
      double trace = 0;
      for (double d : a.diag) trace += d;
      for (double target : {1e-3, 1e-2, 0.1, 1.0, 10.0, 100.0, 1000.0}) {
        const double t = target / norm;
        std::vector<double> b(n);
        for (double& e : b) e = unif(gen);
        if (target == 1.0) std::fill(b.begin(), b.end(), 0.0), b[n / 2] = 1.0;
        const std::vector<double> ref = uniformisation(n, dense, t, b);
        for (bool shifted : {false, true}) {
          a.shift = shifted ? trace / n : 0.0;
          int info;
          std::vector<double> x = run_expmv(n, 1, t, a.shift, b, &info);
          ASSERT_EQ(info, 0);
          const double err = rel_error_1(x, ref);
          worst_seen = std::max(worst_seen, err);
          EXPECT_LE(err, 1e-12) << "n=" << n << " kill=" << kill << " |tA|=" << target
                                << " shifted=" << shifted;
        }
      }
      tri = nullptr;
    }
  }
  std::printf("worst relative 1-norm error (birth-death): %.3e\n", worst_seen);
}

// Dense generators with random rates (and random killing), including a block
// of three columns.
TEST_F(ExpmvAccuracy, DenseRandomGenerators) {
  std::mt19937 gen(99);
  std::exponential_distribution<double> rate(1.0);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  double worst = 0;
  for (int n : {2, 5, 13, 20}) {
    DenseOperator op;
    op.n = n;
    op.a.assign(n * n, 0.0);
    for (int j = 0; j < n; ++j) {
      double out = unif(gen) < 0.5 ? rate(gen) : 0.0;  // killing
      for (int i = 0; i < n; ++i)
        if (i != j) out += op.a[i + j * n] = rate(gen) * (i == (j + 1) % n || unif(gen) < 0.7);
      op.a[j + j * n] = -out;
    }
    dense_current() = &op;
    const double norm = dense_one_norm();
    for (double target : {1e-3, 0.5, 7.0, 80.0, 1000.0}) {
      const double t = target / norm;
      for (int ncols : {1, 3}) {
        std::vector<double> b(n * ncols), ref;
        for (double& e : b) e = unif(gen);
        for (int j = 0; j < ncols; ++j) {
          std::vector<double> col(b.begin() + j * n, b.begin() + (j + 1) * n);
          std::vector<double> r = uniformisation(n, op.a, t, col);
          ref.insert(ref.end(), r.begin(), r.end());
        }
        int info;
        std::vector<double> x = run_expmv(n, ncols, t, 0.0, b, &info);
        ASSERT_EQ(info, 0);
        const double err = rel_error_1(x, ref);
        worst = std::max(worst, err);
        EXPECT_LE(err, 1e-12) << "n=" << n << " |tA|=" << target << " ncols=" << ncols;
      }
    }
    dense_current() = nullptr;
  }
  std::printf("worst relative 1-norm error (dense): %.3e\n", worst);
}

// The reference itself, on the two-state chain with rates a (1 -> 2) and
// c (2 -> 1): exp(tA) e_1 = (c + a e^{-(a+c)t}, a - a e^{-(a+c)t}) / (a + c).
// expmv agrees with the closed form as well.
TEST_F(ExpmvAccuracy, TwoStateClosedForm) {
  const double a = 3.0, c = 0.5;
  DenseOperator op;
  op.n = 2;
  op.a = {-a, a, c, -c};
  dense_current() = &op;
  for (double t : {1e-4, 0.3, 5.0, 150.0}) {
    const double e = std::exp(-(a + c) * t);
    const std::vector<double> exact = {(c + a * e) / (a + c), (a - a * e) / (a + c)};
    const std::vector<double> ref = uniformisation(2, op.a, t, {1.0, 0.0});
    EXPECT_LE(rel_error_1(ref, exact), 3e-16) << t;
    int info;
    const std::vector<double> x = run_expmv(2, 1, t, 0.0, {1.0, 0.0}, &info);
    EXPECT_LE(rel_error_1(x, exact), 1e-14) << t;
  }
}
