// Inputs that once made the library misbehave (found by the sanitizer
// builds and the fuzzers), kept so that the faults stay fixed. Run under the
// sanitizers these tests fail loudly on any return of undefined behaviour.
#include <gtest/gtest.h>

#include <climits>

#include "infinite/bdss_likelihood.h"

// The lineage count at the root comes straight from the caller's flags; NA
// arrives as INT_MIN, and a count near INT_MAX plus a branching went past
// the int range (signed overflow).
TEST(HardeningRegression, LineageCountAtTheEdgesOfTheIntRange) {
  const int tip[] = {0}, branching[] = {1};
  EXPECT_EQ(bdss_lineages_at_present(INT_MIN, 1, tip), INT_MIN - 1LL);
  EXPECT_EQ(bdss_lineages_at_present(INT_MAX, 1, branching), INT_MAX + 1LL);
}
