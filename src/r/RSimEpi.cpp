// .Call entry point: simulates an epidemic and returns the sampled tree and
// one row per host ever infected as a named list of seven vectors.
//
// Nothing here raises an R error: arguments that are not numeric vectors,
// fewer than four parameters, a negative rate or one that is not a finite
// number (NA, NaN, infinite), or a population size that is not a 32-bit
// integer give the seven vectors with length 0 (no host row,
// which a simulation never returns); so does running out of memory, after
// the containers are released, with an R warning.
//
// The budget of hosts per run is read from the attribute "max_hosts" of
// `parameters` (a number >= 1), so that the four arguments stay as they
// are; without it the simulator's default budget applies. A run that would
// pass the budget gives the seven empty vectors with the attribute
// "stopped" = "max_hosts"; it is not tried again.
//
// Rate periods come the same way, for simulate_epidemic() in R: the
// attribute "shifts" of `parameters`, a numeric matrix with one row per
// shift and the columns time (from the start of the run), N, beta, mu, psi
// and the sampling probability at the shift; and the attribute "end_rho",
// a probability, whose presence makes the run end exactly at `maxTime`
// with every host infected then sampled with that probability. A call
// without them runs as it always did. Periods that are not valid give the
// seven empty vectors.
#include <Rinternals.h>

#include <climits>
#include <cstddef>
#include <cmath>
#include <list>
#include <new>
#include <vector>

#include "dravolin/simulation.h"
#include "r/call_frame.h"
#include "r/entry_points.h"
#include "simulation/simulator.h"

namespace {

const char* const kNames[7] = {"times", "ttypes", "itimes", "dtimes", "dtypes", "id", "parent"};

// The population size, truncated toward zero. Every size <= 0 means the same
// unlimited population, so sizes below the int range are kept as 0; NaN and
// sizes above it are refused (a finite population that large cannot be
// represented).
bool population_size(double v, int& N) {
  if (std::isnan(v) || v >= 2147483648.0) return false;
  N = v > -2147483648.0 ? static_cast<int>(v) : 0;
  return true;
}

struct Result {
  double T = 0.0;
  const std::vector<Individual>* population = nullptr;
  const std::vector<int>* sampled = nullptr;
  int m = 0;  // entries of the tree vectors
  int n = 0;  // host rows
};

// Allocates and fills the list (every allocation protected at once); R may
// raise an allocation error here, which the caller catches.
SEXP build_list(void* data) {
  Result& r = *static_cast<Result*>(data);
  SEXP times = Rf_protect(Rf_allocVector(REALSXP, r.m));
  SEXP ttypes = Rf_protect(Rf_allocVector(INTSXP, r.m));
  SEXP itimes = Rf_protect(Rf_allocVector(REALSXP, r.n));
  SEXP dtimes = Rf_protect(Rf_allocVector(REALSXP, r.n));
  SEXP dtypes = Rf_protect(Rf_allocVector(INTSXP, r.n));
  SEXP ids = Rf_protect(Rf_allocVector(INTSXP, r.n));
  SEXP parents = Rf_protect(Rf_allocVector(INTSXP, r.n));
  for (int i = 0; i < r.n; ++i) {
    REAL(itimes)[i] = 0.0;
    REAL(dtimes)[i] = 0.0;
    INTEGER(dtypes)[i] = 0;
    INTEGER(ids)[i] = 0;
    INTEGER(parents)[i] = 0;
  }
  if (r.population) {
    try {
      to_array(r.T, *r.population, *r.sampled, r.m, REAL(times), INTEGER(ttypes));
    } catch (...) {
      Rf_unprotect(7);
      return R_NilValue;
    }
    inf_times(r.T, *r.population, r.n, REAL(itimes), REAL(dtimes), INTEGER(dtypes), INTEGER(ids),
              INTEGER(parents));
  }
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, 7));
  for (int i = 0; i < 7; ++i) SET_STRING_ELT(names, i, Rf_mkChar(kNames[i]));
  SEXP list = Rf_protect(Rf_allocVector(VECSXP, 7));
  SEXP parts[7] = {times, ttypes, itimes, dtimes, dtypes, ids, parents};
  for (int i = 0; i < 7; ++i) SET_VECTOR_ELT(list, i, parts[i]);
  Rf_setAttrib(list, R_NamesSymbol, names);
  Rf_unprotect(9);
  return list;
}

SEXP no_list(SEXP, void*) { return R_NilValue; }

// The list, or R_NilValue when R could not allocate it.
SEXP try_build_list(Result& r) { return R_tryCatchError(build_list, &r, no_list, nullptr); }

SEXP empty_list() {
  Result none;
  return try_build_list(none);
}

void release(std::vector<Individual>& population, std::list<int>& infected,
             std::vector<int>& sampled) {
  std::vector<int>().swap(sampled);
  std::list<int>().swap(infected);
  std::vector<Individual>().swap(population);
}

// The caller's budget of hosts per run, or the default.
long long host_budget(SEXP parameters) {
  const double v = arg_first_real(Rf_getAttrib(parameters, Rf_install("max_hosts")));
  if (!(v >= 1)) return kDefaultMaxHosts;
  return v >= 2147483647.0 ? 2147483647LL : static_cast<long long>(v);
}

