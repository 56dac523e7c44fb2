// R's interrupt check longjmps, so it runs inside R_ToplevelExec: the jump
// ends there, and the numerical loop only sees a flag.
#include <Rinternals.h>
#include <R_ext/Utils.h>

#include "dravolin/interrupt.h"

// R's own interrupt handler; what R_CheckUserInterrupt calls when an
// interrupt is pending.
extern "C" void Rf_onintr(void);

static int interrupt_seen = 0;

static void check_interrupt(void *) { R_CheckUserInterrupt(); }

extern "C" int dv_interrupt_pending(void) {
  if (!interrupt_seen && R_ToplevelExec(check_interrupt, nullptr) == FALSE)
    interrupt_seen = 1;
  return interrupt_seen;
}

extern "C" void dv_interrupt_clear(void) { interrupt_seen = 0; }

extern "C" void dv_interrupt_raise(void) {
  if (!interrupt_seen) return;
  interrupt_seen = 0;
  Rf_onintr();
}
