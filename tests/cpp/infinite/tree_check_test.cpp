#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "dravolin/tree.h"

// Each row: a small tree that breaks one rule, the status and the event it
// names; the last rows pass.
TEST(TreeCheck, OneFaultPerRowAndTheTreesThatPass) {
  struct Row {
    std::vector<double> times;
    std::vector<int> codes;
    long long at_root;
    int status, position;
    long long present;
  };
  const double nan = std::nan(""), inf = HUGE_VAL;
  const Row rows[] = {
      {{0.1, 0.5, 0.4, 1.0}, {0, 0, 1, 1}, 0, TREE_BAD_TIME, 2, 0},
      {{0.1, nan, 0.9, 1.0}, {0, 0, 1, 1}, 0, TREE_BAD_TIME, 1, 0},
      {{-0.1, 0.5, 0.9, 1.0}, {0, 0, 1, 1}, 0, TREE_BAD_TIME, 0, 0},
      {{0.1, 0.5, 0.9, inf}, {0, 0, 1, 1}, 0, TREE_BAD_TIME, 3, 0},
      {{0.1, 0.5, 0.9, 1.0}, {0, 3, 1, 1}, 0, TREE_BAD_CODE, 1, 0},
      {{0.1, 0.5, 0.9, 1.0}, {0, 0, 0, 1}, 0, TREE_TOO_FEW_LINEAGES, 0, 0},
      {{0.1, 0.5, 0.9, 1.0}, {0, 1, 0, 1}, 0, TREE_GAP, 1, 0},
      {{0.1, 0.5, 0.9, 1.0}, {0, 0, 0, 1}, -1, TREE_OK, 0, 0},  // lineages not asked for
      {{0.1, 0.5, 0.9, 1.0}, {0, 0, 1, 1}, 0, TREE_OK, 0, 0},
      {{0.3, 0.8, 1.0, 1.9}, {0, 1, 1, 1}, 0, TREE_OK, 0, 2},
      {{0.1, 0.5}, {0, 0}, 2, TREE_OK, 0, 0},
  };
  for (const Row& r : rows) {
    int position = -7;
    long long present = -7;
    EXPECT_EQ(tree_check(static_cast<int>(r.times.size()), r.times.data(), r.codes.data(),
                         r.at_root, &position, &present),
              r.status);
    // the position is the fault's event or its neighbour
    if (r.status != TREE_OK) {
      EXPECT_LE(std::abs(position - r.position), 1);
    }
    if (r.status == TREE_OK && r.at_root >= 0) {
      EXPECT_EQ(present, r.present);
    }
  }
}
