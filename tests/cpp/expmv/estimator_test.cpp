// The block 1-norm estimator and its two companions, driven by reverse
// communication on small matrices whose course can be followed by hand.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dravolin/expmv.h"

#define USE_FC_LEN_T
#include <R_ext/Lapack.h>

namespace {

// Runs one estimation on the dense column-major matrix a (n x n) with block
// size t, forming the products the estimator asks for.
struct Estimation {
  double est = -1;
  int info = -99;
  int a_products = 0;
  int at_products = 0;
  std::vector<double> v;
};

Estimation estimate(int n, int t, const std::vector<double>& a) {
  Estimation r;
  std::vector<double> x(n * t), xold(n * t), wrk(t), h(n), y(n * t);
  std::vector<int> ind(n), indh(n);
  int iseed[4] = {1, 2, 3, 5};
  r.v.assign(n, 0.0);
  int kase = 0;
  for (int guard = 0; guard < 100; ++guard) {
    dlacn1_(&n, &t, r.v.data(), x.data(), &n, xold.data(), &n, wrk.data(), h.data(), ind.data(),
            indh.data(), &r.est, &kase, iseed, &r.info);
    if (kase == 0) break;
    for (int j = 0; j < t; ++j)
      for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += (kase == 1 ? a[i + k * n] : a[k + i * n]) * x[k + j * n];
        y[i + j * n] = s;
      }
    x = y;
    (kase == 1 ? r.a_products : r.at_products)++;
  }
  return r;
}

std::vector<double> diagonal(const std::vector<double>& d) {
  const int n = static_cast<int>(d.size());
  std::vector<double> a(n * n, 0.0);
  for (int i = 0; i < n; ++i) a[i + i * n] = d[i];
  return a;
}

double one_norm(int n, const std::vector<double>& a) {
  double best = 0;
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += std::fabs(a[i + j * n]);
    best = std::max(best, s);
  }
  return best;
}

}  // namespace

TEST(ExpmvEstimator, OrderOneIsExactAfterOneProduct) {
  Estimation r = estimate(1, 1, {-2.5});
  EXPECT_EQ(r.est, 2.5);
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(r.a_products, 1);
  EXPECT_EQ(r.at_products, 0);
}

// diag(1, 5, 2): the start vector gives 8/3, the transposed product points to
// position 2, whose unit vector gives 5; its sign vector repeats the first one.
TEST(ExpmvEstimator, DiagonalStopsOnRepeatedSigns) {
  Estimation r = estimate(3, 1, diagonal({1, 5, 2}));
  EXPECT_EQ(r.est, 5.0);
  EXPECT_EQ(r.info, 3);
  EXPECT_EQ(r.a_products, 2);
  EXPECT_EQ(r.at_products, 1);
  EXPECT_EQ(r.v, (std::vector<double>{0, 5, 0}));
}

// The identity: the unit vector of iteration 2 gives 1 again. (For orders
// whose 1/N does not sum back to exactly 1 the first estimate falls short of 1
// by a rounding error; the second then counts as an increase and the repeated
// sign vector ends the estimation instead, with the same estimate.)
TEST(ExpmvEstimator, IdentityStopsWithoutIncrease) {
  for (int n : {2, 4, 8, 7}) {
    Estimation r = estimate(n, 1, diagonal(std::vector<double>(n, 1.0)));
    EXPECT_EQ(r.est, 1.0);
    EXPECT_EQ(r.info, n == 7 ? 3 : 2) << n;
    EXPECT_EQ(r.a_products, 2);
    EXPECT_EQ(r.at_products, 1);
  }
}

