// Counts the generator products of one finite-population evaluation, and the
// rows they cover: every call of expmv is routed through a wrapper that
// counts the calls of its product callback (Taylor terms and the products of
// the norm estimates) and their order n (N + 1 on the full walk, the width
// of the window on the window walk).
// Reads a tree file written by the benchmark: a line "N beta mu psi rho",
// then one "time code" line per event. Usage: products TREEFILE [window].
// Prints "products rows".
#include <Rembedded.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dravolin/expmv.h"
#include "finite/hooks.h"
#include "finite/model.h"

namespace {
expmv_product_fn real_afun = nullptr;
long long products = 0, rows = 0;

void counting_afun(char trans, int n, int ncols, double alpha, const double* x, double* y) {
  ++products;
  rows += n;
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
  const int window = argc > 2 ? std::atoi(argv[2]) : 0;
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
  const FiniteRates rates{&N, &beta, &mu, &psi, &rho, 1};
  long long Nmax = 0;
  if (!finite_result_fits(rates, &Nmax)) return 2;
  std::vector<double> p(Nmax + 1);
  finite_expmv = counting_expmv;
  finite_log_likelihood(rates, static_cast<int>(times.size()), times.data(), codes.data(),
                        0, 0, 1, 0, static_cast<int>(Nmax), p.data(), window);
  std::printf("%lld %lld\n", products, rows);
  Rf_endEmbeddedR(0);
  return 0;
}
