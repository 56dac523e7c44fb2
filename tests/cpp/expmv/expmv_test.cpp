// expmv: workspace checks, the choice of degree and steps, the early stop,
// the failure exits and their messages, shifts and precomputed tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dravolin/expmv.h"
#include "expmv/accumulate.h"
#include "r_session.h"
#include "test_operators.h"

using namespace expmv_test;

namespace {

// A scaled 1-norm: the cheap bound sees ||tA||_1 = nu for t = 1, whatever
// the operator really is.
double scaled_norm_value = 0.0;
double scaled_norm() { return scaled_norm_value; }

struct Outcome {
  std::vector<double> b;
  int info = 0;
  int m = -1, k = -1;
  std::string out;
};

struct Call {
  double t = 1.0;
  int n = 0, ncols = 1, m_max = 55, p_max = 8;
  std::vector<double> b;
  expmv_norm_fn norm = dense_one_norm;
  int compute_table = 1;
  std::vector<double>* table = nullptr;
  char precision = 'd';
  double shift = 0.0;
  int all_terms = 0, verbose = 0;
  int lwrk = -1, liwrk = -1;  // -1: the required sizes
};

Outcome run(const Call& c) {
  Outcome r;
  r.b = c.b;
  const int ld = c.lwrk >= 0 ? c.lwrk : expmv_doubles(c.n, c.ncols, c.m_max, c.p_max);
  const int li = c.liwrk >= 0 ? c.liwrk : expmv_ints(c.n);
  std::vector<double> wrk(ld + 1, -7.0);
  std::vector<int> iwrk(li + 1, -7);
  std::vector<double> own_table(c.m_max * (c.p_max - 1), 0.0);
  std::vector<double>& table = c.table ? *c.table : own_table;
  {
    ConsoleCapture capture;
    expmv(c.t, c.n, dense_product, c.norm, no_trace, r.b.data(), c.ncols, c.m_max, c.p_max,
          table.data(), c.compute_table, c.precision, c.shift, 0, c.all_terms, c.verbose, &r.info,
          ld, wrk.data(), li, iwrk.data());
    r.out = capture.text();
  }
  EXPECT_EQ(wrk[ld], -7.0) << "wrote past the double workspace";
  EXPECT_EQ(iwrk[li], -7) << "wrote past the integer workspace";
  r.m = iwrk[0];
  r.k = iwrk[1];
  return r;
}

DenseOperator generator(int n, double beta = 2.0, double mu = 1.0, double kill = 0.5) {
  DenseOperator op;
  op.n = n;
  op.a = birth_death(n, beta, mu, kill);
  return op;
}

}  // namespace

TEST(ExpmvInfNorm, RowSums) {
  const double x[] = {1, 0, -4, -2, 0, 0.5};  // rows (1, -2), (0, 0), (-4, 0.5)
  EXPECT_EQ(inf_norm(3, 2, x), 4.5);
  EXPECT_EQ(inf_norm(3, 1, x), 4.0);
  EXPECT_EQ(inf_norm(0, 2, x), 0.0);
  EXPECT_EQ(inf_norm(3, 0, x), 0.0);
  const double y[] = {NAN, 1, -3, 2};  // a NaN row is passed over
  EXPECT_EQ(inf_norm(2, 2, y), 3.0);   // rows (NaN, -3), (1, 2)
  EXPECT_EQ(inf_norm(4, 1, y), 3.0);
}

// Tests that install a current operator.
using ExpmvChoice = CurrentOperatorTest;
using ExpmvWorkspace = CurrentOperatorTest;
using ExpmvFailure = CurrentOperatorTest;
using ExpmvTerms = CurrentOperatorTest;
using ExpmvShift = CurrentOperatorTest;
using ExpmvTime = CurrentOperatorTest;
using ExpmvTable = CurrentOperatorTest;
using ExpmvPrecision = CurrentOperatorTest;
using ExpmvVerbose = CurrentOperatorTest;

