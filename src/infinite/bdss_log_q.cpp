/*
 * Forms the bracket constants first, then evaluates log q from them.
 */
#include "dravolin/infinite.h"
#include "infinite/bdss_period.h"

double bdss_log_q(double t, double c1, double c2) {
  return bdss_period_log_q(bdss_bracket(c1, c2), t);
}
