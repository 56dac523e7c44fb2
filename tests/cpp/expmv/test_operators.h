// Operators for the tests of the matrix-exponential code: a dense matrix and
// a tridiagonal one behind the plain callbacks that expmv expects, with a
// product count, and a long-double uniformisation reference for exp(tA)b.
#pragma once

#include <gtest/gtest.h>

#include "dravolin/expmv.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <vector>

namespace expmv_test {

// Dense column-major n x n matrix, optionally applied as A - shift*I.
struct DenseOperator {
  int n = 0;
  std::vector<double> a;
  double shift = 0.0;
  int products = 0;        // products with 'n' (the series)
  int upper_products = 0;  // products with 'N' or 'T' (the estimator)
};

inline DenseOperator*& dense_current() {
  static DenseOperator* current = nullptr;
  return current;
}

// Tests that install a current operator derive from this fixture: TearDown
// clears it also when an assertion ends the test early, so that no later
// test runs on a dangling operator.
class CurrentOperatorTest : public ::testing::Test {
 protected:
  void TearDown() override { dense_current() = nullptr; }
};

inline void dense_product(char trans, int n, int ncols, double alpha, const double* x, double* y) {
  DenseOperator& op = *dense_current();
  (trans == 'n' ? op.products : op.upper_products)++;
  for (int j = 0; j < ncols; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int k = 0; k < n; ++k)
        s += (trans == 'T' ? op.a[k + i * n] : op.a[i + k * n]) * x[k + j * n];
      s -= op.shift * x[i + j * n];
      y[i + j * n] = alpha * s;
    }
}

inline double dense_one_norm() {
  DenseOperator& op = *dense_current();
  double best = 0;
  for (int j = 0; j < op.n; ++j) {
    double s = 0;
    for (int i = 0; i < op.n; ++i) s += std::fabs(op.a[i + j * op.n] - (i == j ? op.shift : 0.0));
    best = std::max(best, s);
  }
  return best;
}

inline double no_trace() { return 0.0; }

// Birth-death generator on states 0..n-1 acting on probability vectors:
// column j has birth[j] at row j+1, death[j] at row j-1 and
// -(birth[j] + death[j] + kill[j]) on the diagonal.
inline std::vector<double> birth_death(int n, double beta, double mu, double kill,
                                       std::vector<double>* birth = nullptr,
                                       std::vector<double>* death = nullptr) {
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  const double cap = n - 1;
  for (int j = 0; j < n; ++j) {
    const double up = j < n - 1 ? beta * j * (1 - j / cap) + 0.1 * beta : 0.0;
    const double down = j > 0 ? mu * j : 0.0;
    if (j < n - 1) a[(j + 1) + j * n] = up;
    if (j > 0) a[(j - 1) + j * n] = down;
    a[j + j * n] = -(up + down + kill * j);
    if (birth) birth->push_back(up);
    if (death) death->push_back(down);
  }
  return a;
}

// exp(t*A)*b for a matrix whose off-diagonal entries are non-negative, by
// uniformisation: with L >= max|a_ii| and P = I + A/L >= 0 elementwise,
//   exp(tA) b = sum_k e^{-Lt} (Lt)^k / k! P^k b.
// For b >= 0 every term is non-negative, so the long-double sum is accurate
// componentwise; the Poisson weights are formed in logarithms.
inline std::vector<double> uniformisation(int n, const std::vector<double>& a, double t,
                                          const std::vector<double>& b) {
  long double lam = 0;
  for (int i = 0; i < n; ++i) lam = std::max(lam, (long double)std::fabs(a[i + i * n]));
  if (lam == 0) lam = 1;
  const long double lt = lam * t;
  // P by rows, non-zero entries only.
  std::vector<std::vector<std::pair<int, long double>>> rows(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const long double e = (long double)a[i + j * n] / lam + (i == j);
      if (e != 0) rows[i].push_back({j, e});
    }
  std::vector<long double> v(b.begin(), b.end()), w(n), sum(n, 0.0L);
  const long kmax = (long)(lt + 40 * std::sqrt((double)lt) + 60);
  for (long k = 0; k <= kmax; ++k) {
    const long double weight = std::exp(-lt + k * std::log(lt) - std::lgamma((long double)k + 1));
    for (int i = 0; i < n; ++i) sum[i] += weight * v[i];
    for (int i = 0; i < n; ++i) {
      long double s = 0;
      for (const auto& e : rows[i]) s += e.second * v[e.first];
      w[i] = s;
    }
    v.swap(w);
  }
  return std::vector<double>(sum.begin(), sum.end());
}

inline double rel_error_1(const std::vector<double>& x, const std::vector<double>& ref) {
  double num = 0, den = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    num += std::fabs(x[i] - ref[i]);
    den += std::fabs(ref[i]);
  }
  return num / den;
}

// Workspace sizes expmv asks for.
inline int expmv_doubles(int n, int ncols, int m_max, int p_max) {
  return static_cast<int>(expmv_work_doubles(n, ncols, m_max, p_max));
}
inline int expmv_ints(int n) { return static_cast<int>(expmv_work_ints(n)); }

}  // namespace expmv_test
