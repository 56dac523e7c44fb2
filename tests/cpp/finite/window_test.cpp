// The window walk against the walk over every state, on trees where the
// window must grow; and the walk's answer to a user interrupt.
#include <cmath>
#include <vector>

#include "dravolin/finite.h"
#include "dravolin/interrupt.h"
#include "finite/hooks.h"
#include "finite/model.h"
#include "r_session.h"

#include <gtest/gtest.h>

extern "C" int R_interrupts_pending;  // R's own flag, set as a SIGINT sets it

namespace {

struct Call {
  double t;
  int n;
};
std::vector<Call> calls;

void recording_expmv(double t, int n, expmv_product_fn afun, expmv_norm_fn normfun,
                     expmv_trace_fn tracefun, double* b, int ncols, int m_max, int p_max,
                     double* step_table, int compute_table, char precision, double shift,
                     char spare_flag, int all_terms, int verbose, int* info, int lwrk, double* wrk,
                     int liwrk, int* iwrk) {
  calls.push_back({t, n});
  expmv(t, n, afun, normfun, tracefun, b, ncols, m_max, p_max, step_table, compute_table, precision,
        shift, spare_flag, all_terms, verbose, info, lwrk, wrk, liwrk, iwrk);
}

// A comb of tips sampled close together at the present and a long root
// branch: the vector is concentrated on few states after the tips and
// spreads over many in the root interval.
struct Tree {
  std::vector<double> times;
  std::vector<int> codes;
};

Tree comb(int tips, double spacing, double root_branch) {
  Tree tr;
  for (int i = 0; i < tips; ++i) {
    tr.times.push_back(i * spacing);
    tr.codes.push_back(0);
  }
  double t = tips * spacing;
  for (int i = 0; i < tips - 1; ++i) {
    tr.times.push_back(t += spacing);
    tr.codes.push_back(1);
  }
  tr.times.push_back(t + root_branch);
  tr.codes.push_back(1);
  return tr;
}

std::vector<double> evaluate(const Tree& tr, double N, int window, int* status = nullptr) {
  double beta = 1.8, mu = 0.3, psi = 0.2, rho = 0.0;
  const FiniteRates rates{&N, &beta, &mu, &psi, &rho, 1};
  long long Nmax = 0;
  finite_result_fits(rates, &Nmax);
  std::vector<double> p(Nmax + 1);
  const int s =
      finite_log_likelihood(rates, static_cast<int>(tr.times.size()), tr.times.data(),
                            tr.codes.data(), 0, 0, 1, 0, static_cast<int>(Nmax), p.data(), window);
  if (status) *status = s;
  return p;
}

}  // namespace

TEST(FiniteWindow, GrowsWhenTheVectorSpreadsAndAgreesWithTheFullWalk) {
  const Tree tr = comb(30, 0.002, 4.0);
  calls.clear();
  finite_expmv = recording_expmv;
  const auto win = evaluate(tr, 1500, 1);
  finite_expmv = expmv;
  // A grown window repeats its interval with more states.
  int grown = 0, widest = 0;
  for (size_t j = 1; j < calls.size(); ++j) {
    if (calls[j].t == calls[j - 1].t && calls[j].n > calls[j - 1].n) ++grown;
    if (calls[j].n > widest) widest = calls[j].n;
  }
  EXPECT_GT(grown, 0);
  const auto full = evaluate(tr, 1500, 0);
  double top = -HUGE_VAL;
  for (double v : full) top = std::fmax(top, v);
  ASSERT_TRUE(std::isfinite(top));
  for (size_t k = 0; k < full.size(); ++k) {
    if (full[k] > top + std::log(1e-6)) {
      EXPECT_NEAR(win[k], full[k], 1e-10 * std::fabs(full[k])) << k;
    }
    if (!std::isfinite(win[k])) {
      EXPECT_LT(full[k], top - 690) << k;
    }
  }
}

TEST(FiniteWindow, InterruptStopsTheWalkAndTheNextCallIsExact) {
  const Tree tr = comb(40, 0.01, 2.0);
  for (int window : {0, 1}) {
    dv_interrupt_clear();
    const auto ref = evaluate(tr, 3000, window);
    R_interrupts_pending = 1;
    int status = -1;
    const auto stopped = evaluate(tr, 3000, window, &status);
    EXPECT_EQ(status, kWalkInterrupted) << window;
    EXPECT_EQ(expo, nullptr);
    for (double v : stopped) EXPECT_EQ(v, -HUGE_VAL);
    EXPECT_NE(dv_interrupt_pending(), 0);  // kept for the entry point to raise
    R_interrupts_pending = 0;
    dv_interrupt_clear();
    const auto again = evaluate(tr, 3000, window, &status);
    EXPECT_EQ(status, kWalkOk);
    EXPECT_EQ(again, ref) << window;
  }
}
