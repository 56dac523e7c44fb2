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

// One pass of the checks every tree gets on its way into a likelihood:
// ages finite, >= 0 and non-decreasing; codes 0, 1, 2 or 4; and, when
// at_root >= 0, a connected tree from at_root lineages at the root (no
// lineage count below 0 at the present, at least one lineage between any two
// events). Returns a fault found (which one, when there are several, is not
// fixed; the R functions spell out the first), *position the 0-based event
// at or next to it, *present the lineages extant at the present (when
// at_root >= 0).
enum TreeCheckStatus {
  TREE_OK = 0,
  TREE_BAD_TIME = 1,
  TREE_BAD_CODE = 2,
  TREE_TOO_FEW_LINEAGES = 3,
  TREE_GAP = 4
};

inline int tree_check(int n, const double* times, const int* ttypes, long long at_root,
                      int* position, long long* present, long long* samples = nullptr) {
  // One pass from the root down: the running count after event i is the
  // count between events i - 1 and i.
  *position = 0;
  long long count = at_root < 0 ? 0 : at_root;
  long long sampled = 0;
  int fault = TREE_OK;
  for (int i = n - 1; i >= 0; --i) {
    const double t = times[i];
    // written so that NaN fails too
    if (!(t >= 0 && t <= 1.7976931348623157e308) || (i > 0 && !(t >= times[i - 1]))) {
      *position = i;
      return TREE_BAD_TIME;
    }
    const int c = ttypes[i];
    if (c != 0 && c != 1 && c != 2 && c != 4) {
      *position = i;
      return TREE_BAD_CODE;
    }
    count += tree_lineage_step(c);
    sampled += (c == 0 || c == 2);
    if (i > 0 && count < 1 && fault == TREE_OK) {
      fault = TREE_GAP;
      *position = i - 1;
    }
  }
  *present = count;
  if (samples) *samples = sampled;
  if (at_root < 0) return TREE_OK;
  if (count < 0) return TREE_TOO_FEW_LINEAGES;
  return fault;
}

#endif
