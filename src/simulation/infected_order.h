// The hosts infected at the current time, in order of infection, as an
// order-statistics structure over the population index.
//
// Hosts enter the population in order of infection, so "the k-th infected
// host in order of infection" is the k-th population index, counting from
// the smallest, whose host is still infected. A Fenwick (binary indexed)
// tree over one 0/1 entry per population index answers that by binary
// lifting, and marks a host as no longer infected, in O(log n) each, while
// the relative order of the others never changes. A linked list walk gives
// the same host for every k, at O(k) per step.
#pragma once

#include <list>
#include <vector>

class InfectedOrder {
 public:
  // Forgets every host.
  void clear();

  // The next population index (size() before the call) enters, infected.
  void append();

  // Population index of the k-th infected host, k = 0 .. count() - 1.
  int kth(int k) const;

  // The host at population index i (infected) is no longer infected.
  void remove(int i);

  int count() const { return count_; }
  int size() const { return static_cast<int>(infected_.size()); }
  bool infected(int i) const { return infected_[i] != 0; }

  // Replaces the content of `out` by the infected hosts in infection order.
  void to_list(std::list<int>& out) const;

 private:
  // tree_[j] (1-based) is the number of infected hosts among the positions
  // j - lowbit(j) + 1 .. j; tree_[0] is unused.
  std::vector<int> tree_{0};
  std::vector<unsigned char> infected_;
  int count_ = 0;
  int top_ = 0;  // largest power of two not above size(); 0 when empty
};
