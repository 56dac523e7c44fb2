// Branching times of the sampled tree below one host.
//
// An infector's lineage continues after each transmission, so the
// transmission to child c is a branching point of the sampled tree exactly
// when c's subtree holds a sample and so does the rest of the infector's
// lineage after that moment (its own sample or a later child's subtree).
// Children are visited from the latest to the earliest, each child's own
// times before the test for its transmission. The depth-first walk keeps its
// own stack, since chains of infections can be far longer than the call
// stack allows.
#include <cstddef>
#include <vector>

#include "dravolin/simulation.h"

namespace {

struct Frame {
  int row;
  std::size_t next;  // children still to visit: entries 0 .. next - 1
  bool has;          // a sample on the lineage after the visited children
};

inline bool is_sampled(const Individual& p) { return p.stime >= 0.0; }

}  // namespace

int getBranchingTimes(std::vector<double>& out, int row,
                      const std::vector<Individual>& population) {
  if (row < 0 || static_cast<std::size_t>(row) >= population.size()) return 0;
  std::vector<Frame> stack;
  stack.push_back({row, population[row].children.size(), is_sampled(population[row])});
  for (;;) {
    Frame& f = stack.back();
    if (f.next > 0) {
      const int c = population[f.row].children[--f.next];
      stack.push_back({c, population[c].children.size(), is_sampled(population[c])});
      continue;
    }
    // The subtree of f.row is done; report to the infector's frame.
    const bool has = f.has;
    const int done = f.row;
    stack.pop_back();
    if (stack.empty()) return has ? 1 : 0;
    Frame& parent = stack.back();
    if (has) {
      if (parent.has) out.push_back(population[done].itime);
      parent.has = true;
    }
  }
}
