// .Call entry point: the Newick text of the whole transmission tree below one
// host, from a host table held in R vectors (clock times; negative removal or
// sampling time = none; parent -1 for the index case).
//
// The checks of the host table and the writer look at R's interrupt flag
// every so often: an interrupted call gives up its text and raises the
// interrupt once everything is released.
#include <Rinternals.h>

#include <climits>
#include <new>
#include <string>
#include <vector>

#include "dravolin/interrupt.h"
#include "dravolin/simulation.h"
#include "r/call_frame.h"
#include "r/entry_points.h"

namespace {

// Hosts checked or copied between two looks at the interrupt flag.
constexpr R_xlen_t kRowsPerPoll = R_xlen_t(1) << 16;

inline bool interrupted(R_xlen_t i) {
  return i % kRowsPerPoll == 0 && i > 0 && dv_interrupt_pending();
}

SEXP write_newick(SEXP index, SEXP itime, SEXP rtime, SEXP stime, SEXP parent, SEXP endTime,
                  const NewickFormat& format) {
  // Only plain numeric vectors are read; anything else, NULL included, is
  // malformed input.
  SEXP args[] = {index, itime, rtime, stime, parent, endTime};
  for (SEXP a : args) {
    if (!arg_is_numeric(a)) return Rf_ScalarString(R_NaString);
  }
  CallFrame frame;
  SEXP it = frame_coerce(frame, itime, REALSXP);
  SEXP rt = frame_coerce(frame, rtime, REALSXP);
  SEXP st = frame_coerce(frame, stime, REALSXP);
  // Infectors are read as reals and the host as a count, so that numbers
  // beyond the int range are refused rather than converted with a warning.
  SEXP pa = frame_coerce(frame, parent, REALSXP);
  const R_xlen_t n = XLENGTH(it);
  const int host = arg_first_count(index);
  const double end = arg_first_real(endTime);

  // The writer walks the children lists with its own stack; hosts must come
  // in infection order (every infector before its infectees), which also
  // rules out cycles.
  bool ok = n >= 1 && n <= INT_MAX && XLENGTH(rt) == n && XLENGTH(st) == n && XLENGTH(pa) == n &&
            host != NA_INTEGER && host >= 0 && host < n;
  const double* par = REAL(pa);
  for (R_xlen_t i = 0; ok && i < n; ++i) {
    if (interrupted(i)) {
      ok = false;
      break;
    }
    const double p = par[i];
    ok = (i == 0 && p == -1) ||
         (i > 0 && p >= 0 && p < static_cast<double>(i) && p == static_cast<int>(p));
  }
  std::string text;
  bool built = false;
  if (ok) {
    try {
      std::vector<Individual> population(static_cast<size_t>(n));
      bool stopped = false;
      for (R_xlen_t i = 0; i < n && !stopped; ++i) {
        stopped = interrupted(i);
        Individual& h = population[i];
        h.itime = REAL(it)[i];
        h.rtime = REAL(rt)[i];
        h.stime = REAL(st)[i];
        h.parent = static_cast<int>(par[i]);
        h.id = static_cast<int>(i);
        if (i > 0) population[h.parent].children.push_back(static_cast<int>(i));
      }
      if (!stopped) {
        text = newickText(host, population, end, format);
        built = !dv_interrupt_pending();
      }
    } catch (const std::bad_alloc&) {
      built = false;
    }
  }
  frame_release(frame);
  if (!built) return Rf_ScalarString(R_NaString);
  return Rf_mkString(text.c_str());
}

}  // namespace

extern "C" SEXP RNewick(SEXP index, SEXP itime, SEXP rtime, SEXP stime, SEXP parent, SEXP endTime) {
  return interruptible_call([&] {
    return write_newick(index, itime, rtime, stime, parent, endTime, NewickFormat{6, true});
  });
}

// The same text in a chosen form: `format` is (digits, quote), digits 0 for
// the shortest lengths that read back exactly, 1 to 17 for that many
// significant digits; quote non-zero for labels in quotes.
extern "C" SEXP RNewickText(SEXP index, SEXP itime, SEXP rtime, SEXP stime, SEXP parent,
                            SEXP endTime, SEXP format) {
  if (TYPEOF(format) != INTSXP || XLENGTH(format) != 2) return Rf_ScalarString(R_NaString);
  const int digits = INTEGER(format)[0];
  const int quote = INTEGER(format)[1];
  if (digits == NA_INTEGER || digits < 0 || digits > 17 || quote == NA_INTEGER)
    return Rf_ScalarString(R_NaString);
  return interruptible_call([&] {
    return write_newick(index, itime, rtime, stime, parent, endTime,
                        NewickFormat{digits, quote != 0});
  });
}
