#include "expmv/interrupt_poll.h"

namespace {

int never_interrupted(void) { return 0; }

// The poll's bookkeeping, one record for the process, as one likelihood runs
// at a time on the host's main thread.
struct PollState {
  ExpmvInterruptQuery query = never_interrupted;
  long long unpolled = 0;  // work since the last poll
  bool seen = false;       // whether that poll saw an interrupt
};
PollState poll;

}  // namespace

void expmv_set_interrupt_query(ExpmvInterruptQuery query) {
  poll.query = query ? query : never_interrupted;
}

namespace expmv_detail {

bool interrupt_requested(long long entries) {
  // Once an interrupt is seen every caller up the stack hears of it at once
  // (the flag stays set until the next entry point clears it).
  if (poll.seen) {
    poll.seen = poll.query() != 0;
    if (poll.seen) return true;
  }
  poll.unpolled += entries;
  if (poll.unpolled < kPollEntries) return false;
  poll.unpolled = 0;
  poll.seen = poll.query() != 0;
  return poll.seen;
}

}  // namespace expmv_detail
