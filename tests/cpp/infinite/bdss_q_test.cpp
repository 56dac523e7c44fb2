#include <gtest/gtest.h>

#include <cmath>

#include "dravolin/infinite.h"
#include "infinite/bdss_likelihood.h"

// bdss_q is one quarter of the usual q(t) = 2(1 - c2^2) + e^{-c1 t}(1 - c2)^2
// + e^{c1 t}(1 + c2)^2; q(0) = 1 whatever c1 and c2.
TEST(BdssQ, IsAQuarterOfTheUsualQ) {
  const double cases[][3] = {
      {0.0, 1.3, 0.2}, {0.7, 1.3, 0.2}, {2.5, 0.4, -0.9}, {10.0, 2.0, 0.999}};
  for (const auto& c : cases) {
    double t = c[0], c1 = c[1], c2 = c[2];
    double usual = 2 * (1 - c2 * c2) + std::exp(-c1 * t) * (1 - c2) * (1 - c2) +
                   std::exp(c1 * t) * (1 + c2) * (1 + c2);
    EXPECT_NEAR(bdss_q(t, c1, c2), usual / 4, 1e-14 * usual);
  }
  EXPECT_DOUBLE_EQ(bdss_q(0.0, 5.0, 0.3), 1.0);
}

TEST(BdssLineages, CodesOneAddTwoFourAndZeroEnd) {
  const int codes[] = {0, 1, 2, 3, 4, -1, 5, 1, 1};
  EXPECT_EQ(bdss_lineages_at_present(0, 9, codes), 0);
  EXPECT_EQ(bdss_lineages_at_present(3, 9, codes), 3);
  EXPECT_EQ(bdss_lineages_at_present(2, 0, codes), 2);
}

TEST(BdssRange, BoundaryValues) {
  EXPECT_FALSE(bdss_parameters_in_range(0, 0, 0, 0));
  EXPECT_TRUE(bdss_parameters_in_range(1e-300, 0, 0, 0));
  EXPECT_TRUE(bdss_parameters_in_range(1, 0, 0, 1));
  EXPECT_FALSE(bdss_parameters_in_range(1, 0, 0, std::nextafter(1.0, 2.0)));
  EXPECT_TRUE(bdss_parameters_in_range(NAN, 0, 0, 0));
}

// The log form agrees with the direct one wherever q is a normal number, and
// stays finite where q overflows, along the asymptote c1 t + 2 log((1 + c2)/2).
TEST(BdssLogQ, AgreesWithTheDirectFormAndPassesItsRange) {
  const double cases[][3] = {{0.0, 1.3, 0.2},    {0.7, 1.3, 0.2},  {2.5, 0.4, -0.9},
                             {10.0, 2.0, 0.999}, {3.0, 1.0, -1.0}, {1.0, 0.5, 3.0},
                             {50.0, 4.0, 7.5},   {0.0, 0.0, 0.4}};
  for (const auto& c : cases) {
    const double direct = std::log(bdss_q(c[0], c[1], c[2]));
    EXPECT_NEAR(bdss_log_q(c[0], c[1], c[2]), direct, 8e-16 * std::fmax(1.0, std::fabs(direct)))
        << c[0] << " " << c[1] << " " << c[2];
  }
  for (double c2 : {-0.5, 0.0, 0.3, 2.0}) {
    const double t = 1e3, c1 = 2.0;
    EXPECT_TRUE(std::isinf(bdss_q(t, c1, c2)));
    EXPECT_NEAR(bdss_log_q(t, c1, c2), c1 * t + 2 * std::log((1 + c2) / 2), 1e-12 * c1 * t);
  }
  // Near the critical case the direct form cancels ((1 - c2) and (1 + c2)
  // are huge and of opposite sign); q = (cosh x + c2 sinh x)^2 does not.
  const double x = 0.5 * 1e-8 * 0.2;
  EXPECT_NEAR(bdss_log_q(0.2, 1e-8, 2e7), 2 * std::log(std::cosh(x) + 2e7 * std::sinh(x)), 1e-16);
  // c2 = -1: q = e^{-c1 t} exactly, also where that underflows.
  EXPECT_NEAR(bdss_log_q(1e3, 2.0, -1.0), -2e3, 1e-12);
}
