// Taylor degree selection: the step table from the cheap bound and from norm
// estimates, the powers of the operator, and reading theta tables from files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dravolin/expmv.h"
#include "test_operators.h"
#include "expmv/theta_taylor.h"

using expmv_detail::theta_taylor;
using namespace expmv_test;

namespace {

double fixed_norm_value = 0.0;
double fixed_norm() { return fixed_norm_value; }

// Calls select_taylor_degree on the current dense operator.
struct Selection {
  int result = 99;
  int used_norm_bound = -5;
  std::vector<double> alpha, d, table;
};

Selection select(double t, int ncols, int m_max, int p_max, int always_estimate,
                 expmv_norm_fn norm) {
  Selection s;
  const int n = dense_current() ? dense_current()->n : 1;
  s.alpha.assign(std::max(p_max, 1), -1.0);
  s.d.assign(std::max(p_max, 1), -1.0);
  s.table.assign(std::max(m_max, 1) * std::max(p_max - 1, 1), -1.0);
  std::vector<double> wrk(norm_estimator_doubles(n));
  std::vector<int> iwrk(norm_estimator_ints(n));
  int product_count = -3;
  s.result = select_taylor_degree(
      n, dense_product, t, nullptr, ncols, norm, m_max, p_max, 'd', s.alpha.data(), s.d.data(),
      s.table.data(), &product_count, &s.used_norm_bound, 0, 0, always_estimate,
      static_cast<int>(wrk.size()), wrk.data(), static_cast<int>(iwrk.size()), iwrk.data());
  EXPECT_EQ(product_count, -3);  // never written
  return s;
}

}  // namespace

// Tests that install a current operator.
using ExpmvSelect = CurrentOperatorTest;
using ExpmvAfunPower = CurrentOperatorTest;

TEST_F(ExpmvSelect, RefusesInvalidDegreeAndPowerLimits) {
  const int cases[][2] = {{55, 1}, {61, 8}, {10, 4}, {55, 0}};
  fixed_norm_value = 1.0;
  for (const auto& c : cases) {
    Selection s = select(1.0, 1, c[0], c[1], 0, fixed_norm);
    EXPECT_EQ(s.result, -1) << c[0] << " " << c[1];
    EXPECT_EQ(s.used_norm_bound, -5);
    for (double e : s.table) EXPECT_EQ(e, -1.0);
    for (double e : s.alpha) EXPECT_EQ(e, -1.0);
  }
  // The limits themselves are accepted.
  EXPECT_EQ(select(1.0, 1, 60, 8, 0, fixed_norm).result, 0);
  EXPECT_EQ(select(1.0, 1, 11, 4, 0, fixed_norm).result, 0);
}

// ||tA||_1 = 63 with the defaults: the cheap bound holds (limit 4*theta_55*88/55).
TEST_F(ExpmvSelect, CheapBoundTable) {
  const int m_max = 55, p_max = 8;
  for (double nu : {63.0, 1.0, 1e-3}) {
    fixed_norm_value = nu / 2;
    Selection s = select(2.0, 1, m_max, p_max, 0, fixed_norm);
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(s.used_norm_bound, 1);
    for (int c = 0; c < p_max - 1; ++c) EXPECT_EQ(s.alpha[c], nu);
    EXPECT_EQ(s.d[0], -1.0);  // no estimates made
    EXPECT_EQ(s.table[54], nu / 9.8674966757534);
    const int first_rows[] = {1, 5, 11, 19, 29, 41, 55};
    for (int c = 1; c <= p_max - 1; ++c)
      for (int m = 1; m <= m_max; ++m) {
        const double e = s.table[(m - 1) + (c - 1) * m_max];
        if (m < first_rows[c - 1])
          EXPECT_EQ(e, 0.0) << m << " " << c;
        else
          EXPECT_EQ(e, nu / theta_taylor[m - 1]) << m << " " << c;
      }
  }
  // The bound depends on the number of columns: 63 is too much for two.
  DenseOperator op;
  op.n = 1;
  op.a = {63.0};
  dense_current() = &op;
  fixed_norm_value = 63.0;
  EXPECT_EQ(select(1.0, 2, m_max, p_max, 0, fixed_norm).used_norm_bound, 0);
  const double limit = 4 * theta_taylor[54] * 8 * 11 / 55;
  fixed_norm_value = limit;
  EXPECT_EQ(select(1.0, 1, m_max, p_max, 0, fixed_norm).used_norm_bound, 1);
  fixed_norm_value = std::nextafter(limit, 100.0);
  EXPECT_EQ(select(1.0, 1, m_max, p_max, 0, fixed_norm).used_norm_bound, 0);
  fixed_norm_value = NAN;
  EXPECT_EQ(select(1.0, 1, m_max, p_max, 0, fixed_norm).used_norm_bound, 0);
}

