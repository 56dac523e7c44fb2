// The tree encoding shared by both likelihoods: n event ages with their
// codes, the last the root. Read from the root towards the present, code 1
// (a branching) adds a lineage, codes 0, 2 and 4 (a tip, a sample without
// removal, a lineage entering) end one, every other code changes nothing.
#pragma once

#ifdef __cplusplus

// Change of the lineage count at an event, read from the root.
inline int tree_lineage_step(int code) {
  if (code == 1) return 1;
  if (code == 0 || code == 2 || code == 4) return -1;
  return 0;
}

struct TreeLineages {
  long long present;  // lineages extant at the present
  long long most;     // largest count after any event (at least 0)
  long long least;    // smallest count, the one at the root included
};

// The lineage counts from `at_root` lineages at the root down to the present.
// Counted in 64 bits: the count at the root comes from the caller's flags and
// may be anything an int holds (NA is INT_MIN), and n steps from there must
// not overflow.
inline TreeLineages tree_lineages(int at_root, int n, const int* ttypes) {
  TreeLineages l{at_root, 0, at_root};
  for (int i = n - 1; i >= 0; --i) {
    l.present += tree_lineage_step(ttypes[i]);
    if (l.present > l.most) l.most = l.present;
    if (l.present < l.least) l.least = l.present;
  }
  return l;
}

#endif
