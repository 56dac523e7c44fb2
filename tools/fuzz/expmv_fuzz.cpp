// Fuzz target for the numerical core: expmv on small dense operators and
// odd times, the 1-norm estimate of operator powers (normAm), the block
// estimator dlacn1_ driven directly with blocks of several columns, and the
// index sort dlapst_. Every array handed to the core is allocated with
// exactly the length the call claims, so the sanitizers see any access past
// it. Beside the sanitizers, a few properties that hold for every input:
//   - expmv with too little workspace answers -2 and leaves b alone;
//   - on success with finite data, exp(tA)b agrees with a long-double
//     scaling-and-squaring reference within a bound that grows like
//     exp(||tA||_1) (the forward error of a backward-stable method);
//   - an estimate is the 1-norm of the operator times a unit vector, so it
//     lies in [0, ||(tA)^p||_1] and equals the 1-norm of the column V;
//   - one estimation asks for at most 11 products;
//   - dlapst_ returns a permutation that orders finite keys.
// Built with libFuzzer (clang) as a fuzzer, or with any compiler together
// with driver_main.cpp as a deterministic random-input driver.
#include <Rembedded.h>
#define CSTACK_DEFNS
#include <Rinterface.h>
#include <R_ext/Arith.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dravolin/expmv.h"

namespace {

// Reads the fuzzer's bytes as a stream of small decisions; once the bytes
// run out every read answers 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // An integer in [lo, hi].
  int range(int lo, int hi) {
    const unsigned span = static_cast<unsigned>(hi - lo) + 1u;
    unsigned v = byte() | (byte() << 8);
    return lo + static_cast<int>(v % span);
  }
  // Mostly an ordinary number in [-scale, scale], sometimes one of the
  // values that break naive code.
  double number(double scale, bool odd_allowed = true) {
    const uint8_t k = byte();
    if (k < 200 || !odd_allowed) {
      uint32_t v = byte() | (byte() << 8) | (byte() << 16);
      return scale * (2.0 * v / 16777215.0 - 1.0);
    }
    static const double odd[] = {0.0, -0.0, 1.0, -1.0, NAN, INFINITY, -INFINITY,
                                 1e300, -1e300, 1e-300, 5e-324, 1e-8, 1e8, 0.5};
    return odd[k % (sizeof odd / sizeof odd[0])];
  }
  bool empty() const { return p_ >= end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// What the inputs reached, printed at exit.
struct Stats {
  long expmv = 0, expmv_refused = 0, expmv_failed = 0, expmv_checked = 0, norm_am = 0,
       norm_am_checked = 0, dlacn1 = 0, dlacn1_checked = 0, dlapst = 0;
} stats;

void print_stats() {
  std::fprintf(stderr,
               "expmv_fuzz: expmv %ld (workspace refused %ld, failed %ld, checked against the "
               "reference %ld); normAm %ld (checked %ld); dlacn1_ %ld (checked %ld); dlapst_ %ld\n",
               stats.expmv, stats.expmv_refused, stats.expmv_failed, stats.expmv_checked,
               stats.norm_am, stats.norm_am_checked, stats.dlacn1, stats.dlacn1_checked,
               stats.dlapst);
}

void fail(const char* what) {
  std::fprintf(stderr, "expmv_fuzz: property violated: %s\n", what);
  std::abort();
}

// The operator behind the callbacks: a dense column-major matrix applied as
// A - shift*I.
struct Dense {
  int n = 0;
  std::vector<double> a;
  double shift = 0.0;
  int products = 0;
} op;

void dense_product(char trans, int n, int ncols, double alpha, const double* x, double* y) {
  if (n != op.n) fail("product asked for with another order");
  ++op.products;
  for (int j = 0; j < ncols; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int k = 0; k < n; ++k)
        s += (trans == 'T' ? op.a[k + i * n] : op.a[i + k * n]) * x[k + j * n];
      y[i + j * n] = alpha * (s - op.shift * x[i + j * n]);
    }
}

double dense_norm() {
  double best = 0.0;
  for (int j = 0; j < op.n; ++j) {
    double s = 0.0;
    for (int i = 0; i < op.n; ++i) s += std::fabs(op.a[i + j * op.n] - (i == j ? op.shift : 0.0));
    if (s > best || s != s) best = s;
  }
  return best;
}

double no_trace() { return 0.0; }

bool all_finite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

double one_norm(int n, const std::vector<long double>& m) {
  long double best = 0;
  for (int j = 0; j < n; ++j) {
    long double s = 0;
    for (int i = 0; i < n; ++i) s += std::fabs(m[i + j * n]);
    best = std::max(best, s);
  }
  return static_cast<double>(best);
}

std::vector<long double> matmul(int n, const std::vector<long double>& x,
                                const std::vector<long double>& y) {
  std::vector<long double> z(static_cast<size_t>(n) * n, 0.0L);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i) z[i + j * n] += x[i + k * n] * y[k + j * n];
  return z;
}