// Under the cheap bound ||tA||_1 = nu alone fixes (m, s).
TEST_F(ExpmvChoice, DegreeAndStepsFromTheCheapBound) {
  DenseOperator op = generator(5);
  dense_current() = &op;
  const struct {
    double nu;
    int m;
    const char* s;
  } cases[] = {{0.001, 5, "1"}, {1, 18, "1"}, {10, 37, "2"}, {63, 52, "7"}};
  for (const auto& c : cases) {
    scaled_norm_value = c.nu;
    Call call;
    call.n = 5;
    call.b.assign(5, 0.2);
    call.norm = scaled_norm;
    call.t = 1e-6;  // the products stay harmless; the table sees nu
    call.verbose = 3;
    scaled_norm_value = c.nu / call.t;
    Outcome r = run(call);
    EXPECT_EQ(r.info, 0);
    EXPECT_EQ(r.m, c.m) << c.nu;
    EXPECT_EQ(r.out, "Calculating required Taylor truncation...done.\nm = " +
                         std::string(c.m < 10 ? " " : "") + std::to_string(c.m) + ", s = " + c.s +
                         "\n")
        << c.nu;
  }
}

TEST_F(ExpmvWorkspace, ExactSizesAcceptedOneLessRefused) {
  DenseOperator op = generator(7);
  dense_current() = &op;
  Call call;
  call.n = 7;
  call.b.assign(7, 1.0);
  for (int ncols : {1, 3}) {
    call.ncols = ncols;
    call.b.assign(7 * ncols, 1.0);
    const int nd = expmv_doubles(7, ncols, 55, 8), ni = expmv_ints(7);
    // The documented demand: 2 p_max + m_max (p_max - 1) + 3n + ncols (6n + 1)
    // doubles and 2n + 4 ints.
    EXPECT_EQ(nd, 16 + 385 + 21 + ncols * 43);
    EXPECT_EQ(ni, 18);
    call.lwrk = nd;
    call.liwrk = ni;
    EXPECT_EQ(run(call).info, 0);

    for (int which = 0; which < 2; ++which) {
      call.lwrk = nd - (which == 0);
      call.liwrk = ni - (which == 1);
      call.verbose = 1;
      Outcome r = run(call);
      EXPECT_EQ(r.info, -2);
      EXPECT_EQ(r.b, call.b);
      EXPECT_EQ(r.m, -7);
      EXPECT_EQ(r.out,
                "Not enough workspace supplied!\n"
                "  Required 'double': " +
                    std::to_string(nd) +
                    "\n"
                    "  Supplied         : " +
                    std::to_string(call.lwrk) +
                    "\n"
                    "  Required 'int'   : " +
                    std::to_string(ni) +
                    "\n"
                    "  Supplied         : " +
                    std::to_string(call.liwrk) + "\n");
      call.verbose = 0;
      r = run(call);
      EXPECT_EQ(r.info, -2);
      EXPECT_EQ(r.out, "");
    }
    call.lwrk = call.liwrk = -1;
  }
}

TEST_F(ExpmvFailure, ZeroTimeAndZeroOperator) {
  const std::string failure =
      "Cannot calculate matrix exponential (under-/overflow?).\n"
      "Returned results may be gibberish.\n";
  DenseOperator op = generator(4);
  dense_current() = &op;
  Call call;
  call.n = 4;
  call.b = {0.1, 0.2, 0.3, 0.4};
  call.t = 0.0;
  call.verbose = 1;
  Outcome r = run(call);
  EXPECT_EQ(r.info, -1);
  EXPECT_EQ(r.b, call.b);
  EXPECT_EQ(r.out, failure);
  EXPECT_EQ(r.m, -7);

  DenseOperator zero;
  zero.n = 4;
  zero.a.assign(16, 0.0);
  dense_current() = &zero;
  call.t = 1.0;
  r = run(call);
  EXPECT_EQ(r.info, -1);
  EXPECT_EQ(r.b, call.b);
  EXPECT_EQ(r.out, failure);
  call.verbose = 0;
  EXPECT_EQ(run(call).out, "");

  // m_max <= 0 and p_max <= 1 leave no admissible pair either.
  dense_current() = &op;
  call.m_max = 0;
  EXPECT_EQ(run(call).info, -1);
  call.m_max = 55;
  call.p_max = 1;
  EXPECT_EQ(run(call).info, -1);
}

