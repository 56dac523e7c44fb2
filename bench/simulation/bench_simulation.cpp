// Speed and memory of one epidemic: simulation (order-statistics tree or
// list walk), tree extraction, host rows and Newick text.
//   bench_simulation <hosts> <tree|walk|periods>
// prints one table row. Unlimited population, no sample limit, stopped by
// the time limit chosen so that about <hosts> hosts are ever infected.
// `periods` is the order-statistics tree with eight rate periods, all with
// the same rates, 0.1 % of the infected sampled at every shift and an exact
// end (never reached): the same process, so the difference in cost per host
// is the period machinery's. Both stop at a quarter of <hosts> samples, so
// that their epidemics are of about the same size.
#include <Rembedded.h>
#include <Rinternals.h>
#include <R_ext/Parse.h>
#include <sys/resource.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dravolin/simulation.h"
#include "simulation/simulator.h"

namespace {

double now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

long peak_kb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void set_seed(int seed) {
  ParseStatus status;
  const std::string code = "set.seed(" + std::to_string(seed) + ")";
  SEXP text = Rf_protect(Rf_mkString(code.c_str()));
  SEXP expr = Rf_protect(R_ParseVector(text, 1, &status, R_NilValue));
  int err = 0;
  R_tryEval(VECTOR_ELT(expr, 0), R_GlobalEnv, &err);
  Rf_unprotect(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const double target = std::atof(argv[1]);
  const bool walk = std::strcmp(argv[2], "walk") == 0;
  const bool periodic = std::strcmp(argv[2], "periods") == 0;
  char a0[] = "R", a1[] = "--vanilla", a2[] = "--silent", a3[] = "--no-echo";
  char* r_argv[] = {a0, a1, a2, a3};
  Rf_initEmbeddedR(4, r_argv);
  const long base_kb = peak_kb();

  // beta = 1.5, mu = 0.3, psi = 0.2: growth rate r = 1. Conditioned on
  // survival about (beta / r)^2 e^{rt} hosts are ever infected by time t.
  const Pars pars(0, 1.5, 0.3, 0.2);
  const double r = pars.beta - pars.mu - pars.psi;
  const double maxTime = std::log(target * r * r / (pars.beta * pars.beta)) / r;
  const HostChooser chooser = walk ? HostChooser::list_walk : HostChooser::order_tree;

  constexpr int kPeriods = 8;
  std::vector<Pars> period_pars(kPeriods, pars);
  std::vector<double> shift, shift_rho;
  for (int j = 1; j < kPeriods; ++j) {
    shift.push_back(maxTime * j / kPeriods);
    shift_rho.push_back(0.001);
  }
  RatePeriods periods;
  if (periodic) {
    periods.count = kPeriods;
    periods.pars = period_pars.data();
    periods.shift = shift.data();
    periods.shift_rho = shift_rho.data();
    periods.exact_end = true;
  } else {
    periods.pars = &pars;
  }
  const int maxSamples = static_cast<int>(target / 4);

  std::vector<Individual> population;
  std::list<int> infected;
  std::vector<int> sampled;
  // A seed whose first run does not die out early.
  int seed = 1;
  for (;; ++seed) {
    set_seed(seed);
    simulate_epidemic(pars, population, infected, sampled, INT_MAX,
                      std::fmin(maxTime, 3.0), 0, HostChooser::order_tree);
    if (!infected.empty()) break;
  }
  set_seed(seed);
  double t0 = now();
  const double T = simulate_epidemic(periods, population, infected, sampled,
                                     maxSamples, 2 * maxTime, 0, chooser,
                                     kDefaultMaxHosts, nullptr);
  const double t_sim = now() - t0;
  long events = static_cast<long>(population.size()) - 1;
  for (const Individual& h : population)
    if (h.stime >= 0 || h.rtime >= 0) ++events;

  const int m = static_cast<int>(2 * sampled.size());
  const int n = static_cast<int>(population.size());
  std::vector<double> times(m), itimes(n), dtimes(n);
  std::vector<int> ttypes(m), dtypes(n), ids(n), parents(n);
  t0 = now();
  to_array(T, population, sampled, m, times.data(), ttypes.data());
  const double t_tree = now() - t0;
  t0 = now();
  inf_times(T, population, n, itimes.data(), dtimes.data(), dtypes.data(),
            ids.data(), parents.data());
  const double t_rows = now() - t0;
  t0 = now();
  const std::string text = newickString(0, population, T, false);
  const double t_newick = now() - t0;

  std::printf("| %7.0e | %7s | %9d | %10ld | %8.3f | %10.3g | %7.0f | %8.4f | %8.4f | %8.4f | %9.1f | %8.1f |\n",
              target, argv[2], n, events, t_sim, events / t_sim, 1e9 * t_sim / n,
              t_tree, t_rows, t_newick, text.size() / 1e6,
              (peak_kb() - base_kb) / 1024.0);
  return 0;
}