// exp(M) by scaling and squaring with a Taylor series, in long double.
std::vector<long double> dense_exp(int n, std::vector<long double> m) {
  int squarings = 0;
  double nm = one_norm(n, m);
  while (nm > 0.25) { nm /= 2; ++squarings; }
  for (auto& v : m) v = std::ldexp(v, -squarings);
  std::vector<long double> e(static_cast<size_t>(n) * n, 0.0L), term(e);
  for (int i = 0; i < n; ++i) e[i + i * n] = term[i + i * n] = 1.0L;
  for (int k = 1; k <= 30; ++k) {
    term = matmul(n, term, m);
    for (auto& v : term) v /= k;
    for (size_t i = 0; i < e.size(); ++i) e[i] += term[i];
  }
  for (int s = 0; s < squarings; ++s) e = matmul(n, e, e);
  return e;
}

void fill_operator(Bytes& in, int n) {
  op.n = n;
  op.a.assign(static_cast<size_t>(n) * n, 0.0);
  const double scale = in.range(0, 3) == 0 ? 20.0 : 2.0;
  const int kind = in.range(0, 3);
  const bool odd = in.range(0, 2) == 0;  // otherwise only ordinary numbers
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // kind 1: a generator (columns sum to zero), kind 2: tridiagonal.
      if (kind == 2 && std::abs(i - j) > 1) continue;
      op.a[i + j * n] = in.number(scale, odd);
    }
  if (kind == 1) {
    for (int j = 0; j < n; ++j) {
      double off = 0.0;
      for (int i = 0; i < n; ++i)
        if (i != j) { op.a[i + j * n] = std::fabs(op.a[i + j * n]); off += op.a[i + j * n]; }
      op.a[j + j * n] = -off;
    }
  }
  op.shift = 0.0;
  op.products = 0;
}

// ---- expmv -------------------------------------------------------------------

