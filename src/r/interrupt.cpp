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

int interrupt_seen = 0;
// The message of an error raised by the check (a time limit reached), or
// empty. A copy, not the condition, so that nothing of R is held between
// calls.
char error_seen[512] = "";

SEXP check_interrupt(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

// Marks the check as caught; an error's message is kept for the raise.
bool caught = false;
SEXP on_condition(SEXP condition, void*) {
  caught = true;
  if (!Rf_inherits(condition, "interrupt")) {
    SEXP message = VECTOR_ELT(condition, 0);
    const char* text = (TYPEOF(message) == STRSXP && XLENGTH(message) > 0)
                           ? CHAR(STRING_ELT(message, 0))
                           : "an error in R's interrupt check";
    std::snprintf(error_seen, sizeof error_seen, "%s", text);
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
  if (interrupt_seen) return 1;
  caught = false;
  R_tryCatch(check_interrupt, nullptr, caught_classes(), on_condition, nullptr, nullptr,
             nullptr);
  if (caught) interrupt_seen = 1;
  return interrupt_seen;
}

extern "C" void dv_interrupt_clear(void) {
  interrupt_seen = 0;
  error_seen[0] = '\0';
}

extern "C" void dv_interrupt_raise(void) {
  if (!interrupt_seen) return;
  interrupt_seen = 0;
  if (error_seen[0] != '\0') {
    char message[sizeof error_seen];
    std::snprintf(message, sizeof message, "%s", error_seen);
    error_seen[0] = '\0';
    Rf_errorcall(R_NilValue, "%s", message);
  }
  Rf_onintr();
}
