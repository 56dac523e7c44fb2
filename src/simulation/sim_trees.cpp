// Gillespie's direct method for an epidemic with sampling, started by one
// infected host. Every infected host transmits at rate beta (times the
// susceptible share 1 - I/N in a finite population), is removed at rate mu
// and sampled (and so removed) at rate psi. With I infected the waiting time
// to the next event is exponential with the total rate
//   R = lambda + I (psi + mu),  lambda = beta (1 - I/N) I  (or beta I),
// the kind of event is chosen with probabilities lambda/R, I mu/R, I psi/R,
// and the host uniformly among the I infected, in order of infection.
// Three uniforms per event, always drawn in the order waiting time, kind,
// host, so that a run repeats exactly from R's seed.
//
// Rates may change at shift times (rate_periods.h). An event drawn past the
// next shift is not carried out: the clock moves to the shift, the hosts
// sampled there leave, and the next waiting time is drawn afresh with the
// new rates, which is exact because the waiting time is memoryless. Runs
// with one period never meet a shift and draw exactly as before.
#include <R_ext/Random.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>

#include "simulation/infected_order.h"
#include "simulation/interrupt_query.h"
#include "simulation/simulator.h"

namespace {

constexpr int kMaxRuns = 1000;

// Events between two looks at R's interrupt flag: some 20 ms of work with
// the order-statistics tree at a microsecond per event, and a negligible
// share of the event loop's time. (The list walk, a reference for tests,
// takes longer per event in large epidemics.)
constexpr unsigned kEventsPerPoll = 1u << 14;

// What the runs of one call share: the host budget and the interrupt poll.
struct Guard {
  std::size_t max_hosts;
  unsigned events = 0;
  SimEnd end = SimEnd::done;
  // True once the call must stop (the budget is spent or the user asked).
  bool stop() const { return end != SimEnd::done; }
  void tick() {
    if (++events % kEventsPerPoll == 0 && simulation_interrupted()) end = SimEnd::interrupted;
  }
};

// The infected hosts as the linked list itself: k steps per choice.
class ListWalk {
 public:
  using Handle = std::list<int>::iterator;
  explicit ListWalk(std::list<int>& infected) : infected_(infected) {}
  void clear() { infected_.clear(); }
  void append(int host) { infected_.push_back(host); }
  Handle pick(int k) { return std::next(infected_.begin(), k); }
  int host(Handle h) const { return *h; }
  void remove(Handle h) { infected_.erase(h); }
  template <class F>
  void for_each(F f) const {
    for (int host : infected_) f(host);
  }
  // Removes, in order of infection, the hosts for which `leaves` is true.
  template <class F>
  void remove_if(F leaves) {
    for (auto it = infected_.begin(); it != infected_.end();)
      it = leaves(*it) ? infected_.erase(it) : std::next(it);
  }
  void finish() {}

 private:
  std::list<int>& infected_;
};

// The infected hosts in the order-statistics tree; the list is written once
// the run is over.
class OrderTree {
 public:
  using Handle = int;
  explicit OrderTree(std::list<int>& infected) : infected_(infected) {}
  void clear() {
    infected_.clear();
    order_.clear();
  }
  void append(int) { order_.append(); }
  Handle pick(int k) { return order_.kth(k); }
  int host(Handle h) const { return h; }
  void remove(Handle h) { order_.remove(h); }
  template <class F>
  void for_each(F f) const {
    const int n = order_.size();
    for (int i = 0; i < n; ++i)
      if (order_.infected(i)) f(i);
  }
  template <class F>
  void remove_if(F leaves) {
    const int n = order_.size();
    for (int i = 0; i < n; ++i)
      if (order_.infected(i) && leaves(i)) order_.remove(i);
  }
  void finish() { order_.to_list(infected_); }