TEST_F(ExpmvSelect, ZeroOperatorGivesZeroTable) {
  fixed_norm_value = 0.0;
  Selection s = select(1.0, 1, 55, 8, 0, fixed_norm);
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.used_norm_bound, 1);
  for (double e : s.table) EXPECT_EQ(e, 0.0);
}

// Estimates: for a diagonal matrix the estimator is exact, d_p = max|a_ii|;
// for a nilpotent one the powers vanish, so only the first column survives.
TEST_F(ExpmvSelect, EstimatedAlphas) {
  DenseOperator diag;
  diag.n = 3;
  diag.a = {-3, 0, 0, 0, 1, 0, 0, 0, 2};
  dense_current() = &diag;
  Selection s = select(0.5, 1, 55, 8, 1, dense_one_norm);
  EXPECT_EQ(s.used_norm_bound, 0);
  for (int p = 0; p < 8; ++p) EXPECT_NEAR(s.d[p], 1.5, 1e-14);
  for (int c = 0; c < 7; ++c) EXPECT_NEAR(s.alpha[c], 1.5, 1e-14);
  EXPECT_GT(diag.upper_products, 0);
  EXPECT_EQ(diag.products, 0);

  DenseOperator nil;
  nil.n = 2;
  nil.a = {0, 0, 100, 0};  // A = [[0, 100], [0, 0]], A^2 = 0
  dense_current() = &nil;
  s = select(1.0, 1, 55, 8, 1, dense_one_norm);
  EXPECT_EQ(s.d[0], 100.0);
  for (int p = 1; p < 8; ++p) EXPECT_EQ(s.d[p], 0.0);
  EXPECT_EQ(s.alpha[0], 100.0);
  for (int c = 1; c < 7; ++c) EXPECT_EQ(s.alpha[c], 0.0);
  for (int m = 1; m <= 55; ++m) EXPECT_EQ(s.table[m - 1], 100.0 / theta_taylor[m - 1]);
  for (int i = 55; i < 55 * 7; ++i) EXPECT_EQ(s.table[i], 0.0);
}

// Estimates are lower bounds of ||(tA)^p||_1 and usually close to it.
TEST_F(ExpmvSelect, NormOfPowersAgainstExplicitPowers) {
  DenseOperator op;
  op.n = 6;
  op.a = birth_death(6, 2.0, 1.0, 0.3);
  dense_current() = &op;
  const double t = 0.7;
  std::vector<double> pw(36, 0.0), tmp(36);
  for (int i = 0; i < 6; ++i) pw[i + 6 * i] = 1.0;
  std::vector<double> wrk(6 * 6 + 1);
  std::vector<int> iwrk(2 * 6 + 4);
  for (int p = 1; p <= 8; ++p) {
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 6; ++i) {
        double s = 0;
        for (int k = 0; k < 6; ++k) s += t * op.a[i + 6 * k] * pw[k + 6 * j];
        tmp[i + 6 * j] = s;
      }
    pw = tmp;
    double exact = 0;
    for (int j = 0; j < 6; ++j) {
      double s = 0;
      for (int i = 0; i < 6; ++i) s += std::fabs(pw[i + 6 * j]);
      exact = std::max(exact, s);
    }
    double est = -1;
    int count = -3;
    normAm(6, dense_product, t, p, &est, &count, 37, wrk.data(), 16, iwrk.data());
    EXPECT_LE(est, exact * (1 + 1e-13)) << p;
    EXPECT_GE(est, exact * 0.5) << p;
    EXPECT_EQ(count, -3);
    EXPECT_EQ(iwrk[12], 153);
    EXPECT_EQ(iwrk[15], 3567);
  }
}

