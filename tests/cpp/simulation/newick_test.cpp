#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "sim_fixtures.h"

namespace {

double end_of(const Individual& p, double fallback) {
  if (p.stime >= 0) return p.stime;
  if (p.rtime >= 0) return p.rtime;
  return fallback;
}

// The text as a recursion with a string stream per host. `inherit` hands
// each child the running time of its infector as its fallback end (the
// older form); otherwise every host still infected ends at `outer`.
std::string newick_reference(int h, const std::vector<Individual>& pop, double x, double outer,
                             bool inherit) {
  std::ostringstream s;
  const Individual& p = pop[h];
  const double e = end_of(p, x);
  const std::string label = "'" + std::to_string(h) + (p.stime >= 0 ? "+'" : "'");
  const size_t k = p.children.size();
  if (k == 0) {
    s << label << ":" << e - p.itime;
    return s.str();
  }
  s << std::string(k, '(') << label;
  double t = e;
  for (size_t j = k; j-- > 0;) {
    const int c = p.children[j];
    s << ":" << t - pop[c].itime;
    s << "," << newick_reference(c, pop, inherit ? t : outer, outer, inherit) << ")";
    t = pop[c].itime;
  }
  s << ":" << t - p.itime;
  return s.str();
}

// Every number that follows a ':' in the text.
std::vector<double> lengths(const std::string& text) {
  std::vector<double> out;
  for (size_t i = text.find(':'); i != std::string::npos; i = text.find(':', i + 1))
    out.push_back(std::strtod(text.c_str() + i + 1, nullptr));
  return out;
}

}  // namespace

TEST(NewickText, ShortestExactLengthsAndBareLabels) {
  // Host 0 (sampled at 4) infects host 1 at 0.1 + 0.2 (sampled at 3) and
  // host 2 at 1/3 (removed at 0.5): lengths that need 15, 16 and 17 digits.
  std::vector<Individual> pop;
  add_host(pop, -1, 0.0, 4.0);
  add_host(pop, 0, 0.1 + 0.2, 3.0);
  add_host(pop, 0, 1.0 / 3.0, -1.0, 0.5);
  EXPECT_EQ(newickText(0, pop, 9.0, NewickFormat{0, false}),
            "((0+:3.6666666666666665,2:0.16666666666666669):0.03333333333333327,"
            "1+:2.7):0.30000000000000004");
  EXPECT_EQ(newickText(0, pop, 9.0, NewickFormat{0, true}),
            "(('0+':3.6666666666666665,'2':0.16666666666666669):0.03333333333333327,"
            "'1+':2.7):0.30000000000000004");
  // The library's own form is the six-digit one, which loses them.
  EXPECT_EQ(newickString(0, pop, 9.0, false),
            "(('0+':3.66667,'2':0.166667):0.0333333,'1+':2.7):0.3");
  EXPECT_EQ(newickText(0, pop, 9.0, NewickFormat{6, true}), newickString(0, pop, 9.0, false));
  EXPECT_EQ(newickText(0, pop, 9.0, NewickFormat{3, false}),
            "((0+:3.67,2:0.167):0.0333,1+:2.7):0.3");
  // Every length reads back to the double it was written from.
  const std::vector<double> got = lengths(newickText(0, pop, 9.0, NewickFormat{0, false}));
  const std::vector<double> want = {4.0 - 1.0 / 3.0, 0.5 - 1.0 / 3.0, 1.0 / 3.0 - (0.1 + 0.2),
                                    3.0 - (0.1 + 0.2), 0.1 + 0.2};
  EXPECT_EQ(got, want);
}

