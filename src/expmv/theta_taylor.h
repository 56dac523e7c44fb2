// The theta_m table of the truncated Taylor series for the exponential in
// double precision: theta_m is the largest ||t*A||_1 (more exactly, the largest
// bound alpha_p(t*A)) for which degree m keeps the backward error of
// exp(t*A) below the unit roundoff 2^-53 (Al-Mohy and Higham, 2011).
#pragma once

namespace expmv_detail {

const int kThetaCount = 100;
// theta_m at index m - 1, increasing in m.
extern const double theta_taylor[kThetaCount];

}  // namespace expmv_detail