void fuzz_expmv(Bytes& in) {
  const int n = in.range(1, 8);
  const int ncols = in.range(1, 3);
  fill_operator(in, n);
  int m_max = 55, p_max = 8;
  switch (in.range(0, 7)) {
    // Small degrees need ||tA|| / theta_m steps, astronomically many for
    // m < 10 (theta_1 = 2^-52): such calls would only time out.
    case 0: m_max = in.range(20, 60); p_max = in.range(2, 8);
            while (m_max + 1 < p_max * (p_max - 1)) --p_max;
            break;
    case 1:  // outside the limits of the degree selection
      m_max = in.range(0, 1) ? in.range(-2, 0) : in.range(61, 70);
      p_max = in.range(-1, 10);
      if (in.range(0, 1)) { m_max = in.range(20, 60); p_max = in.range(9, 12); }
      break;
    default: break;
  }
  double t = in.number(in.range(0, 1) ? 1.0 : 10.0, in.range(0, 3) == 0);
  if (in.range(0, 3) == 0) t = std::ldexp(1.0, in.range(-60, 12)) * (in.range(0, 1) ? 1 : -1);
  const char precisions[] = {'d', 'h', 's', 'x', 0};
  const char precision = precisions[in.range(0, 4)];
  switch (in.range(0, 3)) {
    case 0: {  // the mean of the diagonal, as the integrator shifts
      double tr = 0.0;
      for (int i = 0; i < n; ++i) tr += op.a[i + i * n];
      op.shift = tr / n;
      break;
    }
    case 1: op.shift = in.number(5.0); break;
    default: break;
  }
  const int all_terms = in.range(0, 7) == 0;
  const int verbose = in.range(0, 15) == 0 ? in.range(0, 5) : 0;
  int compute_table = 1;
  const int table_kind = in.range(0, 5);
  if (table_kind == 0 || table_kind == 1) compute_table = 0;

  const long rows = std::max(m_max, 0), cols = std::max(p_max - 1, 0);
  std::vector<double> table(static_cast<size_t>(std::max(1L, rows * cols)), 0.0);
  std::vector<double> b(static_cast<size_t>(n) * ncols);
  const bool odd_b = in.range(0, 3) == 0;
  for (auto& v : b) v = in.number(1.0, odd_b);
  if (in.range(0, 15) == 0) std::fill(b.begin(), b.end(), 0.0);
  const std::vector<double> b0 = b;

  long long need_d = 2LL * p_max + static_cast<long long>(m_max) * (p_max - 1) + 3LL * n +
                     static_cast<long long>(ncols) * (6LL * n + 1);
  long long need_i = 2LL * n + 4;
  const int short_d = in.range(0, 9) == 0, short_i = in.range(0, 9) == 0;
  long long lwrk = need_d - short_d * in.range(1, 3) + (in.range(0, 3) == 0 ? in.range(0, 5) : 0);
  long long liwrk = need_i - short_i * in.range(1, 3);
  std::vector<double> wrk(static_cast<size_t>(std::max(1LL, lwrk)));
  std::vector<int> iwrk(static_cast<size_t>(std::max(1LL, liwrk)));
  for (auto& v : wrk) v = NAN;  // stale content must not matter
  for (auto& v : iwrk) v = -12345;

  bool table_for_a = false;
  if (!compute_table) {
    if (table_kind == 0 && p_max >= 2 && m_max <= 60 && m_max + 1 >= p_max * (p_max - 1) &&
        !short_d && !short_i) {
      // A table built for A itself (t = 1), as a caller that reuses one does.
      std::vector<double> alpha(p_max), d(p_max);
      int pc = 0, used = 0;
      const int lrest = static_cast<int>(lwrk - (2LL * n * ncols + 2LL * p_max + 1LL * m_max * (p_max - 1)));
      select_taylor_degree(n, dense_product, 1.0, b.data(), ncols, dense_norm, m_max, p_max,
                           precision, alpha.data(), d.data(), table.data(), &pc, &used, 0, 0, 0,
                           lrest, wrk.data() + (2L * p_max + 1L * m_max * (p_max - 1) + 2L * n * ncols),
                           static_cast<int>(liwrk), iwrk.data());
      table_for_a = true;
    } else {
      for (auto& v : table) v = in.number(50.0);  // whatever the caller hands in
    }
  }

  // Calls that are valid but need more than ~1e5 scaling steps (a large
  // ||tA||, or a caller's table that says so) only take long: skip them.
  const double op_norm = std::fabs(t) * dense_norm();
  if (compute_table && std::isfinite(op_norm) && op_norm > 1e3) return;
  if (!compute_table) {
    double best = INFINITY, steps = 0.0;
    for (long m = 1; m <= rows; ++m)
      for (long c = 1; c <= cols; ++c) {
        double v = std::ceil(std::fabs(t) * table[(m - 1) + (c - 1) * rows]) * m;
        if (v == 0.0) v = INFINITY;
        if (v < best) { best = v; steps = v / m; }
      }
    if (std::isfinite(best) && steps > 1e5) return;
  }

  int info = 0;
  op.products = 0;
  ++stats.expmv;
  expmv(t, n, dense_product, dense_norm, no_trace, b.data(), ncols, m_max, p_max, table.data(),
        compute_table, precision, op.shift, 0, all_terms, verbose, &info,
        static_cast<int>(lwrk), wrk.data(), static_cast<int>(liwrk), iwrk.data());

  if (lwrk < need_d || liwrk < need_i) {
    ++stats.expmv_refused;
    if (info != -2) fail("too little workspace not answered with -2");
    if (std::memcmp(b.data(), b0.data(), sizeof(double) * b.size()))
      fail("b changed after a workspace refusal");
    return;
  }
  if (info != 0 && info != -1) fail("info neither 0, -1 nor -2");
  if (info == -1) {
    ++stats.expmv_failed;
    if (std::memcmp(b.data(), b0.data(), sizeof(double) * b.size()))
      fail("b changed after a failure");
    return;
  }
  if (t == 0.0) fail("t = 0 not refused");
  // The accuracy check needs the default tolerances' selection from the
  // contract's own limits and finite data.
  const bool within = p_max >= 2 && m_max <= 60 && m_max >= 1 && m_max + 1 >= p_max * (p_max - 1);
  if (!within || (!compute_table && !table_for_a)) return;
  if (!std::isfinite(t) || !all_finite(op.a) || !all_finite(b0) || !std::isfinite(op.shift)) return;
  const double saved_shift = op.shift;
  op.shift = 0.0;
  const double plain_norm = std::fabs(t) * dense_norm();
  op.shift = saved_shift;
  if (!(op_norm <= 25.0) || !(plain_norm <= 25.0)) return;
  std::vector<long double> ta(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) ta[i + j * n] = static_cast<long double>(t) * op.a[i + j * n];
  const std::vector<long double> e = dense_exp(n, ta);
  ++stats.expmv_checked;
  double bnorm = 0.0;
  for (double v : b0) bnorm = std::max(bnorm, std::fabs(v));
  const double u = precision == 'h' ? 0x1p-10 : precision == 's' ? 0x1p-24 : 0x1p-53;
  // The shift factor exp(t*mu/s) is applied per step on top of the shifted
  // series: its own rounding grows with |t*mu| as well.
  const double growth = std::exp(std::fabs(t) * (dense_norm() + 2 * std::fabs(op.shift)));
  const double bound = 1e3 * n * u * growth * std::max(bnorm, 1e-300) + 1e-300;
  for (int c = 0; c < ncols; ++c)
    for (int i = 0; i < n; ++i) {
      long double ref = 0;
      for (int k = 0; k < n; ++k) ref += e[i + k * n] * b0[k + c * n];
      const double r = static_cast<double>(ref);
      const double err = r == b[i + c * n] ? 0.0 : std::fabs(r - b[i + c * n]);
      if (!(err <= bound)) {
        std::fprintf(stderr, "n=%d ncols=%d t=%g shift=%g m_max=%d p_max=%d prec=%d all=%d "
                     "entry (%d,%d): got %.17g, reference %.17g, bound %g\n",
                     n, ncols, t, op.shift, m_max, p_max, precision, all_terms, i, c,
                     b[i + c * n], static_cast<double>(ref), bound);
        fail("exp(tA)b differs from the reference");
      }
    }
  if (iwrk[0] < 1 || iwrk[0] > m_max) fail("iwrk[0] is not a degree in 1..m_max");
  if (iwrk[1] < 1 || iwrk[1] > iwrk[0] + 1) fail("iwrk[1] is not a term count in 1..m+1");
}