// A caller whose "products" make the estimate grow forever, with fresh sign
// patterns and a new largest row each time: the iteration limit ends it.
TEST(ExpmvEstimator, IterationLimit) {
  const int n = 8, t = 1;
  std::vector<double> v(n), x(n), xold(n), wrk(1), h(n);
  std::vector<int> ind(n), indh(n);
  int iseed[4] = {1, 2, 3, 5};
  double est = 0;
  int kase = 0, info = -99, a_products = 0, at_products = 0, unit = 1;
  // Rows of a Hadamard matrix: mutually orthogonal sign patterns.
  auto hadamard = [](int row, int i) { return __builtin_popcount(row & i) % 2 ? -1.0 : 1.0; };
  for (int guard = 0; guard < 100; ++guard) {
    dlacn1_(&n, &t, v.data(), x.data(), &n, xold.data(), &n, wrk.data(), h.data(), ind.data(),
            indh.data(), &est, &kase, iseed, &info);
    if (kase == 0) break;
    if (kase == 1) {
      for (int i = 0; i < n; ++i)
        if (x[i] == 1.0) unit = i + 1;
      ++a_products;
      for (int i = 0; i < n; ++i) x[i] = a_products * hadamard(a_products - 1, i);
    } else {
      ++at_products;
      std::fill(x.begin(), x.end(), 0.5);
      x[unit % n] = 2.0;  // the largest row is the next position
    }
  }
  EXPECT_EQ(info, 1);
  EXPECT_EQ(a_products, 6);
  EXPECT_EQ(at_products, 5);
  EXPECT_EQ(est, 6.0 * n);
}

// The estimate is a lower bound of the 1-norm and, on these matrices, close
// to it, for one column and for a block of two (which uses the resampling).
TEST(ExpmvEstimator, LowerBoundOnRandomMatrices) {
  std::mt19937 gen(42);
  std::normal_distribution<double> normal;
  for (int n : {2, 5, 12, 30}) {
    for (int t : {1, 2}) {
      for (int rep = 0; rep < 5; ++rep) {
        std::vector<double> a(n * n);
        for (double& e : a) e = normal(gen);
        const double norm = one_norm(n, a);
        Estimation r = estimate(n, t, a);
        EXPECT_LE(r.est, norm * (1 + 1e-14)) << n << " " << t;
        EXPECT_GE(r.est, norm / 3) << n << " " << t;
        EXPECT_GE(r.info, 1);
        EXPECT_LE(r.info, 5);
        double vnorm = 0;
        for (double e : r.v) vnorm += std::fabs(e);
        EXPECT_NEAR(vnorm, r.est, 1e-12 * norm);
      }
    }
  }
}

namespace {

std::vector<int> sorted_positions(const char* id, const std::vector<double>& d, int* info) {
  const int n = static_cast<int>(d.size());
  std::vector<int> indx(n, -7);
  dlapst_(id, &n, d.data(), indx.data(), info, 1);
  return indx;
}

bool is_permutation_of_1_to_n(std::vector<int> p) {
  std::sort(p.begin(), p.end());
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != static_cast<int>(i) + 1) return false;
  return true;
}

struct BadLetter {
  int info = 99;
};

void call_with_bad_letter(void* data) {
  auto* b = static_cast<BadLetter*>(data);
  const int n = 3;
  const double d[] = {3, 1, 2};
  int indx[3];
  dlapst_("X", &n, d, indx, &b->info, 1);
}

void call_with_negative_n(void* data) {
  auto* b = static_cast<BadLetter*>(data);
  const int n = -1;
  const double d[] = {3};
  int indx[1];
  dlapst_("I", &n, d, indx, &b->info, 1);
}

std::string last_r_error() {
  SEXP call = PROTECT(Rf_lang1(Rf_install("geterrmessage")));
  SEXP msg = PROTECT(Rf_eval(call, R_GlobalEnv));
  std::string s = CHAR(STRING_ELT(msg, 0));
  UNPROTECT(2);
  return s;
}

}  // namespace

TEST(ExpmvDlapst, SortsBothWaysCaseInsensitive) {
  int info = 99;
  EXPECT_EQ(sorted_positions("I", {3, 1, 2}, &info), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(info, 0);
  EXPECT_EQ(sorted_positions("D", {3, 1, 2}, &info), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(sorted_positions("d", {3, 1, 2}, &info), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(sorted_positions("i", {3, 1, 2}, &info), (std::vector<int>{2, 3, 1}));
  // N <= 1 leaves INDX alone.
  EXPECT_EQ(sorted_positions("D", {4}, &info), (std::vector<int>{-7}));
  EXPECT_EQ(info, 0);
}

// Long vectors go through the quicksort: the keys come out ordered, ties and
// all, and INDX is a permutation.
TEST(ExpmvDlapst, LongVectorsAndTies) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> few(0, 5);
  std::normal_distribution<double> normal;
  for (int n : {21, 22, 25, 200, 1000}) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<double> d(n);
      for (double& e : d) e = kind == 0 ? 1.0 : kind == 1 ? few(gen) : normal(gen);
      for (const char* id : {"D", "I"}) {
        int info = 99;
        std::vector<int> p = sorted_positions(id, d, &info);
        EXPECT_EQ(info, 0);
        ASSERT_TRUE(is_permutation_of_1_to_n(p)) << n << " " << kind;
        for (int i = 1; i < n; ++i) {
          if (id[0] == 'D')
            EXPECT_GE(d[p[i - 1] - 1], d[p[i] - 1]);
          else
            EXPECT_LE(d[p[i - 1] - 1], d[p[i] - 1]);
        }
      }
    }
  }
}

