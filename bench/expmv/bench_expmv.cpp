// Benchmark of expmv on the shifted generator of a birth-death chain.
//
// The chain on states 0..n-1 has birth rate beta*i*(1 - i/(n-1)) + 0.1*beta,
// death rate mu*i and a killing rate kappa*i (as sampling in the epidemic
// model); A is its tridiagonal generator acting on probability vectors, and
// expmv receives A - shift*I with shift = trace(A)/n. For each order and
// ||tA||_1 the table shows the time per call, the products per call (degree
// selection, series), the ratio of the call to its products alone, and
// scipy's expm_multiply on the same matrix and vector, with both errors
// against uniformisation in long double.
#include <Rembedded.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dravolin/expmv.h"

namespace {

struct Chain {
  int n = 0;
  std::vector<double> sub, diag, super;  // generator diagonals
  std::vector<double> shifted;           // diag - shift
  double shift = 0;
  long series_products = 0, selection_products = 0;
};
Chain chain;

void shifted_product(char trans, int n, int ncols, double alpha, const double* x,
                     double* y) {
  (trans == 'n' ? chain.series_products : chain.selection_products) += ncols;
  const double* lo = chain.sub.data();
  const double* d = chain.shifted.data();
  const double* up = chain.super.data();
  for (int j = 0; j < ncols; ++j, x += n, y += n) {
    if (n == 1) {
      y[0] = alpha * d[0] * x[0];
      continue;
    }
    y[0] = alpha * (d[0] * x[0] + up[0] * x[1]);
    for (int i = 1; i < n - 1; ++i)
      y[i] = alpha * (lo[i - 1] * x[i - 1] + d[i] * x[i] + up[i] * x[i + 1]);
    y[n - 1] = alpha * (lo[n - 2] * x[n - 2] + d[n - 1] * x[n - 1]);
  }
}

double shifted_norm() {
  double best = 0;
  const int n = chain.n;
  for (int j = 0; j < n; ++j) {
    double s = std::fabs(chain.shifted[j]);
    if (j < n - 1) s += chain.sub[j];
    if (j > 0) s += chain.super[j - 1];
    best = std::max(best, s);
  }
  return best;
}

double unshifted_norm() {
  double best = 0;
  const int n = chain.n;
  for (int j = 0; j < n; ++j) {
    double s = std::fabs(chain.diag[j]);
    if (j < n - 1) s += chain.sub[j];
    if (j > 0) s += chain.super[j - 1];
    best = std::max(best, s);
  }
  return best;
}

void build_chain(int n, double beta, double mu, double kappa) {
  chain = Chain();
  chain.n = n;
  const double cap = n - 1;
  std::vector<double> up(n), down(n);
  for (int j = 0; j < n; ++j) {
    up[j] = j < n - 1 ? beta * j * (1 - j / cap) + 0.1 * beta : 0.0;
    down[j] = j > 0 ? mu * j : 0.0;
    chain.diag.push_back(-(up[j] + down[j] + kappa * j));
  }
  for (int j = 0; j < n - 1; ++j) {
    chain.sub.push_back(up[j]);          // (j+1, j)
    chain.super.push_back(down[j + 1]);  // (j, j+1)
  }
  double trace = 0;
  for (double d : chain.diag) trace += d;
  chain.shift = trace / n;
  for (double d : chain.diag) chain.shifted.push_back(d - chain.shift);
}

// exp(tA)b by uniformisation in long double: P = I + A/L >= 0, so for b >= 0
// the Poisson-weighted sum has no cancellation.
std::vector<double> reference(double t, const std::vector<double>& b) {
  const int n = chain.n;
  long double lam = 0;
  for (double d : chain.diag) lam = std::max(lam, (long double)std::fabs(d));
  const long double lt = lam * t;
  std::vector<long double> pd(n), pl(n), pu(n);
  for (int i = 0; i < n; ++i) pd[i] = 1 + chain.diag[i] / lam;
  for (int i = 0; i < n - 1; ++i) {
    pl[i] = chain.sub[i] / lam;
    pu[i] = chain.super[i] / lam;
  }
  std::vector<long double> v(b.begin(), b.end()), w(n), sum(n, 0.0L);
  const long kmax = (long)(lt + 40 * std::sqrt((double)lt) + 60);
  for (long k = 0; k <= kmax; ++k) {
    const long double weight = std::exp(-lt + k * std::log(lt) - std::lgamma((long double)k + 1));
    for (int i = 0; i < n; ++i) sum[i] += weight * v[i];
    for (int i = 0; i < n; ++i) {
      long double s = pd[i] * v[i];
      if (i > 0) s += pl[i - 1] * v[i - 1];
      if (i < n - 1) s += pu[i] * v[i + 1];
      w[i] = s;
    }
    v.swap(w);
  }
  return std::vector<double>(sum.begin(), sum.end());
}

double rel_error(const std::vector<double>& x, const std::vector<double>& ref) {
  long double num = 0, den = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    num += std::fabs(x[i] - ref[i]);
    den += std::fabs(ref[i]);
  }
  return (double)(num / den);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  char a0[] = "R", a1[] = "--vanilla", a2[] = "--silent", a3[] = "--no-echo";
  char* r_argv[] = {a0, a1, a2, a3};
  Rf_initEmbeddedR(4, r_argv);
  const char* script = std::getenv("SCIPY_SCRIPT");
  const char* workdir = std::getenv("WORKDIR");
  const double min_time = argc > 1 ? std::atof(argv[1]) : 0.3;
  const int m_max = 55, p_max = 8;

