// The sampled tree as parallel arrays of ages (times before the end T of
// the simulation) and event codes: the branching points and the origin with
// code 1, then the samples in sampling order with code 0.
#include <cstddef>
#include <vector>

#include "dravolin/simulation.h"

void to_array(double T, const std::vector<Individual>& population, const std::vector<int>& sampled,
              int capacity, double* times, int* ttypes) {
  std::vector<double> bt;
  getBranchingTimes(bt, 0, population);
  bt.push_back(0.0);  // the infection of the index case: the origin
  const std::size_t nb = bt.size(), ns = sampled.size();
  if (capacity < 0 || static_cast<std::size_t>(capacity) < nb + ns) return;
  for (std::size_t i = 0; i < nb; ++i) {
    times[i] = T - bt[i];
    ttypes[i] = 1;
  }
  for (std::size_t j = 0; j < ns; ++j) {
    times[nb + j] = T - population[sampled[j]].stime;
    ttypes[nb + j] = 0;
  }
}
