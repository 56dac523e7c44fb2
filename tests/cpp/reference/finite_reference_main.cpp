// Command-line front of the long-double reference (support/finite_reference.h):
// prints the log-likelihood of a tree fixture under the finite-population
// model, for chosen numbers of infected at the root, with %.12Lf digits.
//
//   finite-reference [options] TREE.csv N BETA MU PSI
//     N, BETA, MU, PSI   one value, or one per rate period (comma-separated)
//     --rho X            sampling probability at the present (0)
//     --shifts A,B,...   ages of the rate shifts
//     --infected K,...   entries to print (default 1)
//     --survival         condition on some host being sampled
//     --root-lineages L  lineages extant at the root (0)
//     --tol X --piece X --rate-factor X --rigorous --floor X   the series
//       (finite_reference.h)
// Tools/finite-reference builds and runs it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "finite_reference.h"

namespace {

std::vector<double> numbers(const char* text) {
  std::vector<double> out;
  const char* s = text;
  while (*s) {
    char* end = nullptr;
    out.push_back(std::strtod(s, &end));
    if (end == s) break;
    s = *end == ',' ? end + 1 : end;
  }
  return out;
}

std::vector<double> per_period(const char* text, size_t P) {
  std::vector<double> v = numbers(text);
  if (v.size() == 1) v.assign(P, v[0]);
  return v;
}

int usage() {
  std::fprintf(stderr,
               "usage: finite-reference [--rho X] [--shifts A,B] [--infected K,..] [--survival]\n"
               "       [--root-lineages L] [--tol X] [--piece X] [--rate-factor X] [--rigorous]\n"
               "       [--floor X] TREE.csv N BETA MU PSI\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ReferenceOptions opt;
  double rho = 0;
  std::vector<double> shifts, infected{1};
  bool survival = false;
  int root_lineages = 0;
  std::vector<const char*> pos;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has = i + 1 < argc;
    if (a == "--rho" && has)
      rho = std::atof(argv[++i]);
    else if (a == "--shifts" && has)
      shifts = numbers(argv[++i]);
    else if (a == "--infected" && has)
      infected = numbers(argv[++i]);
    else if (a == "--survival")
      survival = true;
    else if (a == "--root-lineages" && has)
      root_lineages = std::atoi(argv[++i]);
    else if (a == "--tol" && has)
      opt.tol = std::strtold(argv[++i], nullptr);
    else if (a == "--piece" && has)
      opt.piece_rate = std::atof(argv[++i]);
    else if (a == "--rate-factor" && has)
      opt.rate_factor = std::atof(argv[++i]);
    else if (a == "--rigorous")
      opt.rigorous = true;
    else if (a == "--floor" && has)
      opt.floor_log = std::atof(argv[++i]);
    else if (a.rfind("--", 0) == 0)
      return usage();
    else
      pos.push_back(argv[i]);
  }
  if (pos.size() != 5) return usage();
  std::vector<double> times;
  std::vector<int> codes;
  if (!read_tree_csv(pos[0], &times, &codes)) {
    std::fprintf(stderr, "cannot read the tree %s\n", pos[0]);
    return 1;
  }
  const size_t P = shifts.size() + 1;
  ReferenceModel model;
  model.N = per_period(pos[1], P);
  model.beta = per_period(pos[2], P);
  model.mu = per_period(pos[3], P);
  model.psi = per_period(pos[4], P);
  model.rho = rho;
  // Shifts go after the tree's events of the same age; those at or above
  // the root never apply.
  const double root = times.back();
  std::vector<double> t;
  std::vector<int> c;
  size_t s = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    while (s < shifts.size() && shifts[s] < times[i] && shifts[s] < root) {
      t.push_back(shifts[s++]);
      c.push_back(3);
    }
    t.push_back(times[i]);
    c.push_back(codes[i]);
  }
  const auto start = std::chrono::steady_clock::now();
  const ReferenceResult r = reference_loglik(model, t, c, root_lineages, survival, opt);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.status != 0) {
    std::fprintf(stderr, "the reference failed (status %d)\n", r.status);
    return 1;
  }
  for (double k : infected) {
    const size_t i = static_cast<size_t>(k);
    std::printf("%g %.12Lf\n", k, i < r.log.size() ? r.log[i] : (long double)NAN);
  }
  std::fprintf(stderr, "%.0Lf products, %.2f s\n", r.products, secs);
  return 0;
}
