// Per-infected transmission rates lambda(I) of the epidemic process.
#include "dravolin/finite.h"

extern "C" {

// Susceptible-infected contact: beta * (1 - I/K), never negative. K is the
// population size of the first rate period as the caller gave it, so a rate
// shift changes the state space but not the contact rate.
double lambdaSI(int I) {
  if (I <= 0) return 0.0;
  const double rate = (1.0 - I / expo->K) * expo->beta;
  return rate > 0.0 ? rate : 0.0;
}

// Constant per-infected rate on the active states 1..N.
double lambdaInf(int I) { return (I >= 1 && I <= expo->N) ? expo->beta : 0.0; }

}  // extern "C"
