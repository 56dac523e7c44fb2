// Rate periods of a simulated epidemic, set by time since the start of the
// run (a run does not know its present in advance): period 0 holds from
// time 0, period j from shift time j. At each shift time every infected host
// is sampled, and so removed, with that shift's probability before the next
// period's rates apply. With an exact end the run stops at its time limit
// itself: an event drawn past it is not carried out (the waiting time is
// memoryless, so the process observed up to the limit is exact), and every
// host still infected then is sampled with the probability at the end.
#pragma once

#include "dravolin/simulation.h"

struct RatePeriods {
  int count = 1;                      // number of periods, >= 1
  const Pars* pars = nullptr;         // count parameter sets
  const double* shift = nullptr;      // count - 1 shift times, increasing, > 0
  const double* shift_rho = nullptr;  // count - 1 sampling probabilities
  bool exact_end = false;             // stop at the time limit (see above)
  double end_rho = 0.0;               // sampling probability at the limit
};