TEST_F(ExpmvTerms, ZeroBlockStopsAtOnceAllTermsRunToTheEnd) {
  DenseOperator op = generator(6);
  dense_current() = &op;
  Call call;
  call.n = 6;
  call.t = 3.0;
  call.b.assign(6, 0.0);
  Outcome r = run(call);
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(r.k, 1);
  EXPECT_EQ(r.b, call.b);

  call.b = {1, 0, 0, 0, 0, 0};
  call.all_terms = 1;
  op.products = 0;
  r = run(call);
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(r.k, r.m + 1);
  EXPECT_EQ(op.products % r.m, 0);  // every step used all m terms

  // The early stop gives the same result to rounding, with fewer products.
  const int all_products = op.products;
  call.all_terms = 0;
  op.products = 0;
  Outcome early = run(call);
  EXPECT_EQ(early.m, r.m);
  EXPECT_LE(early.k, early.m);
  EXPECT_LT(op.products, all_products);
  EXPECT_LT(rel_error_1(early.b, r.b), 1e-15);
}

// A - mu*I with the factor exp(t*mu/s) gives the exponential of A.
TEST_F(ExpmvShift, ShiftedOperatorAgreesWithUnshifted) {
  for (double t : {0.05, 1.0, 20.0}) {
    DenseOperator op = generator(12);
    dense_current() = &op;
    Call call;
    call.n = 12;
    call.t = t;
    call.b.assign(12, 0.0);
    call.b[3] = 1.0;
    call.b[7] = 0.5;
    Outcome plain = run(call);
    double trace = 0;
    for (int i = 0; i < 12; ++i) trace += op.a[i + 12 * i];
    op.shift = call.shift = trace / 12;
    Outcome shifted = run(call);
    EXPECT_EQ(plain.info, 0);
    EXPECT_EQ(shifted.info, 0);
    EXPECT_LT(rel_error_1(shifted.b, plain.b), 1e-13) << t;
    // A shift of the wrong size is visible.
    call.shift = 0.5 * trace / 12;
    Outcome wrong = run(call);
    EXPECT_GT(rel_error_1(wrong.b, plain.b), 1e-3);
    dense_current() = nullptr;
  }
}

// A negative time: exp((-t)A) = exp(t(-A)); the cheap bound and the
// estimates see |t|, so both give the same degree and the same numbers.
TEST_F(ExpmvTime, NegativeTimeIsTheNegatedOperator) {
  for (double t : {0.3, 2.0, 40.0}) {
    DenseOperator op = generator(8, 1.0, 0.5, 0.1);
    dense_current() = &op;
    Call call;
    call.n = 8;
    call.t = -t;
    call.b = {0, 0, 1, 0, 0.5, 0, 0, 0};
    Outcome negative_time = run(call);
    for (double& e : op.a) e = -e;
    call.t = t;
    Outcome negated = run(call);
    EXPECT_EQ(negative_time.info, 0);
    EXPECT_EQ(negative_time.m, negated.m) << t;
    EXPECT_EQ(negative_time.k, negated.k) << t;
    EXPECT_EQ(negative_time.b, negated.b) << t;
    dense_current() = nullptr;
  }
}

// A table built once for A serves any t; expmv scales it by |t|.
TEST_F(ExpmvTable, PrecomputedTableScaledByT) {
  DenseOperator op = generator(9);
  dense_current() = &op;
  std::vector<double> table(55 * 7), alpha(8), d(8), wrk(6 * 9 + 1);
  std::vector<int> iwrk(22);
  int count = 0, used = -1;
  ASSERT_EQ(select_taylor_degree(9, dense_product, 1.0, nullptr, 1, dense_one_norm, 55, 8, 'd',
                                 alpha.data(), d.data(), table.data(), &count, &used, 0, 0, 0, 55,
                                 wrk.data(), 22, iwrk.data()),
            0);
  for (double t : {0.5, 3.0}) {
    Call call;
    call.n = 9;
    call.t = t;
    call.b.assign(9, 1.0 / 9);
    Outcome own = run(call);
    std::vector<double> copy = table;
    call.compute_table = 0;
    call.table = &copy;
    Outcome given = run(call);
    EXPECT_EQ(copy, table);  // read only
    EXPECT_EQ(given.info, 0);
    EXPECT_LT(rel_error_1(given.b, own.b), 1e-14);
    if (used == 1 && t * dense_one_norm() <= 63) {  // the same cheap bound
      EXPECT_EQ(given.m, own.m);
      EXPECT_EQ(given.b, own.b);
    }
  }
}

