// A model record filled by hand for the operator and integrator tests, and
// the dense generator written out from its definition.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dravolin/finite.h"

class FiniteRecord : public ::testing::Test {
 protected:
  ExpoState state{};
  std::vector<double> band;

  void SetUp() override { expo = init_expo(&state); }
  void TearDown() override { expo = nullptr; }

  // One rate period; Nmax defaults to N (at least 1 so that entry 1 exists).
  void model(int N, int ki, double beta, double mu, double psi, double K, bool si = true,
             int Nmax = -1) {
    init_expo(&state);
    state.N = N;
    state.ki = ki;
    state.beta = beta;
    state.mu = mu;
    state.psi = psi;
    state.K = K;
    state.SI = si;
    state.lambda = si ? lambdaSI : lambdaInf;
    state.Nmax = Nmax >= 0 ? Nmax : (N > 1 ? N : 1);
    band.assign(3 * (state.Nmax + 1), NAN);
    state.mat = band.data();
  }

  // Dense (N+1)x(N+1) generator minus s on the active diagonal, row-major:
  // rows below ki are zero; row I >= ki moves mass from I to I (leaving at
  // rate I (lambda + mu + psi)), from I+1 ((I + ki) lambda(I)) and from I-1
  // ((I - ki) mu).
  std::vector<double> dense(double s) const {
    const int N = state.N, ki = state.ki;
    std::vector<double> A((N + 1) * (N + 1), 0.0);
    for (int I = ki < 0 ? 0 : ki; I <= N; ++I) {
      const double lam = state.lambda(I);
      A[I * (N + 1) + I] = -I * (lam + state.mu + state.psi) - s;
      if (I < N) A[I * (N + 1) + I + 1] = (I + ki) * lam;
      if (I > 0) A[I * (N + 1) + I - 1] = (I - ki) * state.mu;
    }
    return A;
  }
};
