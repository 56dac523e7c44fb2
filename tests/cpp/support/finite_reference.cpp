// The long-double uniformisation reference of finite_reference.h.
#include "finite_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr long double kLn2 = 0.693147180559945309417232121458176568L;

// A series that runs this far past its Poisson mean has met a vector the
// stopping rules cannot judge (NaN entries): the walk reports it.
long double series_cap(long double m) { return 4 * m + 200 * std::sqrt(m + 1) + 4000; }

class ReferenceWalk {
 public:
  ReferenceWalk(const ReferenceModel& model, const ReferenceOptions& options)
      : m_(model), o_(options), K_(model.N[0]) {
    install(0);
    N_ = static_cast<int>(std::ceil(model.N[0]));
    v_.assign(N_ + 1, 0.0L);
  }

  // Probability vector over 0..N and the log scale it is carried with.
  std::vector<long double> v_;
  long double scale_ = 0;
  long double aug_ = 0;  // survival: the constant 1 of s' = A0 s + r, scaled with v
  bool augmented_ = false;
  int ki_ = 0;
  int N_ = 0;
  long double products_ = 0;
  bool failed_ = false;

  long double lambda(int I) const {
    if (I <= 0) return 0;
    const long double r = (1.0L - I / static_cast<long double>(K_)) * beta_;
    return r > 0 ? r : 0;
  }

  // The next rate period, if there is one (further shifts are ignored).
  void shift() {
    if (++period_ >= static_cast<int>(m_.N.size())) return;
    install(period_);
    const int N = static_cast<int>(std::trunc(m_.N[period_]));
    // States the younger period cannot hold have no probability; under
    // survival, as the walk defines it, none of going unsampled (s = 1).
    v_.resize(N + 1, augmented_ ? aug_ : 0.0L);
    N_ = N;
  }

  void propagate(double dt) {
    if (!(dt > 0) || failed_) return;
    const int lo = ki_ > 0 ? ki_ : 0;
    if (lo > N_) return;
    const int n = N_ + 1;
    std::vector<long double> d(n, 1.0L), u(n, 0.0L), l(n, 0.0L), r(n, 0.0L);
    long double rate = 0;
    for (int I = lo; I <= N_; ++I) {
      const long double exit = I * (lambda(I) + mu_ + psi_);
      rate = std::max(rate, exit);
    }
    if (!(rate > 0)) return;  // every active row is zero: nothing moves
    rate *= o_.rate_factor;
    long double rowmax = 0;
    for (int I = lo; I <= N_; ++I) {
      const long double lam = lambda(I);
      d[I] = (rate - I * (lam + mu_ + psi_)) / rate;
      if (I < N_) u[I] = (I + ki_) * lam / rate;
      if (I > 0) l[I] = (I - ki_) * mu_ / rate;
      // The rate at which state I leaves the states where nobody is sampled:
      // a sampling, or at I = N a transmission the state space cannot hold.
      if (augmented_) r[I] = (I * psi_ + (I == N_ ? I * lam : 0.0L)) / rate;
      rowmax = std::max(rowmax, d[I] + u[I] + l[I] + r[I]);
    }
    const long double total = rate * static_cast<long double>(dt);
    const long double pieces = std::ceil(total / o_.piece_rate);
    const long double m = total / pieces;
    for (long double j = 0; j < pieces && !failed_; ++j) {
      piece(m, lo, d, u, l, r, std::max(rowmax, 1.0L));
      rescale();
    }
  }

  void event(int code) {
    if (failed_) return;
    std::vector<long double> out(N_ + 1, 0.0L);
    switch (code) {
      case 0:
        for (int k = 2; k <= N_; ++k) out[k] = psi_ * v_[k - 1];
        if (ki_ <= 0 && N_ >= 1) out[1] = psi_ * v_[0];  // the last infected host
        ++ki_;
        break;
      case 1:
        for (int j = 1; j < N_; ++j) out[j] = 2 * lambda(j) * v_[j + 1];
        --ki_;
        break;
      case 2:
      case 4:
        ++ki_;
        for (int k = std::max(ki_, 0); k <= N_; ++k) out[k] = (code == 2 ? psi_ : 1.0L) * v_[k];
        break;
      case 3:
        shift();
        return;
      default:
        return;
    }
    v_.swap(out);
    rescale();
  }

