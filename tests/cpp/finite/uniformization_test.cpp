// The exact propagator: its fused rows equal the row-by-row definition bit
// for bit on every path; the vector with an exponent per entry keeps its
// values through a rebalance; and exp(tA) v by uniformisation matches a dense
// exponential in long double entry by entry on a vector whose entries span
// 2^-2500, far beyond a double's range.
#include <cmath>
#include <cstring>
#include <vector>

#include "finite/scaled_vector.h"
#include "finite/uniform_kernel.h"
#include "finite/uniformization.h"
#include "bit_pool.h"
#include "finite_fixture.h"

namespace {

using expmv_detail::SimdPath;
using finite_detail::ScaledVector;

const SimdPath kPaths[] = {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2};

// Values that test the arithmetic order and the NaN rule: signed zeros,
// infinities (0 * Inf and Inf - Inf give NaN), subnormals, huge values.
BitPool make_pool() {
  return BitPool({0.0, -0.0, 1.5, -2.25, 1e-310, 1e308, -1e308, HUGE_VAL, NAN, 0.1, -0.7, 3.0, 1e-3,
                  2.5e5, 7e-17, 1.0},
                 88172645u);
}

// exp(t A) of a small dense matrix in long double: Taylor series of
// t A / 2^s (norm below 1/20) to 60 terms, squared s times. On the
// generators below (a dominant negative diagonal, non-negative neighbours)
// the entries come out non-negative and each accurate to about 1e-17
// relative: the small far entries start as positive leading Taylor terms,
// and 60 terms reach every entry of the band a vector steep against the
// flow draws on (40 terms at norm 1/4 did not: the far entries, multiplied
// by neighbours 2^14 per state larger, moved the result by 1e-7).
std::vector<long double> dense_exp(const std::vector<long double>& A, int n, long double t) {
  long double norm = 0;
  for (int j = 0; j < n; ++j) {
    long double c = 0;
    for (int i = 0; i < n; ++i) c += std::fabs(A[i * n + j]);
    if (c > norm) norm = c;
  }
  int s = 0;
  while (norm * t / std::ldexp(1.0L, s) > 0.05L) ++s;
  const long double h = t / std::ldexp(1.0L, s);
  std::vector<long double> E(n * n, 0), term(n * n, 0), next(n * n);
  for (int i = 0; i < n; ++i) E[i * n + i] = term[i * n + i] = 1;
  for (int k = 1; k <= 60; ++k) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        long double x = 0;
        for (int m = 0; m < n; ++m) x += term[i * n + m] * A[m * n + j];
        next[i * n + j] = x * h / k;
      }
    term = next;
    for (int i = 0; i < n * n; ++i) E[i] += term[i];
  }
  for (int r = 0; r < s; ++r) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        long double x = 0;
        for (int m = 0; m < n; ++m) x += E[i * n + m] * E[m * n + j];
        next[i * n + j] = x;
      }
    E = next;
  }
  return E;
}

}  // namespace

TEST(Uniformization, EveryPathGivesTheBitsOfTheScalarRows) {
  BitPool pool = make_pool();
  const auto scalar = finite_detail::uniform_rows_path(SimdPath::scalar);
  ASSERT_NE(scalar, nullptr);
  for (SimdPath path : kPaths) {
    const auto rows = finite_detail::uniform_rows_path(path);
    if (!rows) continue;  // not on this processor
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33}) {
      for (int rep = 0; rep < 30; ++rep) {
        // Partial sums and weights are finite and non-negative in the walk.
        std::vector<double> d(n), u(n), l(n), x(n + 2), S0(n);
        for (auto* vec : {&d, &u, &l, &x})
          for (double& e : *vec) e = pool.next();
        for (double& e : S0)
          e = std::fabs(pool.next() * 0.5) < 1e300 ? std::fabs(pool.next()) : 2.0;
        for (double& e : S0)
          if (!std::isfinite(e)) e = 0.25;
        const double c = rep % 2 ? 0.5 : 1e-3 * (rep + 1);
        const bool check = rep % 3 != 0;
        std::vector<double> y1(n, 42.0), y2(n, 42.0), S1 = S0, S2 = S0;
        double top1 = 0.0, top2 = 0.0;
        const bool f1 = scalar(n, c, 1e-17, check, d.data(), u.data(), l.data(), x.data() + 1,
                               y1.data(), S1.data(), &top1);
        const bool f2 = rows(n, c, 1e-17, check, d.data(), u.data(), l.data(), x.data() + 1,
                             y2.data(), S2.data(), &top2);
        EXPECT_EQ(top1, top2);
        EXPECT_TRUE(same_bits(y1, y2)) << "path " << static_cast<int>(path) << " n " << n;
        EXPECT_TRUE(same_bits(S1, S2)) << "path " << static_cast<int>(path) << " n " << n;
        EXPECT_EQ(f1, f2);
      }
    }
  }
}

