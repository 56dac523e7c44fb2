// The event loop behind sim_trees, with a choice of how the chosen host is
// found among the infected: the order-statistics tree (what sim_trees uses)
// or a walk along the linked list. Both pick the same host for every random
// stream; the walk is kept as the reference for tests and benchmarks.
#pragma once

#include "dravolin/simulation.h"

enum class HostChooser { order_tree, list_walk };

// Same contract as sim_trees. Memory exhaustion while the containers grow
// passes through as std::bad_alloc (R's random-number state is saved first,
// the containers hold a partial run); the caller releases the containers.
double simulate_epidemic(const Pars& pars, std::vector<Individual>& population,
                         std::list<int>& infected, std::vector<int>& sampled,
                         int maxSamples, double maxTime, int minSamples,
                         HostChooser chooser);

// Rates must not be negative: with a negative removal rate the transmission
// share exceeds 1, nothing is ever sampled and the epidemic grows until
// memory runs out; with a negative total rate the clock runs backwards. The
// entry points refuse such parameters before drawing anything. (NaN rates end
// a run at its first event and are let through.)
inline bool rates_nonnegative(const Pars& pars) {
  return !(pars.beta < 0) && !(pars.mu < 0) && !(pars.psi < 0);
}
