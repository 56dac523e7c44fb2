// Epidemic simulation with sampling: the parameter and host records, the
// event-by-event simulator, the flattening of its result into tree and host
// arrays, and the Newick writer.
#pragma once

#ifdef __cplusplus
#include <list>    // the hosts infected now, in infection order
#include <string>  // Newick text
#include <vector>  // the population and the sampled hosts

// Epidemic parameters. N >= 1: finite population; N <= 0: unlimited.
// psi <= 0 switches the simulator to sampling everyone at the end.
class Pars {
 public:
  int N = 0;
  double beta = 0.0;
  double mu = 0.0;
  double psi = 0.0;
  Pars() = default;
  Pars(int N_, double beta_, double mu_, double psi_)
      : N(N_), beta(beta_), mu(mu_), psi(psi_) {}
  // No virtual destructor: nothing derives from it or deletes it through a
  // base pointer, and a plain record copies into rate tables as it is.
};

// One host that was ever infected; records refer to one another by index
// because the population array moves when it grows.
class Individual {
 public:
  double itime = 0.0;   // infection time, forward clock
  double rtime = -1.0;  // removal without sampling; negative: none
  double stime = -1.0;  // sampling time; negative: none
  int parent = -1;      // infector's index; -1 for the index case
  int id = -1;          // own index in the population
  std::vector<int> children;  // infectees, in order of infection
  Individual() = default;
  // Copies are deep; moves (used when the population array grows) hand the
  // children array over instead of copying it.
  Individual(const Individual&) = default;
  Individual& operator=(const Individual&) = default;
  Individual(Individual&&) noexcept = default;
  Individual& operator=(Individual&&) noexcept = default;
  // No virtual destructor: nothing derives from a host record, and the
  // vtable pointer would cost 8 bytes a host (80 MB at the default budget).
};

double sim_trees(const Pars& pars, std::vector<Individual>& population,
                 std::list<int>& infected, std::vector<int>& sampled,
                 int maxSamples, double maxTime, int minSamples);

void to_array(double T, const std::vector<Individual>& population,
              const std::vector<int>& sampled, int capacity, double* times,
              int* ttypes);

int getBranchingTimes(std::vector<double>& out, int row,
                      const std::vector<Individual>& population);

void inf_times(double T, const std::vector<Individual>& population, int n,
               double* itimes, double* dtimes, int* dtypes, int* ids,
               int* parents);

std::string newickString(int index, const std::vector<Individual>& population,
                         double endTime, bool flag);

// How newickText writes branch lengths and labels. newickString keeps the
// library's own form, {6, true}: six significant digits, labels in quotes.
struct NewickFormat {
  int digits;  // significant digits; 0: the shortest text that reads back
               // to the same double
  bool quote;  // '12+' (quoted) or 12+ (bare: Newick needs no quotes here)
};

std::string newickText(int index, const std::vector<Individual>& population,
                       double endTime, const NewickFormat& format);
#endif

#ifdef __cplusplus
extern "C" {
#endif

// R's .C entry point: simulates and writes the sampled tree into the caller's
// arrays when it fits in *length entries. Returns 1.
int RSimTrees(int* N, double* beta, double* mu, double* psi, int* maxSamples,
              int* minSamples, double* maxTime, int* length, double* times,
              int* ttypes);

#ifdef __cplusplus
}
#endif