  // Power-of-two rescaling by the largest entry: exact, so it adds nothing
  // to the error.
  void rescale() {
    long double top = augmented_ ? aug_ : 0;
    for (long double x : v_) top = std::max(top, x);
    if (!(top > 0) || !std::isfinite(top)) return;
    int e = 0;
    std::frexp(top, &e);
    for (long double& x : v_) x = std::ldexp(x, -e);
    aug_ = std::ldexp(aug_, -e);
    scale_ += e * kLn2;
  }

 private:
  const ReferenceModel& m_;
  const ReferenceOptions& o_;
  double K_;
  int period_ = 0;
  long double beta_ = 0, mu_ = 0, psi_ = 0;

  void install(int j) {
    beta_ = m_.beta[j];
    mu_ = m_.mu[j];
    psi_ = m_.psi[j];
  }

  // exp(m (P - Id)) v by its Poisson series, stopped as the header says.
  void piece(long double m, int lo, const std::vector<long double>& d,
             const std::vector<long double>& u, const std::vector<long double>& l,
             const std::vector<long double>& r, long double rowmax) {
    const int N = N_;
    std::vector<long double> w(v_), next(N + 1, 0.0L), S(N + 1, 0.0L);
    long double pi = std::exp(-m);
    for (int I = lo; I <= N; ++I) S[I] = pi * w[I];
    const long double aug = aug_;  // its row of P is the identity
    long double Saug = pi * aug;
    int quiet = 0;
    const long double cap = series_cap(m);
    for (long double k = 1;; ++k) {
      if (k > cap) {
        failed_ = true;
        return;
      }
      for (int I = lo; I <= N; ++I) {
        long double y = d[I] * w[I];
        if (I < N) y += u[I] * w[I + 1];
        if (I > lo) y += l[I] * w[I - 1];
        if (augmented_) y += r[I] * aug;
        next[I] = y;
      }
      w.swap(next);
      products_ += 1;
      pi *= m / k;
      bool small = k >= m;
      for (int I = lo; I <= N; ++I) {
        const long double t = pi * w[I];
        S[I] += t;
        if (t > o_.tol * S[I]) small = false;
      }
      Saug += pi * aug;
      if (!small) {
        quiet = 0;
        continue;
      }
      if (!o_.rigorous) {
        if (++quiet >= 2) break;  // two terms in a row below tol everywhere
        continue;
      }
      // The remaining tail is at most |w|max pi sum_j (rowmax m / (k+1))^j.
      const long double x = rowmax * m / (k + 1);
      if (x >= 1) continue;
      long double wmax = augmented_ ? aug : 0, Smax = 0;
      for (int I = lo; I <= N; ++I) {
        wmax = std::max(wmax, w[I]);
        Smax = std::max(Smax, S[I]);
      }
      const long double floor = Smax * std::exp(-static_cast<long double>(o_.floor_log));
      long double Smin = Smax;
      for (int I = lo; I <= N; ++I)
        if (S[I] >= floor && S[I] > 0) Smin = std::min(Smin, S[I]);
      if (wmax * pi * x / (1 - x) <= o_.tol * Smin) break;
    }
    for (int I = lo; I <= N; ++I) v_[I] = S[I];
    aug_ = Saug;
  }
};

bool bad_model(const ReferenceModel& model) {
  const size_t P = model.N.size();
  if (P < 1 || model.beta.size() != P || model.mu.size() != P || model.psi.size() != P) return true;
  if (!(model.rho >= 0 && model.rho <= 1)) return true;
  for (size_t j = 0; j < P; ++j)
    if (!(model.N[j] >= 1) || !(model.beta[j] > 0) || !(model.mu[j] >= 0) || !(model.psi[j] >= 0))
      return true;
  return false;
}

}  // namespace

