// The generator A of the process on the number of infected I = 0..N while ki
// lineages of the tree are extant:
//   (A x)[I] = -I (lambda(I) + mu + psi) x[I] + (I + ki) lambda(I) x[I+1]
//              + (I - ki) mu x[I-1]            for ki <= I <= N,
// and rows I < ki are zero (fewer infected than lineages is impossible).
// The integrator propagates with A - s Id, s the mean diagonal entry, whose
// three bands are kept in expo->mat: row 0 the diagonal, row 1 the
// coefficient of x[I+1], row 2 that of x[I-1].
#include <cmath>

#include "dravolin/finite.h"

extern "C" {

void initMat(void) {
  const ExpoState& e = *expo;
  const int stride = e.Nmax + 1;
  double* diag = e.mat;
  double* upper = e.mat + stride;
  double* lower = e.mat + 2 * stride;
  for (int I = 0; I <= e.N; ++I) {
    const double lam = e.lambda(I);
    diag[I] = -I * ((e.psi + lam) + e.mu) - e.shift;
    upper[I] = I < e.N ? (I + e.ki) * lam : 0.0;
    lower[I] = (I - e.ki) * e.mu;
  }
}

// y = alpha (A - s Id) x from the band; a NaN row (0 * Inf) is read as 0.
void matFuncExpmvShifted(char, int, int, double alpha, const double* x,
                         double* y) {
  const ExpoState& e = *expo;
  const int N = e.N, ki = e.ki, stride = e.Nmax + 1;
  const double* diag = e.mat;
  const double* upper = e.mat + stride;
  const double* lower = e.mat + 2 * stride;
  for (int I = 0; I <= N; ++I) {
    if (I < ki) {
      y[I] = 0.0;
      continue;
    }
    const double u = I < N ? upper[I] * x[I + 1] : 0.0;
    const double w = I > 0 ? lower[I] * x[I - 1] : 0.0;
    const double v = alpha * ((diag[I] * x[I] + u) + w);
    y[I] = std::isnan(v) ? 0.0 : v;
  }
}

// y = alpha A x with the coefficients taken from the record row by row.
void matFuncExpmv(char, int, int, double alpha, const double* x, double* y) {
  const ExpoState& e = *expo;
  const int N = e.N, ki = e.ki;
  for (int I = 0; I <= N; ++I) {
    if (I < ki) {
      y[I] = 0.0;
      continue;
    }
    const double lam = e.lambda(I);
    const double u = I < N ? (ki + I) * lam * x[I + 1] : 0.0;
    const double d = -I * ((e.psi + lam) + e.mu) * x[I];
    const double w = I > 0 ? (I - ki) * e.mu * x[I - 1] : 0.0;
    const double v = alpha * ((u + d) + w);
    y[I] = std::isnan(v) ? 0.0 : v;
  }
}

// Trace of the unshifted generator over the active rows ki..N.
double matFuncTrace(void) {
  const ExpoState& e = *expo;
  double trace = 0.0;
  for (int I = e.ki; I <= e.N; ++I)
    trace += -I * ((e.lambda(I) + e.psi) + e.mu);
  return trace;
}

}  // extern "C"
