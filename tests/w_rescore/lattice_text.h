// Word lattices of the rescoring tests as text, and a seeded generator of
// decoder-like lattices.
//
// Text form: one arc per line, "from to word am lm total", added in line
// order with add_arc; blank lines and lines starting with '#' are skipped.
// The closing arc of the end node is a line like any other ("5 -5 0 0 0 0");
// the lattice's end node is the source of the arc with a negative target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dec/lat_def.h"

namespace rescore_test {

template <class T>
void lattice_from_text(const std::string& text, LatticeVelm<T>* lat) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    int from, to, word;
    float am, lm, total;
    if (line.empty() || line[0] == '#' || !(f >> from >> to >> word >> am >> lm >> total)) continue;
    lat->add_arc(from, to, word, total, am, lm, T(), nullptr);
    if (to < 0) lat->nEndNode = from;
  }
}

// Every arc, nodes in increasing order and arcs in list order, scores "%g".
template <class T>
std::string lattice_to_text(const LatticeVelm<T>& lat) {
  std::string out;
  for (size_t n = 0; n < lat.vNodes.size(); ++n) {
    for (const LatticeVelmArc<T>* a = lat.vNodes[n].pFirstArc; a != nullptr; a = a->pNext) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%zu %d %d %g %g %g\n", n, a->nToNode, a->nWordId,
                    static_cast<double>(a->fAcScore), static_cast<double>(a->fLmScore),
                    static_cast<double>(a->fScore));
      out += buf;
    }
  }
  return out;
}

struct LatticeShape {
  int nodes = 8;            // including the start and the end node
  int extraArcs = 6;        // arcs beyond the ones that connect every node
  int words = 6;            // word ids 1 .. words
  double epsilon = 0.3;     // share of word-less arcs
  double duplicates = 0.1;  // share of extra arcs that repeat an arc's target and word
};

// A lattice as the decoder hands them over: nodes 0 .. nodes-1 in topological
// order, node 0 the start, nodes-1 the end with its closing arc and exactly
// one arc into it, which carries a word; every node reachable from the start
// and reaching the end; no cycle. Scores are negative, total = am + lm.
inline void random_lattice(uint32_t seed, const LatticeShape& s, LatticeVelm<int>* lat) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) {
    return static_cast<float>(lo + (hi - lo) * (rng() / 4294967296.0));
  };
  const int end = s.nodes - 1, last = s.nodes - 2;  // last: the only source into the end
  std::vector<std::vector<int>> arcs;               // from, to, word
  auto add = [&](int from, int to, bool mayBeEpsilon) {
    int word = 1 + static_cast<int>(rng() % s.words);
    if (mayBeEpsilon && uniform(0, 1) < s.epsilon) word = 0;
    arcs.push_back({from, to, word});
  };
  for (int n = 1; n <= last; ++n) add(static_cast<int>(rng() % n), n, true);  // an in-arc each
  for (int n = 0; n < last; ++n) add(n, n + 1 + static_cast<int>(rng() % (last - n)), true);
  for (int i = 0; i < s.extraArcs && last > 0; ++i) {
    if (!arcs.empty() && uniform(0, 1) < s.duplicates) {
      arcs.push_back(arcs[rng() % arcs.size()]);
      continue;
    }
    const int from = static_cast<int>(rng() % last);
    add(from, from + 1 + static_cast<int>(rng() % (last - from)), true);
  }
  if (last >= 0) add(last, end, false);
  std::stable_sort(
      arcs.begin(), arcs.end(),
      [](const std::vector<int>& a, const std::vector<int>& b) { return a[0] < b[0]; });
  for (const std::vector<int>& a : arcs) {
    const float am = uniform(-20.0, 0.0), lm = uniform(-5.0, 0.0);
    lat->add_arc(a[0], a[1], a[2], am + lm, am, lm, 0, nullptr);
  }
  lat->add_arc(end, -end, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
  lat->nEndNode = end;
}

// Every word sequence from node 0 to the end node with the total of its path
// (word-less arcs add their scores but no word). At most `limit` paths.
struct WordPath {
  std::vector<int> words;
  float total;
};
template <class T>
std::vector<WordPath> word_paths(const LatticeVelm<T>& lat, size_t limit = 100000) {
  std::vector<WordPath> out;
  std::vector<int> words;
  struct Walk {
    const LatticeVelm<T>& lat;
    std::vector<WordPath>& out;
    std::vector<int>& words;
    size_t limit;
    void go(int n, float total) {
      if (out.size() >= limit) return;
      if (n == lat.nEndNode) {
        out.push_back({words, total});
        return;
      }
      for (const LatticeVelmArc<T>* a = lat.get_node(n).pFirstArc; a != nullptr; a = a->pNext) {
        if (a->nToNode < 0) continue;
        if (a->nWordId != 0) words.push_back(a->nWordId);
        go(a->nToNode, total + a->fScore);
        if (a->nWordId != 0) words.pop_back();
      }
    }
  } walk{lat, out, words, limit};
  walk.go(0, 0.0f);
  return out;
}

}  // namespace rescore_test
