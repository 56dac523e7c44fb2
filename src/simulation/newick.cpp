// The full transmission tree below one host as Newick text. Each
// transmission is a node joining the infector's continuing lineage and the
// infectee's subtree; the infector's label is the tip at the end of its own
// lineage. For a host h infected at t_h with children infected at
// t_1 <= ... <= t_k and end e:
//   ((...((h:e-t_k,S_k):t_k-t_{k-1},S_{k-1}):...):t_2-t_1,S_1):t_1-t_h
// A host that was neither sampled nor removed was still infected when the
// simulation stopped, so it ends at the end time given to the outermost
// call; every branch length is then non-negative when that time is the end
// of the simulation.
//
// The text is written into one buffer by a depth-first walk with its own
// stack: linear in the length of the text, whatever the depth of the tree.
// A walk over millions of hosts takes seconds, so it asks the interrupt
// query every few thousand hosts; when the user interrupts, the text is
// dropped and the result is empty, for the entry point to raise the
// interrupt.
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <string>
#include <vector>

#include "dravolin/simulation.h"
#include "simulation/interrupt_query.h"

namespace {

// Hosts written between two looks at the interrupt flag: a few
// milliseconds of writing.
constexpr unsigned kHostsPerPoll = 1u << 13;

// Lengths with a fixed number of significant digits (6 is what a text
// stream writes by default), or the shortest of 15, 16 and 17 digits that
// reads back to the same double: 17 always does, and most lengths need no
// more than 15.
void put_number(std::string& out, double x, int digits) {
  char buf[40];
  int n = 0;
  if (digits > 0) {
    n = std::snprintf(buf, sizeof buf, "%.*g", digits, x);
  } else {
    for (int p = 15; p <= 17; ++p) {
      n = std::snprintf(buf, sizeof buf, "%.*g", p, x);
      if (std::strtod(buf, nullptr) == x) break;
    }
  }
  if (n > 0) out.append(buf, static_cast<std::size_t>(n));
}

void put_label(std::string& out, int index, const Individual& p, bool quote) {
  char buf[24];
  const char* q = quote ? "'" : "";
  const int n = std::snprintf(buf, sizeof buf, "%s%d%s%s", q, index, p.stime >= 0.0 ? "+" : "", q);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n));
}

inline double end_time(const Individual& p, double fallback) {
  if (p.stime >= 0.0) return p.stime;
  if (p.rtime >= 0.0) return p.rtime;
  return fallback;
}

struct Frame {
  int host;
  std::size_t next;  // children not yet written: entries 0 .. next - 1
  double t;          // the running time: end of the lineage still to write
};

}  // namespace

std::string newickString(int index, const std::vector<Individual>& population, double endTime,
                         bool /*flag*/) {
  return newickText(index, population, endTime, NewickFormat{6, true});
}

std::string newickText(int index, const std::vector<Individual>& population, double endTime,
                       const NewickFormat& format) {
  std::string out;
  if (index < 0 || static_cast<std::size_t>(index) >= population.size()) return out;

  std::vector<Frame> stack;
  // Writes the opening of host h's subtree; a tip is written completely.
  // Returns whether h has children (and so a frame on the stack).
  auto open = [&](int h) {
    const Individual& p = population[h];
    const double e = end_time(p, endTime);
    const std::size_t k = p.children.size();
    if (k == 0) {
      put_label(out, h, p, format.quote);
      out += ':';
      put_number(out, e - p.itime, format.digits);
      return false;
    }
    out.append(k, '(');
    put_label(out, h, p, format.quote);
    stack.push_back({h, k, e});
    return true;
  };

  open(index);
  unsigned hosts = 0;
  while (!stack.empty()) {
    if (++hosts % kHostsPerPoll == 0 && simulation_interrupted()) {
      std::string().swap(out);
      return out;
    }
    Frame& f = stack.back();
    const Individual& p = population[f.host];
    if (f.next == 0) {
      // t is now the infection time of the first child.
      out += ':';
      put_number(out, f.t - p.itime, format.digits);
      stack.pop_back();
      if (!stack.empty()) out += ')';
      continue;
    }
    const int c = p.children[--f.next];
    const double tc = population[c].itime;
    out += ':';
    put_number(out, f.t - tc, format.digits);
    out += ',';
    f.t = tc;
    if (!open(c)) out += ')';  // f may be invalid after a push
  }
  return out;
}
