// One row per host ever infected: infection age, end age and kind of end
// (0 sampled, -1 removed, 1 still infected), own and infector's index.
#include <cstddef>
#include <vector>

#include "dravolin/simulation.h"

void inf_times(double T, const std::vector<Individual>& population, int n, double* itimes,
               double* dtimes, int* dtypes, int* ids, int* parents) {
  for (std::size_t i = 0; static_cast<long long>(i) < n && i < population.size(); ++i) {
    const Individual& p = population[i];
    itimes[i] = T - p.itime;
    ids[i] = p.id;
    parents[i] = p.parent;
    if (p.stime >= 0.0) {
      dtimes[i] = T - p.stime;
      dtypes[i] = 0;
    } else if (p.rtime >= 0.0) {
      dtimes[i] = T - p.rtime;
      dtypes[i] = -1;
    } else {
      dtimes[i] = 0.0;
      dtypes[i] = 1;
    }
  }
}
