// GoogleTest runner with R embedded, so that Rprintf, R_NegInf and R's
// random numbers are the real ones.
#include <gtest/gtest.h>

#include <Rembedded.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char arg0[] = "R", arg1[] = "--vanilla", arg2[] = "--silent",
       arg3[] = "--no-echo";
  char* r_argv[] = {arg0, arg1, arg2, arg3};
  Rf_initEmbeddedR(4, r_argv);
  int status = RUN_ALL_TESTS();
  Rf_endEmbeddedR(0);
  return status;
}
