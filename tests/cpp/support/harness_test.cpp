/*
 * Checks the embedded R session end to end: console capture, the negative infinity constant,
 * random numbers that match between C++ and R code, and R errors returned as false.
 */
#include <gtest/gtest.h>

#include <R_ext/Arith.h>
#include <R_ext/Print.h>
#include <R_ext/Random.h>

#include "r_session.h"

TEST(Harness, CapturesTheConsoleAndUsesRsGenerator) {
  {
    ConsoleCapture console;
    Rprintf("%d lineages", 3);
    Rprintf(" and more\n");
    EXPECT_EQ(console.text(), "3 lineages and more\n");
  }
  EXPECT_TRUE(R_NegInf < 0 && !R_FINITE(R_NegInf));
  ASSERT_TRUE(r_eval("set.seed(42)"));
  // Loads the state that set.seed left in R; without it unif_rand would not follow seed 42.
  GetRNGstate();
  double u1 = unif_rand(), u2 = unif_rand();
  PutRNGstate();
  EXPECT_EQ(u1, r_double("{set.seed(42); runif(2)[1]}"));
  EXPECT_EQ(u2, r_double("{set.seed(42); runif(2)[2]}"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r_eval("stop('an R error is caught')"));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("an R error is caught"), std::string::npos) << printed;
}
