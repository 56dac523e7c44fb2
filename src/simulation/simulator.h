// The event loop behind sim_trees, with a choice of how the chosen host is
// found among the infected: the order-statistics tree (what sim_trees uses)
// or a walk along the linked list. Both pick the same host for every random
// stream; the walk is kept as the reference for tests and benchmarks.
#pragma once

#include "dravolin/simulation.h"
#include "simulation/rate_periods.h"

enum class HostChooser { order_tree, list_walk };

// How a simulation stopped. `done`: every run ended by its limits or by
// extinction, as sim_trees describes. `host_budget`: a run was about to
// infect more hosts than allowed; it is not repeated, and the containers
// hold it as far as it got. `interrupted`: the user interrupted (Ctrl-C);
// the containers hold a partial run.
enum class SimEnd { done, host_budget, interrupted };

// Hosts ever infected in one run when the caller sets no budget. A host
// costs about 200 bytes while the population grows (its record, its place
// in the infected order, a share of its infector's children array and of
// the array's spare capacity), so this keeps a run within about 2 GB.
// simulate_epidemic() in R has the same default.
constexpr long long kDefaultMaxHosts = 10000000;

// Same contract as sim_trees, with a budget of hosts per run and an end
// status (may be null). The interrupt query (interrupt_query.h) is asked
// every few thousand events. Memory exhaustion while the containers grow passes through as
// std::bad_alloc (R's random-number state is saved first, the containers
// hold a partial run); the caller releases the containers.
double simulate_epidemic(const Pars& pars, std::vector<Individual>& population,
                         std::list<int>& infected, std::vector<int>& sampled, int maxSamples,
                         double maxTime, int minSamples, HostChooser chooser,
                         long long maxHosts = kDefaultMaxHosts, SimEnd* end = nullptr);

// The same with rate periods (`periods.pars[0]` replaces `pars`), sampling
// at shift times and, on request, an exact end at maxTime (rate_periods.h).
// One period without an exact end is the run above, draw for draw. Samples
// taken at a shift or at the end may carry the sampled list past maxSamples.
double simulate_epidemic(const RatePeriods& periods, std::vector<Individual>& population,
                         std::list<int>& infected, std::vector<int>& sampled, int maxSamples,
                         double maxTime, int minSamples, HostChooser chooser, long long maxHosts,
                         SimEnd* end);

// Rates must not be negative: with a negative removal rate the transmission
// share exceeds 1, nothing is ever sampled and the epidemic grows until
// memory runs out; with a negative total rate the clock runs backwards. The
// entry points refuse such parameters before drawing anything. (NaN rates end
// a run at its first event and are let through.)
inline bool rates_nonnegative(const Pars& pars) {
  return !(pars.beta < 0) && !(pars.mu < 0) && !(pars.psi < 0);
}

// Periods must start after time 0 and after one another, with probabilities
// in [0, 1] and rates as above.
bool periods_valid(const RatePeriods& periods);
