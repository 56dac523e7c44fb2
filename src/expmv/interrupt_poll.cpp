#include "expmv/interrupt_poll.h"

#include "dravolin/interrupt.h"

namespace expmv_detail {

namespace {
// Work since the last poll, and whether that poll saw an interrupt; one
// count for the process, as one likelihood runs at a time on the R thread.
long long unpolled = 0;
bool seen = false;
}  // namespace

bool interrupt_requested(long long entries) {
  // Once an interrupt is seen every caller up the stack hears of it at once
  // (the flag stays set until the next entry point clears it).
  if (seen) {
    seen = dv_interrupt_pending() != 0;
    if (seen) return true;
  }
  unpolled += entries;
  if (unpolled < kPollEntries) return false;
  unpolled = 0;
  seen = dv_interrupt_pending() != 0;
  return seen;
}

}  // namespace expmv_detail
