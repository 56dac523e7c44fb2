/*
 * Checks the skyline likelihood in two ways: one period must reproduce the constant-rate function,
 * and malformed input must give its own result code without writing the value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "infinite/bdss_likelihood.h"
#include "infinite/bdss_skyline.h"

namespace {

// Ages ascend from the present. Three codes 1 add a lineage and three codes 0 end one, so 0
// lineages at the root leave 0 + 3 - 3 = 0 at the present.
const double kTimes[] = {0.1, 0.4, 0.9, 1.3, 2.0, 2.5};
const int kCodes[] = {0, 0, 0, 1, 1, 1};

}  // namespace

// One period is the constant-rate closed form, operation for operation.
TEST(BdssSkyline, OnePeriodIsTheConstantRateForm) {
  const double start = 0, beta = 1.5, mu = 0.3, psi = 0.4, rho = 0.2;
  for (int survival : {0, 1}) {
    double value = 0;
    ASSERT_EQ(bdss_skyline_log_likelihood(1, &start, &beta, &mu, &psi, &rho, 6, kTimes, kCodes,
                                          survival, 0, 0, &value),
              BDSS_SKYLINE_OK);
    // Exact equality, with no tolerance: reordering the arithmetic in just one of the two
    // functions can fail this.
    EXPECT_EQ(value, bdss_log_likelihood(beta, mu, psi, rho, 6, kTimes, kCodes, survival, 0));
  }
}

// Malformed periods, rates and trees come back as result codes, the value
// untouched.
TEST(BdssSkyline, RefusesWhatItCannotRead) {
  const double beta[] = {1.5, 1.0}, mu[] = {0.3, 0.3}, psi[] = {0.4, 0.4}, rho[] = {0.2, 0.0};
  const double good[] = {0.0, 1.0}, late[] = {0.5, 1.0}, flat[] = {0.0, 0.0};
  // The bad entry is in the second period, so checking only the first would miss it.
  const double bad_beta[] = {1.5, 0.0}, bad_rho[] = {0.2, 1.5};
  const double unsorted[] = {0.4, 0.1, 0.9, 1.3, 2.0, 2.5};
  const struct {
    const char* what;
    int periods;
    const double *start, *beta, *rho, *times;
    int n, survival, status;
  } cases[] = {
      {"no period", 0, good, beta, rho, kTimes, 6, 0, BDSS_SKYLINE_BAD_PERIODS},
      {"first start not 0", 2, late, beta, rho, kTimes, 6, 0, BDSS_SKYLINE_BAD_PERIODS},
      {"starts not increasing", 2, flat, beta, rho, kTimes, 6, 0, BDSS_SKYLINE_BAD_PERIODS},
      {"beta 0", 2, good, bad_beta, rho, kTimes, 6, 0, BDSS_SKYLINE_BAD_RATES},
      {"rho above 1", 2, good, beta, bad_rho, kTimes, 6, 0, BDSS_SKYLINE_BAD_RATES},
      {"unsorted ages", 2, good, beta, rho, unsorted, 6, 0, BDSS_SKYLINE_UNSORTED},
      {"survival of an empty tree", 2, good, beta, rho, kTimes, 0, 1, BDSS_SKYLINE_EMPTY},
  };
  for (const auto& c : cases) {
    // A sentinel: a refused call that still wrote a result would replace 42.
    double value = 42;
    EXPECT_EQ(bdss_skyline_log_likelihood(c.periods, c.start, c.beta, mu, psi, c.rho, c.n, c.times,
                                          kCodes, c.survival, 0, 0, &value),
              c.status)
        << c.what;
    EXPECT_EQ(value, 42) << c.what;
  }
}