// The lower precisions stop the series earlier.
TEST_F(ExpmvPrecision, LowerPrecisionStopsEarlier) {
  DenseOperator op = generator(10);
  dense_current() = &op;
  Call call;
  call.n = 10;
  call.t = 1.0;
  call.b.assign(10, 0.1);
  Outcome d = run(call);
  call.precision = 's';
  Outcome s = run(call);
  call.precision = 'h';
  Outcome h = run(call);
  EXPECT_EQ(d.m, s.m);
  EXPECT_LT(s.k, d.k);
  EXPECT_LT(h.k, s.k);
  EXPECT_LT(rel_error_1(s.b, d.b), 1e-6);
  EXPECT_LT(rel_error_1(h.b, d.b), 1e-2);
}

// The higher print levels: at 4 the stopping term of each step on the step's
// line, above 4 every term on its own line.
TEST_F(ExpmvVerbose, PrintLevels) {
  DenseOperator op = generator(3);
  dense_current() = &op;
  Call call;
  call.n = 3;
  call.t = 0.2;
  call.b = {1, 0, 0};
  call.verbose = 4;
  Outcome r4 = run(call);
  call.verbose = 5;
  Outcome r5 = run(call);
  ASSERT_EQ(r4.info, 0);
  ASSERT_LE(r4.k, r4.m);  // a case with an early stop
  const int m = r4.m, k = r4.k;
  // Table rows are printed from level 4 on: one line per degree.
  const std::string head = "Calculating required Taylor truncation...";
  ASSERT_EQ(r4.out.compare(0, head.size(), head), 0);
  const size_t done4 = r4.out.find("done.\n");
  ASSERT_NE(done4, std::string::npos);
  std::string rows = r4.out.substr(head.size(), done4 - head.size());
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 55);
  EXPECT_EQ(rows.size(), 55 * (7 * 17 + 1));
  std::string rest4 = r4.out.substr(done4 + 6);
  char line[200];
  std::snprintf(line, sizeof line, "m = %2d, s = 1\ns = 1, k=%3d: ", m, k);
  EXPECT_EQ(rest4.compare(0, std::strlen(line), line), 0) << rest4;
  std::snprintf(line, sizeof line, "m_actual = %2d\n", k);
  EXPECT_EQ(rest4.substr(rest4.size() - std::strlen(line)), line);
  EXPECT_EQ(std::count(rest4.begin(), rest4.end(), '\n'), 2);

  std::string rest5 = r5.out.substr(r5.out.find("done.\n") + 6);
  std::snprintf(line, sizeof line, "m = %2d, s = 1\ns = 1, \nk=  1: ", m);
  EXPECT_EQ(rest5.compare(0, std::strlen(line), line), 0) << rest5;
  EXPECT_EQ(std::count(rest5.begin(), rest5.end(), '\n'), 2 + k + 1);
  EXPECT_NE(rest5.find(", \nm_actual"), std::string::npos) << rest5;
}

// The fused update of the term loop gives exactly the sums and norms of
// separate passes, over lengths that exercise its unrolled part and its tail,
// with NaNs, signed zeros and several columns.
TEST(ExpmvAccumulate, SameNumbersAsSeparatePasses) {
  std::vector<double> pool = {0.0, -0.0, 1.5, -2.25, 1e-300, -7e10, NAN, 3.0, -3.0, 0.125};
  unsigned state = 12345;
  auto next = [&]() {
    state = state * 1103515245u + 12345u;
    return pool[(state >> 16) % pool.size()];
  };
  for (int ncols : {1, 2, 3}) {
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33}) {
      for (int rep = 0; rep < 20; ++rep) {
        std::vector<double> term(n * ncols), b(n * ncols);
        for (double& e : term) e = next();
        for (double& e : b) e = next();
        std::vector<double> sum = b;
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += term[i];
        const double tn = inf_norm(n, ncols, term.data());
        const double bn = inf_norm(n, ncols, sum.data());
        // Every path the processor can run, and the dispatching entry.
        std::vector<expmv_detail::accumulate_fn> paths = {expmv_detail::accumulate};
        for (auto path : {expmv_detail::SimdPath::scalar, expmv_detail::SimdPath::sse2,
                          expmv_detail::SimdPath::avx2})
          if (auto f = expmv_detail::accumulate_path(path)) paths.push_back(f);
        for (auto f : paths) {
          std::vector<double> acc = b;
          double ftn = -1, fbn = -1;
          f(n, ncols, term.data(), acc.data(), &ftn, &fbn);
          EXPECT_EQ(ftn, tn);
          EXPECT_EQ(fbn, bn);
          EXPECT_EQ(0, std::memcmp(acc.data(), sum.data(), sizeof(double) * sum.size()));
        }
      }
    }
  }
}