// ---- normAm --------------------------------------------------------------------

void fuzz_norm_am(Bytes& in) {
  const int n = in.range(1, 10);
  fill_operator(in, n);
  const int p = in.range(1, 8);
  const double t = in.number(in.range(0, 1) ? 1.0 : 4.0, in.range(0, 3) == 0);
  std::vector<double> wrk(6 * static_cast<size_t>(n) + 1, NAN);
  std::vector<int> iwrk(2 * static_cast<size_t>(n) + 4, -7);
  double est = -1.0;
  int pc = 0;
  op.products = 0;
  ++stats.norm_am;
  normAm(n, dense_product, t, p, &est, &pc, static_cast<int>(wrk.size()), wrk.data(),
         static_cast<int>(iwrk.size()), iwrk.data());
  if (op.products > 11 * p) fail("normAm asked for more than 11 products per power");
  if (!std::isfinite(t) || !all_finite(op.a)) return;
  std::vector<long double> ta(static_cast<size_t>(n) * n), pw;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) ta[i + j * n] = static_cast<long double>(t) * op.a[i + j * n];
  pw = ta;
  for (int k = 1; k < p; ++k) pw = matmul(n, pw, ta);
  const double exact = one_norm(n, pw);
  if (!std::isfinite(exact)) return;
  ++stats.norm_am_checked;
  if (!(est >= 0.0)) fail("normAm estimate negative or NaN with finite data");
  // Each product is rounded: allow a relative slack per product.
  if (!(est <= exact * (1 + 1e-12 * p * n) + 1e-300 * p))
    fail("normAm estimate above the 1-norm of (tA)^p");
}

// ---- dlacn1_ driven directly --------------------------------------------------

