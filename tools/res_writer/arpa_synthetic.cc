/*
 * Builds an ARPA text in two phases: first it draws the n-grams of every order as numeric ids,
 * each longer one extending a drawn shorter one, then it prints the sections with random
 * probabilities and back-offs. One generator, seeded once, serves both phases, so adding, dropping
 * or moving a draw changes the output for a given seed. Sets keyed by the raw bytes of the ids
 * find duplicates and contexts.
 */
#include "res_writer/arpa_synthetic.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <unordered_set>

namespace res_writer {

namespace {

class Rng {
 public:
  explicit Rng(uint64_t seed) : g_(seed) {}
  // Uniform in [lo, hi), rounded to 5 decimals.
  double value(double lo, double hi) {
    // The top 53 bits times 2^-53 give a u in [0, 1) that a double holds exactly, without a
    // library distribution whose results may differ between implementations.
    const double u = static_cast<double>(g_() >> 11) * (1.0 / 9007199254740992.0);
    // The cast truncates toward zero: -0.123456 becomes -0.12345.
    return static_cast<double>(static_cast<int64_t>((lo + (hi - lo) * u) * 1e5)) / 1e5;
  }
  uint64_t below(uint64_t n) { return n == 0 ? 0 : g_() % n; }

 private:
  std::mt19937_64 g_;
};

void append_number(std::string& out, double v) {
  char buf[32];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
  out.append(buf, r.ptr);
}

void append_word(std::string& out, uint32_t id) {
  char buf[16];
  // Zero padding makes text order equal id order up to id 9999999.
  std::snprintf(buf, sizeof buf, "w%07u", id);
  out += buf;
}

}  // namespace

std::string synthetic_arpa(uint64_t seed, const std::vector<uint64_t>& counts) {
  Rng rng(seed);
  const size_t order = counts.size();
  const uint32_t vocab = static_cast<uint32_t>(counts.empty() ? 0 : counts[0]);
  // grams[k]: the (k + 1)-grams, k + 1 ids each, oldest first.
  std::vector<std::vector<uint32_t>> grams(order);
  for (uint32_t w = 0; w < vocab; ++w) grams[0].push_back(w);
  for (size_t k = 1; k < order && vocab > 0; ++k) {
    const size_t n = k + 1;
    const size_t below = grams[k - 1].size() / k;
    std::unordered_set<std::string> seen;
    std::string key;
    // The cap on tries ends the loop when too few distinct n-grams exist: 2 words allow 4 bigrams,
    // so a count of 10 stops after 300 tries with at most 4. The "ngram" lines therefore print the
    // sizes reached, not counts.
    for (uint64_t tries = 0; grams[k].size() / n < counts[k] && tries < 20 * counts[k] + 100;
         ++tries) {
      const size_t p = rng.below(below);
      key.assign(reinterpret_cast<const char*>(&grams[k - 1][p * k]), 4 * k);
      const uint32_t w = static_cast<uint32_t>(rng.below(vocab));
      key.append(reinterpret_cast<const char*>(&w), 4);
      if (!seen.insert(key).second) continue;
      grams[k].insert(grams[k].end(), grams[k - 1].begin() + p * k,
                      grams[k - 1].begin() + p * k + k);
      grams[k].push_back(w);
    }
    // Sorted by word ids, oldest first.
    std::vector<size_t> idx(grams[k].size() / n);
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    const std::vector<uint32_t>& g = grams[k];
    // The n-grams are distinct, so the unstable sort still has one possible result.
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
      return std::lexicographical_compare(g.begin() + a * n, g.begin() + a * n + n,
                                          g.begin() + b * n, g.begin() + b * n + n);
    });
    std::vector<uint32_t> sorted;
    sorted.reserve(g.size());
    for (size_t i : idx) sorted.insert(sorted.end(), g.begin() + i * n, g.begin() + i * n + n);
    grams[k].swap(sorted);
  }
  std::string out = "\\data\\\n";
  for (size_t k = 0; k < order; ++k)
    out +=
        "ngram " + std::to_string(k + 1) + "=" + std::to_string(grams[k].size() / (k + 1)) + "\n";
  for (size_t k = 0; k < order; ++k) {
    const size_t n = k + 1;
    // Which n-grams are the prefix of a longer one.
    std::unordered_set<std::string> contexts;
    if (k + 1 < order) {
      const std::vector<uint32_t>& up = grams[k + 1];
      for (size_t i = 0; i + n + 1 <= up.size(); i += n + 1)
        contexts.emplace(reinterpret_cast<const char*>(&up[i]), 4 * n);
    }
    out += "\n\\" + std::to_string(n) + "-grams:\n";
    const std::vector<uint32_t>& g = grams[k];
    for (size_t i = 0; i + n <= g.size(); i += n) {
      append_number(out, k == 0 ? rng.value(-7.0, -0.5) : rng.value(-5.0, -0.05));
      for (size_t j = 0; j < n; ++j) {
        out += j == 0 ? '\t' : ' ';
        append_word(out, g[i + j]);
      }
      if (k + 1 < order) {
        const bool context =
            contexts.count(std::string(reinterpret_cast<const char*>(&g[i]), 4 * n)) != 0;
        // Drawn for contexts and others alike. A context always gets a back-off, "0" for pick 0;
        // another n-gram gets "0" for 1, a value for 2 and no column for 0 or 3.
        const uint64_t pick = rng.below(4);
        if (context) {
          out += '\t';
          if (pick == 0)
            out += '0';
          else
            append_number(out, rng.value(-1.5, 0.0));
        } else if (pick == 1) {
          out += "\t0";
        } else if (pick == 2) {
          out += '\t';
          append_number(out, rng.value(-1.5, 0.0));
        }
      }
      out += '\n';
    }
  }
  out += "\n\\end\\\n";
  return out;
}

}  // namespace res_writer
