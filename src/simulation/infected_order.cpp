#include "simulation/infected_order.h"

namespace {
inline int lowbit(int j) { return j & -j; }
}  // namespace

void InfectedOrder::clear() {
  tree_.assign(1, 0);
  infected_.clear();
  count_ = 0;
  top_ = 0;
}

void InfectedOrder::append() {
  // The new node j covers j - lowbit(j) + 1 .. j: itself (infected) plus the
  // nodes j - 1, j - 1 - lowbit(j - 1), ... that tile the rest of its range.
  const int j = size() + 1;
  int sum = 1;
  for (int i = j - 1; i > j - lowbit(j); i -= lowbit(i)) sum += tree_[i];
  tree_.push_back(sum);
  infected_.push_back(1);
  ++count_;
  if (top_ == 0)
    top_ = 1;
  else if (j >= 2 * top_)
    top_ *= 2;
}

int InfectedOrder::kth(int k) const {
  // Descend from the largest power of two: after each step `pos` is the
  // longest prefix with fewer than k + 1 infected hosts found so far.
  const int n = size();
  int pos = 0, rest = k + 1;
  for (int step = top_; step > 0; step >>= 1) {
    const int next = pos + step;
    if (next <= n && tree_[next] < rest) {
      pos = next;
      rest -= tree_[next];
    }
  }
  return pos;  // the 1-based position pos + 1 is index pos
}

void InfectedOrder::remove(int i) {
  infected_[i] = 0;
  --count_;
  const int n = size();
  for (int j = i + 1; j <= n; j += lowbit(j)) --tree_[j];
}

void InfectedOrder::to_list(std::list<int>& out) const {
  out.clear();
  const int n = size();
  for (int i = 0; i < n; ++i)
    if (infected_[i]) out.push_back(i);
}
