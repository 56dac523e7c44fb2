#include "expmv/interrupt_poll.h"

#include "dravolin/interrupt.h"

namespace expmv_detail {

namespace {
// Work since the last poll; one count for the process, as one likelihood
// runs at a time on the R thread.
long long unpolled = 0;
}  // namespace

bool interrupt_requested(long long entries) {
  unpolled += entries;
  if (unpolled < kPollEntries) return false;
  unpolled = 0;
  return dv_interrupt_pending() != 0;
}

}  // namespace expmv_detail