TEST(NewickString, HandBuiltTrees) {
  std::vector<Individual> pop = worked_example();
  EXPECT_EQ(newickString(0, pop, 99.0, false), "(('0+':2,'2':0.5):1,'1+':2):1");
  EXPECT_EQ(newickString(0, pop, 99.0, true), "(('0+':2,'2':0.5):1,'1+':2):1");
  EXPECT_EQ(newickString(2, pop, 99.0, false), "'2':0.5");
  EXPECT_EQ(newickString(5, pop, 99.0, false), "");  // no such host

  struct Tip {
    double stime, rtime, end;
    const char* text;
  };
  const Tip tips[] = {
      {-1, -1, 3.75, "'0':2.5"},     // neither: ends at endTime
      {2.0, 1.5, 9.0, "'0+':0.75"},  // both: the sampling wins
      {-1, 1.25 + 1e-7, 9.0, "'0':1e-07"},
      {-1, 1.25 + 123456789.0, 9.0, "'0':1.23457e+08"},
  };
  for (const Tip& t : tips) {
    std::vector<Individual> one;
    add_host(one, -1, 1.25, t.stime, t.rtime);
    EXPECT_EQ(newickString(0, one, t.end, false), t.text);
  }

  // Two infections at the same instant, and a child infected as the parent
  // is removed: zero-length branches are written as 0.
  std::vector<Individual> z;
  add_host(z, -1, 0.0, -1, 2.0);
  add_host(z, 0, 1.0, 3.0);
  add_host(z, 0, 1.0, 1.5);
  add_host(z, 0, 2.0, 2.0);
  EXPECT_EQ(newickString(0, z, 9.0, false), "((('0':0,'3+':0):1,'2+':0.5):0,'1+':2):1");
}

// A host still infected ends at the end time of the outermost call, however
// deep it sits and whatever its infector's later children did.
TEST(NewickString, StillInfectedHostsEndAtTheOuterEndTime) {
  std::vector<Individual> pop;
  add_host(pop, -1, 0.0, 5.0);  // 0: sampled at 5
  add_host(pop, 0, 1.0);        // 1: still infected, infects 3 at 3
  add_host(pop, 0, 2.0, 2.5);   // 2: sampled at 2.5
  add_host(pop, 1, 3.0);        // 3: still infected
  const std::string text = newickString(0, pop, 6.0, false);
  EXPECT_EQ(text, "(('0+':3,'2+':0.5):1,('1':3,'3':3):2):1");
  // The older rule gave host 1 the infection time of host 2 as its end,
  // before it infected host 3.
  EXPECT_EQ(newick_reference(0, pop, 6.0, 6.0, true), "(('0+':3,'2+':0.5):1,('1':-1,'3':-1):2):1");
  EXPECT_EQ(newick_reference(0, pop, 6.0, 6.0, false), text);
}

TEST(NewickString, AgreesWithTheRecursionOnSimulatedEpidemics) {
  for (int seed = 1; seed <= 12; ++seed) {
    // Stopped by the sample limit while hosts are still infected.
    const SimResult r = simulate(seed, Pars(seed % 3 ? 0 : 80, 2.0, 0.3, 0.4), 25, 1e9, 25);
    ASSERT_FALSE(r.infected.empty());
    const std::string text = newickString(0, r.population, r.T, false);
    EXPECT_EQ(text, newick_reference(0, r.population, r.T, r.T, false));
    for (double len : lengths(text)) EXPECT_GE(len, 0.0) << seed;
    EXPECT_EQ(lengths(text).size(), 2 * r.population.size() - 1);
    // Subtrees below hosts whose descendants all ended: as before.
    for (size_t h = 0; h < r.population.size(); ++h) {
      bool ended = true;
      std::vector<int> todo(r.population[h].children);
      while (!todo.empty() && ended) {
        const int c = todo.back();
        todo.pop_back();
        ended = r.population[c].stime >= 0 || r.population[c].rtime >= 0;
        todo.insert(todo.end(), r.population[c].children.begin(), r.population[c].children.end());
      }
      if (ended) {
        EXPECT_EQ(newickString(static_cast<int>(h), r.population, r.T, false),
                  newick_reference(static_cast<int>(h), r.population, r.T, r.T, true));
      }
    }
  }
}

TEST(NewickString, ChainOfAMillionInfections) {
  // Host i is infected at i by host i - 1 and removed at i + 1.5; the last
  // host is sampled half a unit after its infection.
  const int n = 1000000;
  std::vector<Individual> pop;
  pop.reserve(n);
  add_host(pop, -1, 0.0, -1, 1.5);
  for (int i = 1; i < n; ++i) add_host(pop, i - 1, i, -1, i + 1.5);
  pop.back().rtime = -1;
  pop.back().stime = n - 0.5;
  std::string want;
  for (int i = 0; i < n - 1; ++i) want += "('" + std::to_string(i) + "':0.5,";
  want += "'" + std::to_string(n - 1) + "+':0.5";
  for (int i = 0; i < n - 1; ++i) want += "):1";
  EXPECT_EQ(newickString(0, pop, n + 1.0, false), want);
}
