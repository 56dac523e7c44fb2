// .C entry point: simulates an epidemic and writes its sampled tree into the
// caller's arrays when it fits in *length entries.
#include <R_ext/Arith.h>  // R_PosInf

#include <list>
#include <vector>

#include "dravolin/simulation.h"
#include "r/call_frame.h"
#include "simulation/simulator.h"

namespace {

// The simulator's default budget of hosts applies; a run cut short by it or
// by an interrupt leaves the arrays as the caller passed them.
void simulate(int* N, double* beta, double* mu, double* psi, int* maxSamples, int* minSamples,
              double* maxTime, int* length, double* times, int* ttypes) {
  const Pars pars(*N, *beta, *mu, *psi);
  if (*maxTime < 0) *maxTime = R_PosInf;
  // Negative rates, and rates that are not finite numbers, are refused: the
  // arrays stay as the caller passed them.
  const double rates[3] = {*beta, *mu, *psi};
  if (!values_finite(rates, 3) || !rates_nonnegative(pars)) return;
  std::vector<Individual> population;
  std::list<int> infected;
  std::vector<int> sampled;
  try {
    SimEnd end = SimEnd::done;
    const double T =
        simulate_epidemic(pars, population, infected, sampled, *maxSamples, *maxTime, *minSamples,
                          HostChooser::order_tree, kDefaultMaxHosts, &end);
    if (end == SimEnd::done) to_array(T, population, sampled, *length, times, ttypes);
  } catch (...) {
    // Out of memory while the containers grew: the arrays stay as they
    // were (to_array writes all or nothing) and the containers are
    // released on the way out.
  }
}

}  // namespace

extern "C" int RSimTrees(int* N, double* beta, double* mu, double* psi, int* maxSamples,
                         int* minSamples, double* maxTime, int* length, double* times,
                         int* ttypes) {
  return interruptible_call([&] {
    simulate(N, beta, mu, psi, maxSamples, minSamples, maxTime, length, times, ttypes);
    return 1;
  });
}
