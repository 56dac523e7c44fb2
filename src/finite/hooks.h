// Replaceable entry points of the integrator's collaborators. They default to
// the real functions; tests swap them to drive rare paths (a failed
// allocation, a Taylor degree that forces sub-steps).
#pragma once

#include <cstddef>

#include "dravolin/expmv.h"

using finite_expmv_fn = decltype(&expmv);
extern finite_expmv_fn finite_expmv;

// The allocator of the four blocks of one integration (released with free).
extern void* (*finite_alloc)(std::size_t bytes);