// Invalid arguments go to the host's handler (R raises an error naming the
// routine); INFO is set before the call. R prints the error on its error
// stream, which the test captures so that a passing run shows no "Error:".
TEST(ExpmvDlapst, InvalidArgumentsReachTheErrorHandler) {
  BadLetter letter;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(R_ToplevelExec(call_with_bad_letter, &letter));
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("DLAPST' gave error code -1"), std::string::npos) << printed;
  EXPECT_EQ(letter.info, -1);
  std::string msg = last_r_error();
  EXPECT_NE(msg.find("DLAPST"), std::string::npos) << msg;
  EXPECT_NE(msg.find("1"), std::string::npos) << msg;

  BadLetter negative;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(R_ToplevelExec(call_with_negative_n, &negative));
  printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("DLAPST' gave error code -2"), std::string::npos) << printed;
  EXPECT_EQ(negative.info, -2);
  msg = last_r_error();
  EXPECT_NE(msg.find("DLAPST"), std::string::npos) << msg;
  EXPECT_NE(msg.find("2"), std::string::npos) << msg;
}

// With N < T a column may be redrawn N/T = 0 times: the first redraw ends the
// routine, leaving later columns alone.
TEST(ExpmvDlarpc, GivesUpWhenNIsBelowT) {
  const int n = 2, t = 3, kase = 0;
  std::vector<double> x(n * t, 1.0), xold(n * t, 0.0), wrk(t);
  int iseed[4] = {11, 22, 33, 45};
  int expected_seed[4] = {11, 22, 33, 45};
  dlarpc_(&n, &t, x.data(), &n, xold.data(), &n, wrk.data(), &kase, iseed);
  // The one redraw, reproduced with the same seed.
  const int dist = 2;
  std::vector<double> draw(n);
  F77_CALL(dlarnv)(&dist, expected_seed, &n, draw.data());
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_EQ(x[2], std::copysign(1.0, draw[0]));
  EXPECT_EQ(x[3], std::copysign(1.0, draw[1]));
  EXPECT_EQ(x[4], 1.0);
  EXPECT_EQ(x[5], 1.0);
  EXPECT_TRUE(std::equal(iseed, iseed + 4, expected_seed));
}

// With room for redraws, repeated columns and columns of XOLD are replaced.
TEST(ExpmvDlarpc, RedrawsParallelColumns) {
  const int n = 16, t = 2;
  for (int kase : {0, 1}) {
    std::vector<double> x(n * t, 1.0), xold(n * t, 1.0), wrk(t);
    for (int i = 0; i < n; ++i) x[i + n] = -1.0;  // column 2 = -column 1
    int iseed[4] = {1, 2, 3, 7};
    dlarpc_(&n, &t, x.data(), &n, xold.data(), &n, wrk.data(), &kase, iseed);
    auto dot = [&](const double* a, const double* b) {
      double s = 0;
      for (int i = 0; i < n; ++i) s += a[i] * b[i];
      return std::fabs(s);
    };
    for (double e : x) EXPECT_EQ(std::fabs(e), 1.0);
    EXPECT_LT(dot(x.data(), x.data() + n), n);
    if (kase == 0) {
      EXPECT_EQ(x[0], 1.0);  // column 1 is not compared with XOLD
    } else {
      EXPECT_LT(dot(x.data(), xold.data()), n);
      EXPECT_LT(dot(x.data() + n, xold.data()), n);
    }
  }
}