 private:
  std::list<int>& infected_;
  InfectedOrder order_;
};

// Counts are compared as sizes: a negative limit becomes a huge one.
inline bool reached(std::size_t count, int limit) {
  return count >= static_cast<std::size_t>(limit);
}

// Samples every infected host with probability rho at time t, in order of
// infection, one uniform per host (none when rho is 0 or 1); returns the
// number sampled.
template <class Infected>
int sample_all(double rho, double t, std::vector<Individual>& population, Infected& infected,
               std::vector<int>& sampled) {
  if (!(rho > 0.0)) return 0;
  int n = 0;
  infected.remove_if([&](int host) {
    if (rho < 1.0 && !(unif_rand() < rho)) return false;
    population[host].stime = t;
    sampled.push_back(host);
    ++n;
    return true;
  });
  return n;
}

// One run from the index case to its end; returns the clock at the end.
template <class Infected>
double run_once(const RatePeriods& periods, std::vector<Individual>& population, Infected& infected,
                std::vector<int>& sampled, int maxSamples, double maxTime, Guard& guard) {
  population.clear();
  sampled.clear();
  infected.clear();

  population.emplace_back();
  population.back().id = 0;
  infected.append(0);
  int I = 1;
  double t = 0.0;

  constexpr double kNever = std::numeric_limits<double>::infinity();
  const double end = periods.exact_end ? maxTime : kNever;
  int period = 0;
  const Pars* pars = &periods.pars[0];
  // The next time at which the run changes course without an event: the
  // next shift or the exact end.
  double turn = periods.count > 1 ? std::fmin(periods.shift[0], end) : end;
  bool end_sampling = pars->psi <= 0.0;
  for (;;) {
    if (reached(sampled.size(), maxSamples)) break;
    if (!(t < maxTime)) break;
    if (end_sampling && I >= maxSamples) {
      infected.for_each([&](int host) {
        population[host].stime = t;
        sampled.push_back(host);
      });
      break;
    }

    const double n_inf = static_cast<double>(I);
    // A population that shrinks at a shift may hold more infected than it
    // has hosts; nobody is infected until it has room again.
    double room = 1.0 - n_inf / pars->N;
    if (room < 0.0) room = 0.0;
    const double lambda = pars->N >= 1 ? (pars->beta * room) * n_inf : pars->beta * n_inf;
    const double rate = lambda + n_inf * (pars->psi + pars->mu);
    // No event can happen (all rates 0, or a saturated population without
    // removal): the waiting time is infinite and the epidemic stands still
    // until the next shift, if any.
    const bool still = !(rate > 0.0);
    if (still && !(turn < kNever)) break;

    const double u1 = still ? 0.0 : unif_rand();
    const double u2 = still ? 0.0 : unif_rand();
    const double u3 = still ? 0.0 : unif_rand();
    const double t_next = still ? kNever : t - std::log(u1) / rate;
    if (t_next > turn) {
      if (period + 1 < periods.count && periods.shift[period] < end) {
        t = periods.shift[period];
        I -= sample_all(periods.shift_rho[period], t, population, infected, sampled);
        ++period;
        pars = &periods.pars[period];
        end_sampling = pars->psi <= 0.0;
        turn = period + 1 < periods.count ? std::fmin(periods.shift[period], end) : end;
        if (I <= 0) break;
        continue;
      }
      t = end;
      I -= sample_all(periods.end_rho, t, population, infected, sampled);
      break;
    }
    int k = static_cast<int>(u3 * n_inf);
    if (k >= I) k = I - 1;  // u3 < 1, but keep the index inside the list
    const typename Infected::Handle chosen = infected.pick(k);
    const int host = infected.host(chosen);

    if (lambda / rate > u2) {
      // The budget is checked before the record is made: a run that ends on
      // it never holds more than max_hosts hosts.
      if (population.size() >= guard.max_hosts) {
        guard.end = SimEnd::host_budget;
        break;
      }
      const int child = static_cast<int>(population.size());
      population.emplace_back();
      Individual& rec = population.back();
      rec.itime = t_next;
      rec.parent = host;
      rec.id = child;
      population[host].children.push_back(child);
      infected.append(child);
      ++I;
    } else if ((n_inf * pars->mu + lambda) / rate > u2) {
      population[host].rtime = t_next;
      infected.remove(chosen);
      --I;
    } else {
      population[host].stime = t_next;
      sampled.push_back(host);
      infected.remove(chosen);
      --I;
    }
    t = t_next;
    if (I <= 0) break;
    guard.tick();
    if (guard.stop()) break;
  }
  return t;
}

template <class Infected>
double run_all(const RatePeriods& pars, std::vector<Individual>& population,
               std::list<int>& infected_list, std::vector<int>& sampled, int maxSamples,
               double maxTime, int minSamples, Guard& guard) {
  Infected infected(infected_list);
  double T = 0.0;
  for (int run = 1; run <= kMaxRuns; ++run) {
    T = run_once(pars, population, infected, sampled, maxSamples, maxTime, guard);
    if (guard.stop() || reached(sampled.size(), minSamples)) break;
    guard.tick();  // many short runs are work as well
    if (guard.stop()) break;
  }
  infected.finish();
  return T;
}

}  // namespace

double simulate_epidemic(const RatePeriods& periods, std::vector<Individual>& population,
                         std::list<int>& infected, std::vector<int>& sampled, int maxSamples,
                         double maxTime, int minSamples, HostChooser chooser, long long maxHosts,
                         SimEnd* end) {
  // Host indices are int32: no budget can go past them.
  Guard guard;
  guard.max_hosts = static_cast<std::size_t>(maxHosts < 1         ? 1
                                             : maxHosts > INT_MAX ? INT_MAX
                                                                  : maxHosts);
  GetRNGstate();
  double T;
  try {
    if (chooser == HostChooser::list_walk)
      T = run_all<ListWalk>(periods, population, infected, sampled, maxSamples, maxTime, minSamples,
                            guard);
    else
      T = run_all<OrderTree>(periods, population, infected, sampled, maxSamples, maxTime,
                             minSamples, guard);
  } catch (...) {
    PutRNGstate();
    throw;
  }
  PutRNGstate();
  if (end) *end = guard.end;
  return T;
}

double simulate_epidemic(const Pars& pars, std::vector<Individual>& population,
                         std::list<int>& infected, std::vector<int>& sampled, int maxSamples,
                         double maxTime, int minSamples, HostChooser chooser, long long maxHosts,
                         SimEnd* end) {
  RatePeriods one;
  one.pars = &pars;
  return simulate_epidemic(one, population, infected, sampled, maxSamples, maxTime, minSamples,
                           chooser, maxHosts, end);
}

bool periods_valid(const RatePeriods& periods) {
  if (periods.count < 1 || !periods.pars) return false;
  for (int j = 0; j < periods.count; ++j)
    if (!rates_nonnegative(periods.pars[j])) return false;
  const auto probability = [](double p) { return p >= 0.0 && p <= 1.0; };
  for (int j = 0; j + 1 < periods.count; ++j) {
    const double before = j == 0 ? 0.0 : periods.shift[j - 1];
    if (!(periods.shift[j] > before) || !std::isfinite(periods.shift[j]) ||
        !probability(periods.shift_rho[j]))
      return false;
  }
  return !periods.exact_end || probability(periods.end_rho);
}

double sim_trees(const Pars& pars, std::vector<Individual>& population, std::list<int>& infected,
                 std::vector<int>& sampled, int maxSamples, double maxTime, int minSamples) {
  return simulate_epidemic(pars, population, infected, sampled, maxSamples, maxTime, minSamples,
                           HostChooser::order_tree);
}
