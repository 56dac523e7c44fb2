// The posterior of the number infected on plain arrays: its normaliser is
// the likelihood of the tree at every age, the root gives back the prior
// times the likelihood, and a refused walk marks every cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "finite/posterior.h"
#include "finite/model.h"

namespace {

struct Posterior {
  std::vector<double> N{30.0}, beta{2.5}, mu{0.4}, psi{0.6}, rho{0.0};
  // two tips, a transmission, two more tips, the root and the origin
  std::vector<double> times{0.0, 0.3, 0.7, 0.9, 1.4, 1.6, 2.0};
  std::vector<int> codes{0, 0, 1, 0, 1, 1, 1};
  std::vector<double> ages{0.0, 0.5, 0.9, 1.5, 2.0};
  std::vector<double> prior;
  std::vector<double> out;
  int status = -1;

  void run() {
    const FiniteRates rates{N.data(), beta.data(), mu.data(), psi.data(), rho.data(), 1};
    long long Nmax = 0;
    ASSERT_TRUE(finite_result_fits(rates, &Nmax));
    if (prior.empty()) {
      prior.assign(Nmax + 1, 0.0);
      prior[1] = 1.0;
    }
    const int n = static_cast<int>(times.size());
    const int A = static_cast<int>(ages.size());
    out.assign(A * (Nmax + 1), 0.0);
    std::vector<double> work(finite_posterior_doubles(Nmax, n));
    std::vector<int> iwork(finite_posterior_ints(n));
    status = finite_posterior(rates, n, times.data(), codes.data(), 0, prior.data(), A, ages.data(),
                              static_cast<int>(Nmax), out.data(), work.data(), iwork.data());
  }

  double log_total(int age) const {
    const int A = static_cast<int>(ages.size());
    const int S = static_cast<int>(out.size()) / A;
    double top = -HUGE_VAL;
    for (int I = 0; I < S; ++I) top = std::max(top, out[age + A * I]);
    double s = 0.0;
    for (int I = 0; I < S; ++I) s += std::exp(out[age + A * I] - top);
    return top + std::log(s);
  }
};

TEST(Posterior, NormaliserIsTheSameAtEveryAge) {
  Posterior p;
  p.run();
  ASSERT_EQ(p.status, kWalkOk);
  for (std::size_t j = 1; j < p.ages.size(); ++j)
    EXPECT_NEAR(p.log_total(static_cast<int>(j)), p.log_total(0), 1e-11) << "age " << p.ages[j];
}

TEST(Posterior, RootHoldsOnlyTheCountsOfThePrior) {
  Posterior p;
  p.prior.assign(31, 0.0);
  p.prior[2] = 0.5;
  p.prior[5] = 0.5;
  p.run();
  ASSERT_EQ(p.status, kWalkOk);
  const int A = static_cast<int>(p.ages.size());
  for (int I = 0; I <= 30; ++I) {
    const double x = p.out[(A - 1) + A * I];
    if (I == 2 || I == 5)
      EXPECT_TRUE(std::isfinite(x)) << I;
    else
      EXPECT_EQ(x, -HUGE_VAL) << I;
  }
}

TEST(Posterior, RefusedWalkMarksEveryCell) {
  Posterior p;
  p.beta = {1e12};  // a million events per host and more in one interval
  p.run();
  EXPECT_EQ(p.status, kWalkFailed);
  for (double x : p.out) EXPECT_EQ(x, -HUGE_VAL);
}

}  // namespace
