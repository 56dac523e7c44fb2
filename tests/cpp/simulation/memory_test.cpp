// Running out of memory while an epidemic grows: the entry points release
// their containers and answer in order instead of failing. Each case runs
// in a child process whose address space is capped a little above what it
// uses already.
#include <gtest/gtest.h>

#include <Rinternals.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "long_test.h"
#include "sim_fixtures.h"

extern "C" SEXP RSimEpi(SEXP, SEXP, SEXP, SEXP);

#if defined(__SANITIZE_ADDRESS__)
#define DRAVOLIN_NO_RLIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVOLIN_NO_RLIMIT 1
#endif
#endif

namespace {

// Caps the address space at its present size plus `extra` bytes.
bool cap_memory(size_t extra) {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return false;
  unsigned long pages = 0;
  const int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  if (got != 1) return false;
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = pages * 4096ul + extra;
  return setrlimit(RLIMIT_AS, &lim) == 0;
}

// An epidemic without end: nearly every event is a transmission (a tiny
// sampling rate keeps the simulator out of end-sampling) and nothing limits
// the run but memory.
SEXP call_rsimepi(void*) {
  SEXP pars = Rf_protect(Rf_allocVector(REALSXP, 4));
  REAL(pars)[0] = 0;
  REAL(pars)[1] = 2;
  REAL(pars)[2] = 0;
  REAL(pars)[3] = 1e-9;
  SEXP res = RSimEpi(pars, Rf_ScalarInteger(-1), Rf_ScalarInteger(0), Rf_ScalarReal(-1));
  Rf_unprotect(1);
  return res;
}

SEXP warning_message(SEXP condition, void*) {
  return Rf_eval(Rf_lang2(Rf_install("conditionMessage"), condition), R_GlobalEnv);
}

void exhaust_rsimepi() {
  if (!cap_memory(300ul << 20)) std::exit(2);
  // The out-of-memory note is an R warning, given once the containers are
  // released; turned into an error it leaves the call in order.
  std::string out;
  SEXP res;
  {
    ConsoleCapture capture;
    res = Rf_protect(call_rsimepi(nullptr));
    out = capture.text();
  }
  if (TYPEOF(res) != VECSXP || XLENGTH(res) != 7) std::exit(3);
  for (int i = 0; i < 7; ++i)
    if (XLENGTH(VECTOR_ELT(res, i)) != 0) std::exit(4);
  if (!out.empty()) std::exit(5);
  if (!r_eval("options(warn = 2)")) std::exit(7);
  SEXP msg = Rf_protect(R_tryCatchError(call_rsimepi, nullptr, warning_message, nullptr));
  if (TYPEOF(msg) != STRSXP ||
      std::string(CHAR(STRING_ELT(msg, 0))).find("RSimEpi: out of memory") == std::string::npos)
    std::exit(8);
  if (!r_eval("options(warn = 0)")) std::exit(9);
  // The memory is free again: a small simulation still works.
  SEXP pars = Rf_protect(Rf_allocVector(REALSXP, 4));
  REAL(pars)[0] = 0;
  REAL(pars)[1] = 1;
  REAL(pars)[2] = 1;
  REAL(pars)[3] = 1;
  SEXP small = RSimEpi(pars, Rf_ScalarInteger(5), Rf_ScalarInteger(0), Rf_ScalarReal(-1));
  if (XLENGTH(VECTOR_ELT(small, 5)) < 1) std::exit(6);
  std::exit(0);
}

void exhaust_rsimtrees() {
  if (!cap_memory(300ul << 20)) std::exit(2);
  int N = 0, maxS = -1, minS = 0, len = 4;
  double beta = 2, mu = 0, psi = 0.001, maxT = -1;
  double times[4] = {-7, -7, -7, -7};
  int types[4] = {-7, -7, -7, -7};
  RSimTrees(&N, &beta, &mu, &psi, &maxS, &minS, &maxT, &len, times, types);
  for (int i = 0; i < 4; ++i)
    if (times[i] != -7 || types[i] != -7) std::exit(3);
  if (maxT <= 0) std::exit(4);
  std::exit(0);
}

}  // namespace

TEST(SimulationMemory, ExhaustionGivesAnOrderlyResult) {
#ifdef DRAVOLIN_NO_RLIMIT
  GTEST_SKIP() << "address space limits do not mix with the sanitizer";
#else
  SKIP_IF_QUICK();  // some 6 s: two children run out of memory
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(exhaust_rsimepi(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(exhaust_rsimtrees(), ::testing::ExitedWithCode(0), "");
#endif
}