TEST_F(ExpmvAfunPower, PowersLandInTheFirstHalf) {
  DenseOperator op;
  op.n = 2;
  op.a = {1, 3, 2, 4};  // [[1, 2], [3, 4]]
  dense_current() = &op;
  const double x[] = {1, -1, 2, 0.5};  // two columns
  // (2A)^p x for p = 0..3, column by column.
  const double expected[4][4] = {
      {1, -1, 2, 0.5}, {-2, -2, 6, 16}, {-12, -28, 76, 164}, {-136, -296, 808, 1768}};
  for (int p = 0; p <= 3; ++p) {
    std::vector<double> y(8, 99.0);
    afun_power('N', dense_product, 2.0, 2, 2, p, x, y.data());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], expected[p][i]) << p << " " << i;
  }
}

namespace {

// Runs get_theta in a scratch directory holding the given files.
struct ScratchDir {
  std::string old, dir;
  ScratchDir() {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : ".";
    char tmpl[] = "/tmp/expmv-theta-XXXXXX";
    dir = mkdtemp(tmpl);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScratchDir() {
    for (const char* f : {"theta_taylor.txt", "theta_taylor_single.txt", "theta_taylor_half.txt"})
      std::remove(f);
    EXPECT_EQ(chdir(old.c_str()), 0);
    rmdir(dir.c_str());
  }
  void write(const char* name, const std::string& text) {
    FILE* f = std::fopen(name, "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
};

}  // namespace

TEST(ExpmvGetTheta, ReadsTheFileOfThePrecision) {
  ScratchDir scratch;
  scratch.write("theta_taylor.txt", "1.5\n2.5\n");
  scratch.write("theta_taylor_single.txt", "  3.25\nabc\n-4e-3");
  scratch.write("theta_taylor_half.txt", "7\n");
  std::vector<double> theta(5, -1.0);
  get_theta('s', theta.data());
  EXPECT_EQ(theta, (std::vector<double>{3.25, 0.0, -4e-3, -1, -1}));
  theta.assign(5, -1.0);
  get_theta('d', theta.data());
  EXPECT_EQ(theta, (std::vector<double>{1.5, 2.5, -1, -1, -1}));
  theta.assign(5, -1.0);
  get_theta('h', theta.data());
  EXPECT_EQ(theta, (std::vector<double>{7, -1, -1, -1, -1}));
  // A line longer than 99 characters is read as several values.
  scratch.write("theta_taylor.txt", std::string(99, '1') + "2\n");
  theta.assign(5, -1.0);
  get_theta('x', theta.data());
  EXPECT_EQ(theta[0], std::atof(std::string(99, '1').c_str()));
  EXPECT_EQ(theta[1], 2.0);
  EXPECT_EQ(theta[2], -1.0);
}

TEST(ExpmvGetTheta, MissingFileWritesNothing) {
  ScratchDir scratch;
  std::vector<double> theta(3, -1.0);
  // The routine reports the missing file on the error stream (perror).
  testing::internal::CaptureStderr();
  get_theta('d', theta.data());
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Error opening file"), std::string::npos) << printed;
  EXPECT_EQ(theta, (std::vector<double>{-1, -1, -1}));
}

// A file longer than a theta table fills the 100 values and no more.
TEST(ExpmvGetTheta, StoresAtMostOneHundredValues) {
  ScratchDir scratch;
  std::string text;
  for (int i = 1; i <= 150; ++i) text += std::to_string(i) + "\n";
  scratch.write("theta_taylor.txt", text);
  std::vector<double> theta(160, -1.0);
  get_theta('d', theta.data());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(theta[i], i + 1.0);
  for (int i = 100; i < 160; ++i) EXPECT_EQ(theta[i], -1.0) << i;
}

// The table is increasing and starts at 2u (degree 1: exp(x) ~ 1 + x with
// relative backward error x/2).
TEST(ExpmvTheta, TableShape) {
  EXPECT_EQ(theta_taylor[0], 0x1p-52);
  for (int m = 1; m < 100; ++m) EXPECT_GT(theta_taylor[m], theta_taylor[m - 1]) << m;
  EXPECT_EQ(theta_taylor[54], 9.8674966757534);
  EXPECT_EQ(theta_taylor[59], 11.202184475504579);
  EXPECT_EQ(theta_taylor[99], 22.128357353464594);
}
