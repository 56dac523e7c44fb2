// A 64-bit count handed to an int argument or printed with %d: held at the
// ends of the int range rather than wrapped.
#pragma once

#include <climits>

namespace expmv_detail {

inline int clamp_to_int(long long v) {
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

}  // namespace expmv_detail
