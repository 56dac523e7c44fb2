// The vectorised product equals the row-by-row definition bit for bit, on
// every path this processor can run.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "finite/band.h"
#include "finite/band_kernel.h"
#include "bit_pool.h"
#include "finite_fixture.h"

namespace {

using expmv_detail::SimdPath;

const SimdPath kPaths[] = {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2};

// Values that test the arithmetic order and the NaN rule: signed zeros,
// infinities (0 * Inf and Inf - Inf give NaN), subnormals, huge values.
BitPool make_pool() {
  return BitPool({0.0, -0.0, 1.5, -2.25, 1e-310, -3e-320, 1e308, -1e308, HUGE_VAL, -HUGE_VAL, NAN,
                  0.1, -0.7, 3.0, 1e-3, 2.5e5},
                 2463534242u);
}

}  // namespace

TEST(FiniteKernel, EveryPathGivesTheBitsOfTheScalarRows) {
  BitPool pool = make_pool();
  const auto scalar = finite_detail::band_rows_path(SimdPath::scalar);
  ASSERT_NE(scalar, nullptr);
  for (SimdPath path : kPaths) {
    const auto rows = finite_detail::band_rows_path(path);
    if (!rows) continue;  // not on this processor
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 33}) {
      for (int rep = 0; rep < 30; ++rep) {
        std::vector<double> d(n), u(n), l(n), x(n + 2);
        for (auto* vec : {&d, &u, &l, &x})
          for (double& e : *vec) e = pool.next();
        const double alpha = rep % 3 == 0 ? -0.5 : pool.next();
        std::vector<double> want(n, 42.0), got(n, 42.0);
        scalar(n, alpha, d.data(), u.data(), l.data(), x.data() + 1, want.data());
        rows(n, alpha, d.data(), u.data(), l.data(), x.data() + 1, got.data());
        EXPECT_TRUE(same_bits(want, got)) << "path " << static_cast<int>(path) << " n " << n;
      }
    }
  }
}

using FiniteKernelProduct = FiniteRecord;

// The row loop of the generator product written out as defined: zero rows
// below ki, no x[I+1] term in row N and no x[I-1] term in row 0.
TEST_F(FiniteKernelProduct, ShiftedProductEqualsTheRowLoop) {
  BitPool pool = make_pool();
  for (int N : {0, 1, 2, 3, 4, 5, 8, 9, 17, 40}) {
    for (int ki = 0; ki <= N + 5; ++ki) {
      model(N, ki, 1.5, 0.3, 0.4, N > 0 ? N : 1, true, N + 1);
      const int stride = state.Nmax + 1;
      for (double& e : band) e = pool.next();
      std::vector<double> x(N + 1);
      for (double& e : x) e = pool.next();
      const double alpha = pool.next();
      std::vector<double> want(N + 1), got(N + 1);
      for (int I = 0; I <= N; ++I) {
        if (I < ki) {
          want[I] = 0.0;
          continue;
        }
        const double u = I < N ? band[stride + I] * x[I + 1] : 0.0;
        const double w = I > 0 ? band[2 * stride + I] * x[I - 1] : 0.0;
        const double v = alpha * ((band[I] * x[I] + u) + w);
        want[I] = std::isnan(v) ? 0.0 : v;
      }
      matFuncExpmvShifted('n', N + 1, 1, alpha, x.data(), got.data());
      EXPECT_TRUE(same_bits(want, got)) << "N " << N << " ki " << ki;
    }
  }
}

// On a window lo..hi the product is the generator restricted to those
// states: the same rows, with the neighbours outside the window read as 0.
TEST_F(FiniteKernelProduct, WindowProductIsTheRestrictedGenerator) {
  model(20, 3, 1.5, 0.3, 0.4, 20);
  state.shift = -0.8;
  initMat();
  const auto A = dense(-0.8);
  for (int lo : {0, 2, 3, 7, 20}) {
    for (int hi : {lo, lo + 1, lo + 6, 20}) {
      if (hi > 20) continue;
      state.istart = lo;
      state.iend = hi;
      const int W = hi - lo + 1;
      std::vector<double> x(W), y(W, 42.0);
      for (int j = 0; j < W; ++j) x[j] = 0.3 + 0.1 * j;
      matFuncExpmvWindow('n', W, 1, 0.5, x.data(), y.data());
      for (int j = 0; j < W; ++j) {
        double ref = 0;
        for (int k = 0; k < W; ++k) ref += 0.5 * A[(lo + j) * 21 + lo + k] * x[k];
        EXPECT_NEAR(y[j], ref, 1e-13 * (1 + std::fabs(ref))) << lo << " " << hi << " " << j;
      }
    }
  }
}

// The window's fused band fill gives the numbers of the separate trace and
// fill, bit for bit.
TEST_F(FiniteKernelProduct, FusedBandFillEqualsTraceThenFill) {
  for (int ki : {0, 2, 9}) {
    model(30, ki, 1.7, 0.35, 0.45, 27.5);
    const double trace = finite_detail::trace_range(4, 19);
    state.shift = trace / 16;
    finite_detail::fill_band_range(4, 19);
    const std::vector<double> want = band;
    std::fill(band.begin(), band.end(), NAN);
    state.shift = 0;
    EXPECT_EQ(finite_detail::fill_band_and_trace(4, 19), trace);
    EXPECT_EQ(state.shift, trace / 16);
    EXPECT_TRUE(same_bits(want, band)) << ki;  // entries outside 4..19 stay NaN
  }
}