TEST(Uniformization, RebalanceKeepsEveryValueAndBoundsTheSteps) {
  // values x_i = m_i 2^(-500 i): neighbours 500 bits apart, beyond the step
  // bound (the raised exponents leave the mantissas normal), and zeros
  // inside and at the ends
  const int n = 9;
  std::vector<double> q = {0.0, 0.75, 3.0, 0.0, 1.25, 0.5, 5.0, 0.0, 0.0};
  std::vector<double> G(n);
  for (int i = 0; i < n; ++i) G[i] = -500.0 * i;
  std::vector<long double> want(n);
  for (int i = 0; i < n; ++i)
    want[i] = std::ldexp(static_cast<long double>(q[i]), static_cast<int>(G[i]));
  finite_detail::rebalance(ScaledVector{q.data(), G.data()}, 0, n - 1);
  for (int i = 0; i < n; ++i) {
    const long double got = std::ldexp(static_cast<long double>(q[i]), static_cast<int>(G[i]));
    EXPECT_EQ(got, want[i]) << "entry " << i;  // powers of two only: exact
    if (i > 0) {
      EXPECT_LE(std::fabs(G[i] - G[i - 1]), finite_detail::kMaxExponentStep);
    }
  }
}

TEST(Uniformization, MatchesADenseExponentialEntryByEntryBeyondTheDoubleRange) {
  // The model's generator on 100 states (ki = 0, SI contact rate), and a
  // vector falling by 2^-14 per state, so that its entries span 2^-1386.
  // Pieces that the propagator hands back as too long for one scale are
  // halved, as the walk does.
  const int n = 100;
  const double beta = 1.5, mu = 0.3, psi = 0.4, K = n - 1;
  std::vector<double> d(n), u(n), l(n);
  std::vector<long double> A(n * n, 0);
  for (int i = 0; i < n; ++i) {
    const double lam = i > 0 ? beta * (1.0 - i / K) : 0.0;
    d[i] = -i * ((psi + lam) + mu);
    u[i] = i + 1 < n ? i * lam : 0.0;
    l[i] = i * mu;
    A[i * n + i] = d[i];
    if (i + 1 < n) A[i * n + i + 1] = u[i];
    if (i > 0) A[i * n + i - 1] = l[i];
  }
  for (double t : {0.003, 0.4, 5.0}) {
    std::vector<double> q(n), G(n), S(n), T(n + 2), Tn(n + 2);
    std::vector<long double> x(n);
    for (int i = 0; i < n; ++i) {
      q[i] = 0.5 + 0.004 * i;
      G[i] = -14.0 * i;
      x[i] = std::ldexp(static_cast<long double>(q[i]), static_cast<int>(G[i]));
    }
    long long products = 0;
    double left = t;
    int pieces = 0;
    while (left > 0) {
      std::vector<double> dd = d, uu = u, ll = l;
      finite_detail::GeneratorBand band{dd.data(), uu.data(), ll.data()};
      const double rate = finite_detail::uniform_rate(band, 0, n - 1);
      double piece = std::fmin(left, finite_detail::kUniformMaxMean / rate);
      finite_detail::UniformStatus status;
      for (;;) {
        dd = d, uu = u, ll = l;
        band = finite_detail::GeneratorBand{dd.data(), uu.data(), ll.data()};
        status = finite_detail::uniform_propagate(
            band, 0, n - 1, 0, piece, rate, ScaledVector{q.data(), G.data()},
            {S.data(), T.data() + 1, Tn.data() + 1}, &products);
        if (status != finite_detail::UniformStatus::overflow) break;
        piece *= 0.5;
      }
      ASSERT_EQ(status, finite_detail::UniformStatus::ok) << "t " << t;
      left = piece < left ? left - piece : 0;
      ++pieces;
    }
    const std::vector<long double> E = dense_exp(A, n, t);
    for (int i = 0; i < n; ++i) {
      long double y = 0;
      for (int j = 0; j < n; ++j) y += E[i * n + j] * x[j];
      const double got = finite_detail::scaled_log(ScaledVector{q.data(), G.data()}, i);
      EXPECT_NEAR(got, static_cast<double>(std::log(y)), 1e-12 * std::fabs(std::log(y)) + 1e-13)
          << "t " << t << " entry " << i << " pieces " << pieces;
    }
  }
}