void fuzz_dlacn1(Bytes& in) {
  const int n = in.range(1, 10);
  fill_operator(in, n);
  const int t = in.range(1, std::min(n, 4));
  const int ldx = n + in.range(0, 2), ldxold = n + in.range(0, 2);
  std::vector<double> v(n, NAN), x(static_cast<size_t>(ldx) * t, NAN),
      xold(static_cast<size_t>(ldxold) * t, NAN), w(t, NAN), h(n, NAN);
  std::vector<int> ind(n, -1), indh(n, -1);
  // dlarnv_ wants seeds in 0..4095 with the last one odd.
  int iseed[4] = {in.range(0, 4095), in.range(0, 4095), in.range(0, 4095), in.range(0, 2047) * 2 + 1};
  double est = 0.0;
  int kase = 0, info = -99, rounds = 0;
  std::vector<double> block(static_cast<size_t>(n) * t), out(block.size());
  ++stats.dlacn1;
  for (;;) {
    dlacn1_(&n, &t, v.data(), x.data(), &ldx, xold.data(), &ldxold, w.data(), h.data(),
            ind.data(), indh.data(), &est, &kase, iseed, &info);
    if (kase == 0) break;
    if (kase != 1 && kase != 2) fail("dlacn1_ asked for an unknown product");
    if (++rounds > 11) fail("dlacn1_ did not finish within 11 products");
    for (int j = 0; j < t; ++j)
      for (int i = 0; i < n; ++i) block[i + j * n] = x[i + j * ldx];
    dense_product(kase == 1 ? 'N' : 'T', n, t, 1.0, block.data(), out.data());
    for (int j = 0; j < t; ++j)
      for (int i = 0; i < n; ++i) x[i + j * ldx] = out[i + j * n];
  }
  if (info < 0 || info > 5) fail("dlacn1_ ended with an unknown code");
  for (int i = 0; i < 4; ++i)
    if (iseed[i] < 0 || iseed[i] > 4095) fail("seed left outside 0..4095");
  if (!all_finite(op.a)) return;
  std::vector<long double> a(op.a.begin(), op.a.end());
  const double exact = one_norm(n, a);
  ++stats.dlacn1_checked;
  if (!(est >= 0.0 && est <= exact * (1 + 1e-12 * n) + 1e-300)) fail("estimate outside [0, ||A||_1]");
  double vn = 0.0;
  for (double e : v) vn += std::fabs(e);
  if (!(std::fabs(vn - est) <= 1e-12 * est + 1e-300)) fail("estimate is not the 1-norm of V");
}

// ---- dlapst_ -------------------------------------------------------------------

void fuzz_dlapst(Bytes& in) {
  const int n = in.range(0, 60);
  std::vector<double> d(std::max(n, 1));
  const int ties = in.range(0, 1);
  for (int i = 0; i < n; ++i) d[i] = ties ? in.range(0, 3) : in.number(10.0);
  const std::vector<double> d0 = d;
  std::vector<int> indx(std::max(n, 1), -5);
  const char id = in.range(0, 1) ? 'D' : (in.range(0, 1) ? 'I' : 'd');
  int info = 7;
  ++stats.dlapst;
  dlapst_(&id, &n, d.data(), indx.data(), &info, 1);
  if (info != 0) fail("dlapst_ refused a valid call");
  if (std::memcmp(d.data(), d0.data(), sizeof(double) * d.size())) fail("dlapst_ changed the keys");
  if (n <= 1) return;
  std::vector<int> seen(n, 0);
  for (int i = 0; i < n; ++i) {
    if (indx[i] < 1 || indx[i] > n || seen[indx[i] - 1]++) fail("dlapst_ result is not a permutation");
  }
  bool finite = true;
  for (int i = 0; i < n; ++i) finite = finite && std::isfinite(d[i]);
  if (!finite) return;
  for (int i = 1; i < n; ++i) {
    const double a = d[indx[i - 1] - 1], b = d[indx[i] - 1];
    if ((id == 'I') ? a > b : a < b) fail("dlapst_ result out of order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An embedded R gives the core its console, its infinities and its
  // BLAS/LAPACK, exactly as inside a session.
  if (!std::getenv("R_HOME")) setenv("R_HOME", R_HOME_DIR, 0);
  char a0[] = "R", a1[] = "--vanilla", a2[] = "--silent", a3[] = "--no-echo";
  char* argv[] = {a0, a1, a2, a3};
  Rf_initEmbeddedR(4, argv);
  R_CStackLimit = static_cast<uintptr_t>(-1);
  std::atexit(print_stats);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  switch (in.byte() % 4) {
    case 0: fuzz_expmv(in); break;
    case 1: fuzz_norm_am(in); break;
    case 2: fuzz_dlacn1(in); break;
    default: fuzz_dlapst(in); break;
  }
  return 0;
}
