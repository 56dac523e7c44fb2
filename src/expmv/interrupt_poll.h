// Throttled polling for a user interrupt from the long loops of the
// likelihood (the Taylor series, the tree walk). Work is counted in vector
// entries touched; the flag is asked once per kPollEntries of them, a few
// milliseconds of work, so the poll costs nothing measurable and an
// interrupt is seen well within 0.1 s.
#pragma once

namespace expmv_detail {

constexpr long long kPollEntries = 1LL << 22;

// Adds `entries` to the work done since the last poll; true when an
// interrupt is pending (the caller then cleans up and reports it). After an
// interrupt was seen, every call answers true until the flag is cleared, so
// that a loop cut short tells the loops around it at once.
bool interrupt_requested(long long entries);

}  // namespace expmv_detail