// The seven empty vectors, marked as stopped on the host budget.
SEXP budget_spent() {
  SEXP list = Rf_protect(empty_list());
  if (list != R_NilValue) Rf_setAttrib(list, Rf_install("stopped"), Rf_mkString("max_hosts"));
  Rf_unprotect(1);
  return list;
}

// The periods of the attributes "shifts" and "end_rho", after the first
// one; false when they are malformed.
struct PeriodTable {
  std::vector<Pars> pars;
  std::vector<double> shift, shift_rho;
  RatePeriods periods;
};

bool read_periods(SEXP parameters, const Pars& first, PeriodTable& out) {
  out.pars.assign(1, first);
  SEXP shifts = Rf_getAttrib(parameters, Rf_install("shifts"));
  if (shifts != R_NilValue) {
    if (TYPEOF(shifts) != REALSXP || XLENGTH(shifts) % 6 != 0 || XLENGTH(shifts) / 6 > 1000000)
      return false;
    const int k = static_cast<int>(XLENGTH(shifts) / 6);
    const double* m = REAL(shifts);
    for (int i = 0; i < k; ++i) {
      int N = 0;
      if (!population_size(m[k + i], N)) return false;
      out.shift.push_back(m[i]);
      out.pars.emplace_back(N, m[2 * k + i], m[3 * k + i], m[4 * k + i]);
      out.shift_rho.push_back(m[5 * k + i]);
    }
  }
  SEXP end_rho = Rf_getAttrib(parameters, Rf_install("end_rho"));
  RatePeriods& p = out.periods;
  p.count = static_cast<int>(out.pars.size());
  p.pars = out.pars.data();
  p.shift = out.shift.data();
  p.shift_rho = out.shift_rho.data();
  if (end_rho != R_NilValue) {
    if (!Rf_isNumeric(end_rho) || XLENGTH(end_rho) != 1) return false;
    p.exact_end = true;
    p.end_rho = arg_first_real(end_rho);
  }
  return periods_valid(p);
}

// The simulation; *trouble says what went wrong, for the warning that the
// entry point gives once everything is released (left null: nothing).
SEXP simulate(SEXP parameters, SEXP maxSamples, SEXP minSamples, SEXP maxTime,
              const char** trouble) {
  if (!arg_is_numeric_or_null(parameters) || !arg_is_numeric_or_null(maxSamples) ||
      !arg_is_numeric_or_null(minSamples) || !arg_is_numeric_or_null(maxTime))
    return empty_list();
  CallFrame frame;
  SEXP par = frame_coerce(frame, parameters, REALSXP);
  int N = 0;
  if (LENGTH(par) < 4 || !population_size(REAL(par)[0], N) || !values_finite(REAL(par) + 1, 3)) {
    frame_release(frame);
    return empty_list();
  }
  const Pars pars(N, REAL(par)[1], REAL(par)[2], REAL(par)[3]);
  frame_release(frame);
  if (!rates_nonnegative(pars)) return empty_list();
  PeriodTable table;
  try {
    if (!read_periods(parameters, pars, table)) return empty_list();
  } catch (...) {
    return empty_list();
  }
  const long long max_hosts = host_budget(parameters);
  const int max_samples = arg_first_count(maxSamples);
  const int min_samples = arg_first_count(minSamples);
  double max_time = arg_first_real(maxTime);
  if (max_time < 0) max_time = R_PosInf;

  std::vector<Individual> population;
  std::list<int> infected;
  std::vector<int> sampled;
  Result r;
  bool ok = true;
  SimEnd end = SimEnd::done;
  try {
    r.T = simulate_epidemic(table.periods, population, infected, sampled, max_samples, max_time,
                            min_samples, HostChooser::order_tree, max_hosts, &end);
  } catch (...) {
    ok = false;
  }
  if (ok && end != SimEnd::done) {
    // Nothing of a run cut short is returned; an interrupt is raised by
    // the caller once the containers are gone.
    release(population, infected, sampled);
    return end == SimEnd::host_budget ? budget_spent() : empty_list();
  }
  if (!ok) {
    release(population, infected, sampled);
    *trouble = "out of memory while simulating; the result is empty";
    return empty_list();
  }
  if (sampled.size() > static_cast<std::size_t>(INT_MAX / 2)) {
    release(population, infected, sampled);
    *trouble = "out of memory for the result; the result is empty";
    return empty_list();
  }
  r.population = &population;
  r.sampled = &sampled;
  r.m = static_cast<int>(2 * sampled.size());
  r.n = static_cast<int>(population.size());
  SEXP list = Rf_protect(try_build_list(r));
  release(population, infected, sampled);
  if (list == R_NilValue) {
    Rf_unprotect(1);
    *trouble = "out of memory for the result; the result is empty";
    return empty_list();
  }
  Rf_unprotect(1);
  return list;
}

}  // namespace

extern "C" SEXP RSimEpi(SEXP parameters, SEXP maxSamples, SEXP minSamples, SEXP maxTime) {
  const char* trouble = nullptr;
  SEXP value = Rf_protect(interruptible_call(
      [&] { return simulate(parameters, maxSamples, minSamples, maxTime, &trouble); }));
  // A warning may be turned into an error (options(warn = 2)): only here,
  // with no container left, may it leave the call.
  if (trouble) Rf_warning("RSimEpi: %s", trouble);
  Rf_unprotect(1);
  return value;
}
