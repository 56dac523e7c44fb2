// .C entry point: simulates an epidemic and writes its sampled tree into the
// caller's arrays when it fits in *length entries.
#include <R_ext/Arith.h>  // R_PosInf

#include <list>
#include <vector>

#include "dravolin/simulation.h"
#include "simulation/simulator.h"

extern "C" int RSimTrees(int* N, double* beta, double* mu, double* psi,
                         int* maxSamples, int* minSamples, double* maxTime,
                         int* length, double* times, int* ttypes) {
  const Pars pars(*N, *beta, *mu, *psi);
  if (*maxTime < 0) *maxTime = R_PosInf;
  // Negative rates are refused: the arrays stay as the caller passed them.
  if (!rates_nonnegative(pars)) return 1;
  std::vector<Individual> population;
  std::list<int> infected;
  std::vector<int> sampled;
  try {
    const double T = sim_trees(pars, population, infected, sampled,
                               *maxSamples, *maxTime, *minSamples);
    to_array(T, population, sampled, *length, times, ttypes);
  } catch (...) {
    // Out of memory while the containers grew: the arrays stay as they
    // were (to_array writes all or nothing) and the containers are
    // released on the way out.
  }
  return 1;
}
