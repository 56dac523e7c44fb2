// GoogleTest runner with R embedded, so that Rprintf, R_NegInf and R's
// random numbers are the real ones.
#include <gtest/gtest.h>

#include <Rembedded.h>

#include "dravolin/interrupt.h"
#include "expmv/interrupt_poll.h"
#include "simulation/interrupt_query.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char arg0[] = "R", arg1[] = "--vanilla", arg2[] = "--silent", arg3[] = "--no-echo";
  char* r_argv[] = {arg0, arg1, arg2, arg3};
  Rf_initEmbeddedR(4, r_argv);
  // As the package does when it is loaded.
  expmv_set_interrupt_query(dv_interrupt_pending);
  simulation_set_interrupt_query(dv_interrupt_pending);
  int status = RUN_ALL_TESTS();
  Rf_endEmbeddedR(0);
  return status;
}
