// Infinite-population (linear birth-death-sampling) model: the building block
// of its closed-form tree likelihood.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One quarter of the q(t) of the serially sampled birth-death closed form:
// 0.25 * [(1 - c2) exp(-t c1 / 2) + (1 + c2) exp(t c1 / 2)]^2.
double bdss_q(double t, double c1, double c2);

// log bdss_q(t, c1, c2), evaluated in log space: finite wherever q is
// positive, also where c1 t is beyond the range of exp.
double bdss_log_q(double t, double c1, double c2);

#ifdef __cplusplus
}
#endif
