// R's interrupt check longjmps, so it runs inside R_tryCatch: the jump ends
// there, and the numerical loop only sees a flag. The same check enforces
// R's time limits (setTimeLimit), which it raises as an error rather than an
// interrupt: such an error is kept and raised again as that error once the
// entry point has closed its frame, so that tryCatch(error = ) around a long
// call sees it as it would around a plain R loop.
#include <Rinternals.h>
#include <R_ext/Utils.h>

#include <cstdio>

#include "dravolin/interrupt.h"

// R's own interrupt handler; what R_CheckUserInterrupt calls when an
// interrupt is pending.
extern "C" void Rf_onintr(void);

namespace {

// What the checks of one entry point saw, in one record: the design has one
// R thread and one entry point running at a time.
struct InterruptRecord {
  int seen = 0;         // an interrupt or an error came up in a check
  bool caught = false;  // the check under way was caught
  // The message of an error raised by the check (a time limit reached), or
  // empty. A copy, not the condition, so that nothing of R is held between
  // calls.
  char error[512] = "";
};
InterruptRecord record;

SEXP check_interrupt(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

// Marks the check as caught; an error's message is kept for the raise.
SEXP on_condition(SEXP condition, void*) {
  record.caught = true;
  if (!Rf_inherits(condition, "interrupt")) {
    SEXP message = VECTOR_ELT(condition, 0);
    const char* text = (TYPEOF(message) == STRSXP && XLENGTH(message) > 0)
                           ? CHAR(STRING_ELT(message, 0))
                           : "an error in R's interrupt check";
    std::snprintf(record.error, sizeof record.error, "%s", text);
  }
  return R_NilValue;
}

// The classes caught around the check, made once.
SEXP caught_classes() {
  static SEXP classes = nullptr;
  if (classes == nullptr) {
    classes = Rf_allocVector(STRSXP, 2);
    R_PreserveObject(classes);
    SET_STRING_ELT(classes, 0, Rf_mkChar("interrupt"));
    SET_STRING_ELT(classes, 1, Rf_mkChar("error"));
  }
  return classes;
}

}  // namespace

extern "C" int dv_interrupt_pending(void) {
  if (record.seen) return 1;
  record.caught = false;
  R_tryCatch(check_interrupt, nullptr, caught_classes(), on_condition, nullptr, nullptr, nullptr);
  if (record.caught) record.seen = 1;
  return record.seen;
}

extern "C" void dv_interrupt_clear(void) {
  record.seen = 0;
  record.error[0] = '\0';
}

extern "C" void dv_interrupt_raise(void) {
  if (!record.seen) return;
  record.seen = 0;
  if (record.error[0] != '\0') {
    char message[sizeof record.error];
    std::snprintf(message, sizeof message, "%s", record.error);
    record.error[0] = '\0';
    Rf_errorcall(R_NilValue, "%s", message);
  }
  Rf_onintr();
}