  std::printf("expmv on the shifted birth-death generator (tridiagonal), one column;\n"
              "time per call, products per call (selection + series), call/products ratio;\n"
              "scipy.sparse.linalg.expm_multiply on the same matrix and vector (1 thread);\n"
              "errors: relative 1-norm error against long-double uniformisation.\n\n");
  std::printf("%7s %6s %3s %5s | %10s %6s %7s %6s | %10s %7s | %9s %9s\n", "n", "|tA|", "m",
              "s", "expmv", "select", "series", "ratio", "scipy", "scipy/", "err", "err");
  std::printf("%7s %6s %3s %5s | %10s %6s %7s %6s | %10s %7s | %9s %9s\n", "", "", "", "",
              "s/call", "prods", "prods", "", "s/call", "expmv", "expmv", "scipy");
  for (int n : {101, 1001, 10001, 100001}) {
    build_chain(n, 3.0, 1.0, 0.5);
    const double norm = unshifted_norm();
    std::vector<double> b(n);
    // A smooth probability vector: the chain started near its middle.
    double total = 0;
    for (int i = 0; i < n; ++i) {
      const double z = (i - 0.5 * n) / (0.05 * n + 1);
      total += b[i] = std::exp(-0.5 * z * z) + 1e-3;
    }
    for (double& e : b) e /= total;
    std::vector<double> table(m_max * (p_max - 1));
    const int lwrk = 2 * p_max + m_max * (p_max - 1) + 3 * n + (6 * n + 1);
    std::vector<double> wrk(lwrk), x(n);
    std::vector<int> iwrk(2 * n + 4);
    for (double target : {1.0, 10.0, 100.0, 1000.0}) {
      const double t = target / norm;
      // expmv, repeated for at least min_time.
      int info = 0, calls = 0;
      chain.series_products = chain.selection_products = 0;
      const double start = now();
      double elapsed;
      do {
        x = b;
        expmv(t, n, shifted_product, shifted_norm, nullptr, x.data(), 1, m_max, p_max,
              table.data(), 1, 'd', chain.shift, 0, 0, 0, &info, lwrk, wrk.data(),
              static_cast<int>(iwrk.size()), iwrk.data());
        ++calls;
        elapsed = now() - start;
      } while (elapsed < min_time);
      const double per_call = elapsed / calls;
      const double sel = (double)chain.selection_products / calls;
      const double ser = (double)chain.series_products / calls;
      const int m = iwrk[0];
      // s from the series products: every step but possibly the last uses
      // at most m products; print the count implied by the table instead.
      double s_steps = 0;
      {
        double best = INFINITY;
        for (int c = 0; c < p_max - 1; ++c) {
          const double v = std::ceil(table[(m - 1) + c * m_max]) * m;
          if (v > 0 && v < best) best = v;
        }
        s_steps = std::max(best / m, 1.0);
      }
      // The products alone, as many as one call makes.
      const long prods = (long)std::lround(sel + ser);
      std::vector<double> u = b, v(n);
      int prod_reps = 0;
      const double pstart = now();
      double pelapsed;
      do {
        for (long k = 0; k < prods; ++k) {
          shifted_product('n', n, 1, t / (k % m + 1), u.data(), v.data());
          u.swap(v);
        }
        ++prod_reps;
        pelapsed = now() - pstart;
      } while (pelapsed < min_time);
      const double products_time = pelapsed / prod_reps;

      const std::vector<double> ref = reference(t, b);
      const double err = rel_error(x, ref);

      // scipy on the same matrix and vector.
      double scipy_time = NAN, scipy_err = NAN;
      if (script && workdir) {
        const std::string in = std::string(workdir) + "/case.bin";
        const std::string outf = std::string(workdir) + "/scipy.bin";
        FILE* f = std::fopen(in.c_str(), "wb");
        const double head[3] = {(double)n, t, min_time};
        std::fwrite(head, sizeof(double), 3, f);
        std::fwrite(chain.sub.data(), sizeof(double), n - 1, f);
        std::fwrite(chain.diag.data(), sizeof(double), n, f);
        std::fwrite(chain.super.data(), sizeof(double), n - 1, f);
        std::fwrite(b.data(), sizeof(double), n, f);
        std::fclose(f);
        std::remove(outf.c_str());
        const std::string cmd = "/usr/bin/python3 '" + std::string(script) + "' '" + workdir + "'";
        if (std::system(cmd.c_str()) == 0) {
          std::vector<double> y(n + 1);
          FILE* g = std::fopen(outf.c_str(), "rb");
          if (g && std::fread(y.data(), sizeof(double), n + 1, g) == (size_t)(n + 1)) {
            scipy_time = y[0];
            scipy_err = rel_error(std::vector<double>(y.begin() + 1, y.end()), ref);
          }
          if (g) std::fclose(g);
        }
      }
      std::printf("%7d %6g %3d %5g | %10.3e %6.0f %7.0f %6.2f | %10.3e %7.2f | %9.2e %9.2e%s\n",
                  n, target, m, s_steps, per_call, sel, ser, per_call / products_time,
                  scipy_time, scipy_time / per_call, err, scipy_err,
                  info ? "  (expmv failed)" : "");
      std::fflush(stdout);
    }
  }
  Rf_endEmbeddedR(0);
  return 0;
}
