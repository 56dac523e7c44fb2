#include <cmath>

#include "dravolin/infinite.h"

// The two exponentials, then the bracket, then the square: this order of
// operations is part of the result's rounding and is kept as it is.
double bdss_q(double t, double c1, double c2) {
  double down = std::exp(-t * c1 * 0.5);
  double up = std::exp(t * c1 * 0.5);
  double bracket = (1.0 - c2) * down + (1.0 + c2) * up;
  return 0.25 * bracket * bracket;
}