ReferenceResult reference_log_survival(const ReferenceModel& model,
                                       const std::vector<double>& shift_ages, double root_age,
                                       const ReferenceOptions& options) {
  ReferenceResult res;
  if (bad_model(model)) {
    res.status = 1;
    return res;
  }
  ReferenceWalk walk(model, options);
  walk.augmented_ = true;
  walk.aug_ = 1;
  // Sampled at the present: 1 - (1 - rho)^k, without cancellation.
  const long double lq = std::log1p(-static_cast<long double>(model.rho));
  // As the walk defines it, a state above the first period's size at the
  // present has no probability of going unsampled.
  for (int k = 0; k < static_cast<int>(walk.v_.size()); ++k)
    walk.v_[k] = k > model.N[0]   ? 1.0L
                 : model.rho >= 1 ? (k > 0 ? 1.0L : 0.0L)
                                  : -std::expm1(k * lq);
  walk.rescale();
  double tprev = 0;
  for (double at : shift_ages) {
    walk.propagate(at - tprev);
    walk.shift();
    tprev = at;
  }
  walk.propagate(root_age - tprev);
  if (walk.failed_) {
    res.status = 2;
    return res;
  }
  res.log.resize(walk.v_.size());
  for (size_t k = 0; k < walk.v_.size(); ++k) res.log[k] = std::log(walk.v_[k]) + walk.scale_;
  res.products = walk.products_;
  return res;
}

ReferenceResult reference_loglik(const ReferenceModel& model, const std::vector<double>& times,
                                 const std::vector<int>& codes, int root_lineages, bool survival,
                                 const ReferenceOptions& options) {
  ReferenceResult res;
  const int n = static_cast<int>(times.size());
  if (bad_model(model) || n < 1 || codes.size() != times.size()) {
    res.status = 1;
    return res;
  }
  // Lineages at the present: the root's, plus one per transmission, less
  // one per sampled or entering lineage.
  int L = root_lineages;
  for (int c : codes) L += (c == 1) - (c == 0 || c == 2 || c == 4);
  if (L < 0) {
    res.status = 1;
    return res;
  }
  ReferenceWalk walk(model, options);
  const long double rho = model.rho;
  long double B = 0;
  for (int k = 0; k <= walk.N_ && k <= model.N[0]; ++k) {
    if (L > 0)
      walk.v_[k] = k < L ? 0.0L : std::pow(1.0L - rho, static_cast<long double>(k - L));
    else
      walk.v_[k] = std::pow(1.0L - rho, static_cast<long double>(k));
  }
  if (L > 0) {
    walk.ki_ = L;
    B = L * std::log(rho);
  }
  walk.rescale();
  double tprev = 0;
  std::vector<double> shift_ages;
  for (int i = 0; i < n; ++i) {
    if (times[i] < tprev) {
      res.status = 1;
      return res;
    }
    walk.propagate(times[i] - tprev);
    if (i < n - 1) {
      walk.event(codes[i]);
      if (codes[i] == 3) shift_ages.push_back(times[i]);
    }
    tprev = times[i];
  }
  if (walk.failed_) {
    res.status = 2;
    return res;
  }
  const bool crown = n >= 2 && times[n - 1] == times[n - 2] && codes[n - 2] == 1;
  const size_t P = model.N.size();
  const double Nlast = model.N[P - 1];
  long double correction = 0;
  if (crown)
    correction =
        std::log(static_cast<long double>(model.beta[P - 1])) + kLn2 + std::log1p(-1.0L / Nlast);
  ReferenceResult surv;
  if (survival) {
    surv = reference_log_survival(model, shift_ages, times[n - 1], options);
    if (surv.status != 0) return surv;
  }
  const int K = static_cast<int>(std::floor(Nlast));
  res.log.assign(K + 1, -INFINITY);
  for (int k = 0; k <= K && k <= walk.N_; ++k) {
    const long double x = walk.v_[k];
    long double value = x > 0 ? std::log(x) + walk.scale_ + B - correction : -INFINITY;
    if (survival && value > -INFINITY) {
      const size_t hosts = k + (crown ? 1 : 0);
      value = hosts < surv.log.size() ? value - surv.log[hosts] : NAN;
    }
    res.log[k] = value;
  }
  res.products = walk.products_ + surv.products;
  return res;
}

bool read_tree_csv(const std::string& path, std::vector<double>* times, std::vector<int>* codes) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line)) return false;  // header
  times->clear();
  codes->clear();
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    times->push_back(std::strtod(line.c_str(), nullptr));
    codes->push_back(std::atoi(line.c_str() + comma + 1));
  }
  return !times->empty();
}
