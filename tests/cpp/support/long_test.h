// Tests that take seconds: `make test` and CI run them, DRAVOLIN_QUICK=1
// skips them in a quick loop (as skip_if_quick() does for testthat).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

inline bool quick_loop() {
  const char* quick = std::getenv("DRAVOLIN_QUICK");
  return quick != nullptr && *quick != '\0';
}

#define SKIP_IF_QUICK() \
  if (quick_loop()) GTEST_SKIP() << "DRAVOLIN_QUICK is set: long test"
