// Throttled polling for a user interrupt from the long loops of the
// likelihood (the Taylor series, the tree walk). Work is counted in vector
// entries touched; the flag is asked once per kPollEntries of them, a few
// milliseconds of work, so the poll costs nothing measurable and an
// interrupt is seen well within 0.1 s.
//
// The flag itself belongs to the host program: the core asks it through a
// query installed with expmv_set_interrupt_query, so that it links without
// the R boundary. Until a query is installed nothing interrupts.
#pragma once

// Nonzero once the user has interrupted (the package installs
// dv_interrupt_pending when it is loaded).
using ExpmvInterruptQuery = int (*)(void);

// Installs the query; null goes back to "never interrupted".
void expmv_set_interrupt_query(ExpmvInterruptQuery query);

namespace expmv_detail {

constexpr long long kPollEntries = 1LL << 22;

// Adds `entries` to the work done since the last poll; true when an
// interrupt is pending (the caller then cleans up and reports it). After an
// interrupt was seen, every call answers true until the flag is cleared, so
// that a loop cut short tells the loops around it at once.
bool interrupt_requested(long long entries);

}  // namespace expmv_detail
