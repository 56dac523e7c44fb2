// expmv answers a user interrupt with its own code, whether the interrupt
// arrives in the norm estimates or in the series, and runs normally once
// the flag is cleared.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "dravolin/expmv.h"
#include "dravolin/interrupt.h"

extern "C" int R_interrupts_pending;  // R's own flag, set as a SIGINT sets it

namespace {

// A = -I: ||t A||_1 = t, above the cheap bound for t = 100, so the degree
// selection runs the norm estimator first.
void minus_identity(char, int n, int, double alpha, const double* x, double* y) {
  for (int i = 0; i < n; ++i) y[i] = -alpha * x[i];
}
double one(void) { return 1.0; }
double none(void) { return 0.0; }

int run(std::vector<double>& b, double t) {
  const int n = static_cast<int>(b.size()), m_max = 55, p_max = 8;
  std::vector<double> table(m_max * (p_max - 1));
  std::vector<double> wrk(expmv_work_doubles(n, 1, m_max, p_max));
  std::vector<int> iwrk(expmv_work_ints(n));
  int info = 0;
  expmv(t, n, minus_identity, one, none, b.data(), 1, m_max, p_max, table.data(), 1, 'd', 0.0, 0, 0,
        0, &info, static_cast<int>(wrk.size()), wrk.data(), static_cast<int>(iwrk.size()),
        iwrk.data());
  return info;
}

}  // namespace

TEST(ExpmvInterrupt, EstimatesAndSeriesStopWithTheirOwnCode) {
  for (double t : {100.0, 20.0}) {  // the estimator, then the series alone
    std::vector<double> b(600000, 1.0);
    dv_interrupt_clear();
    R_interrupts_pending = 1;
    EXPECT_EQ(run(b, t), kExpmvInterrupted) << t;
    R_interrupts_pending = 0;
    dv_interrupt_clear();
    std::vector<double> again(1000, 1.0);
    EXPECT_EQ(run(again, t), 0) << t;
    // Unshifted, the series for exp(-t) cancels: a few digits go (not the point).
    EXPECT_NEAR(again[7] / std::exp(-t), 1.0, 1e-6) << t;
  }
}
