// The long-double reference (support/finite_reference.h) checked against
// the log-space reference of the R tests (helper-finite-logspace.R, values
// stored with 12 decimals, agreeing with the dense exponential where that is
// accurate), against itself with another uniformisation rate, piece length
// and the rigorous tail bound, and against the stored values of a
// high-prevalence tree of mid size that the R tests hold loglik_finite to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "finite_reference.h"

namespace {

// The fixtures of the R tests, from the repository root (where the suite
// runs) or from tests/cpp.
std::string fixture(const std::string& name) {
  for (const char* dir : {"tests/testthat/fixtures/", "../testthat/fixtures/"}) {
    const std::string path = dir + name;
    if (std::ifstream(path)) return path;
  }
  return name;
}

// The t20 tree: 11 tips, the root 2 above the last branching.
const std::vector<double> kT20Times{0,    .08,  .18,  .18,  .29,  .43,  1.06, 1.18, 1.22, 1.33,
                                    1.33, 1.71, 1.87, 1.88, 1.93, 1.97, 2.12, 2.45, 2.66, 4.66};
const std::vector<int> kT20Codes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1};

ReferenceModel t20_model() {
  ReferenceModel m;
  m.N = {34};
  m.beta = {19};
  m.mu = {0.0047};
  m.psi = {0.043};
  m.rho = 0.96;
  return m;
}

}  // namespace

TEST(FiniteReference, AgreesWithTheLogSpaceReferenceOnTheT20Tree) {
  // Log space: ls_loglik_finite(times, codes, 34, 19, .0047, .043, .96)
  // and the same with survival = TRUE, entries k = 1, 2, 5, 20, 34; the
  // dense exponential gives -171.658713121 at k = 1.
  const int ks[] = {1, 2, 5, 20, 34};
  const double plain[] = {-171.658713120883, -172.432100863451, -173.433050744396,
                          -174.932538564622, -175.504863876389};
  const double surv[] = {-171.658458815150, -172.432100796781, -173.433050744396, -174.932538564622,
                         -175.504863876389};
  const ReferenceOptions opt;
  const ReferenceResult a = reference_loglik(t20_model(), kT20Times, kT20Codes, 0, false, opt);
  const ReferenceResult b = reference_loglik(t20_model(), kT20Times, kT20Codes, 0, true, opt);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(a.log.size(), 35u);
  EXPECT_EQ(a.log[0], -INFINITY);  // no infected host, a lineage extant
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(static_cast<double>(a.log[ks[i]]), plain[i], 2e-12) << ks[i];
    EXPECT_NEAR(static_cast<double>(b.log[ks[i]]), surv[i], 2e-12) << ks[i];
  }
}

TEST(FiniteReference, AgreesWithTheLogSpaceReferenceOnRateShiftsAndACrown) {
  // Three periods (N = 12.5, 20, 8: the first not whole, the second larger,
  // the third smaller than the first), rho at the present, a crown root.
  // Log space: ls_loglik_finite(times, codes, c(12.5, 20, 8), c(6, 3, 9),
  // c(.2, .6, .1), c(.3, .8, .5), .4, c(0.5, 1.3), survival), k = 1, 2, 4, 7;
  // k = 8 = N has no branching at the root.
  ReferenceModel m;
  m.N = {12.5, 20, 8};
  m.beta = {6, 3, 9};
  m.mu = {0.2, 0.6, 0.1};
  m.psi = {0.3, 0.8, 0.5};
  m.rho = 0.4;
  const std::vector<double> times{0, 0.3, 0.45, 0.5, 0.8, 1.1, 1.1, 1.3, 1.6, 1.6};
  const std::vector<int> codes{0, 0, 1, 3, 0, 0, 1, 3, 1, 1};
  const int ks[] = {1, 2, 4, 7};
  const double plain[] = {-7.509736918701, -10.135921008369, -14.299945704308, -20.374668274537};
  const double surv[] = {-7.508926539913, -10.135881954264, -14.299945290513, -20.374668272341};
  for (int s = 0; s <= 1; ++s) {
    const ReferenceResult r = reference_loglik(m, times, codes, 0, s == 1, ReferenceOptions());
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.log.size(), 9u);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(static_cast<double>(r.log[ks[i]]), s ? surv[i] : plain[i], 2e-12) << ks[i];
    EXPECT_EQ(r.log[8], -INFINITY);
  }
}

TEST(FiniteReference, OtherRatesPiecesAndTheRigorousBoundAgree) {
  // Different series for the same exponential: a larger uniformisation rate,
  // short pieces, and the stop on the bound of the whole tail. Truncation
  // errors would differ between them; rounding is at the 1e-17 level per
  // product, and the walk takes a few thousand products.
  const ReferenceOptions base;
  ReferenceOptions faster = base, shorter = base, rigorous = base;
  faster.rate_factor = 1.7;
  shorter.piece_rate = 4;
  rigorous.rigorous = true;
  const ReferenceResult a = reference_loglik(t20_model(), kT20Times, kT20Codes, 0, false, base);
  for (const ReferenceOptions* o : {&faster, &shorter, &rigorous}) {
    const ReferenceResult b = reference_loglik(t20_model(), kT20Times, kT20Codes, 0, false, *o);
    ASSERT_EQ(b.status, 0);
    for (size_t k = 1; k < a.log.size(); ++k)
      EXPECT_NEAR(static_cast<double>(b.log[k]), static_cast<double>(a.log[k]), 1e-12) << k;
  }
}

TEST(FiniteReference, ReproducesTheStoredValuesOfTheMidSizeHighPrevalenceTree) {
  // The 600-tip tree of N = 1000 (fixtures/high-prevalence-N1000.csv) and
  // the values that the R tests hold loglik_finite to
  // (fixtures/high-prevalence-reference.csv). About 5e4 products, each exact
  // to a few units of 5e-20 relative: good to about 1e-13.
  std::vector<double> times;
  std::vector<int> codes;
  ASSERT_TRUE(read_tree_csv(fixture("high-prevalence-N1000.csv"), &times, &codes));
  ASSERT_EQ(times.size(), 1200u);
  std::ifstream table(fixture("high-prevalence-reference.csv"));
  ASSERT_TRUE(table.good());
  ReferenceModel m;
  m.N = {1000};
  m.beta = {2};
  m.mu = {0.5};
  m.psi = {0.1};
  const ReferenceResult ref = reference_loglik(m, times, codes, 0, false, ReferenceOptions());
  ASSERT_EQ(ref.status, 0);
  int rows = 0;
  std::string line;
  while (std::getline(table, line)) {
    int N = 0, k = 0;
    double value = 0;
    if (line.empty() || line[0] == '#' ||
        std::sscanf(line.c_str(), "%d,%d,%lf", &N, &k, &value) != 3)
      continue;
    if (N != 1000) continue;
    EXPECT_NEAR(static_cast<double>(ref.log[k]), value, 1e-11) << "k = " << k;
    ++rows;
  }
  EXPECT_EQ(rows, 5);
}
