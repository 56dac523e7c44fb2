// Counts the generator products of one finite-population evaluation: every
// call of expmv is routed through a wrapper that counts the calls of its
// product callback (Taylor terms and the products of the norm estimates).
// Reads a tree file written by bench.R: a line "N beta mu psi rho", then
// one "time code" line per event. Prints "products seconds".
#include <Rembedded.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dravolin/expmv.h"
#include "dravolin/finite.h"
#include "finite/hooks.h"
#include "finite/run.h"

namespace {
expmv_product_fn real_afun = nullptr;
long long products = 0;

void counting_afun(char trans, int n, int ncols, double alpha, const double* x, double* y) {
  ++products;
  real_afun(trans, n, ncols, alpha, x, y);
}

void counting_expmv(double t, int n, expmv_product_fn afun, expmv_norm_fn normfun,
                    expmv_trace_fn tracefun, double* b, int ncols, int m_max, int p_max,
                    double* step_table, int compute_table, char precision, double shift,
                    char spare_flag, int all_terms, int verbose, int* info, int lwrk,
                    double* wrk, int liwrk, int* iwrk) {
  real_afun = afun;
  expmv(t, n, counting_afun, normfun, tracefun, b, ncols, m_max, p_max, step_table,
        compute_table, precision, shift, spare_flag, all_terms, verbose, info, lwrk, wrk,
        liwrk, iwrk);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char r0[] = "R", r1[] = "--vanilla", r2[] = "--silent", r3[] = "--no-echo";
  char* rargv[] = {r0, r1, r2, r3};
  Rf_initEmbeddedR(4, rargv);
  FILE* f = std::fopen(argv[1], "r");
  if (!f) return 2;
  double N, beta, mu, psi, rho;
  if (std::fscanf(f, "%lf %lf %lf %lf %lf", &N, &beta, &mu, &psi, &rho) != 5) return 2;
  std::vector<double> times;
  std::vector<int> codes;
  double t;
  int c;
  while (std::fscanf(f, "%lf %d", &t, &c) == 2) {
    times.push_back(t);
    codes.push_back(c);
  }
  std::fclose(f);
  // Likelihood mode with no lineage at the present: the first tip starts
  // the walk with one lineage and psi on every state.
  const int Nmax = static_cast<int>(std::ceil(N));
  std::vector<double> p(Nmax + 1, psi);
  p[0] = 0.0;
  int ki = 1, n = static_cast<int>(times.size()) - 1, P = 1, SI = 1, verbose = 0, rescale = 1;
  double t0 = times[0];
  finite_expmv = counting_expmv;
  const auto start = std::chrono::steady_clock::now();
  const FiniteRates rates{&N, &beta, &mu, &psi, nullptr, P};
  finite_integrate(rates, ki, n, times.data() + 1, codes.data() + 1, p.data(), t0, SI,
                   verbose, rescale);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld %.6f\n", products, secs);
  Rf_endEmbeddedR(0);
  return 0;
}
