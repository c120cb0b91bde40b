// Test oracle of n-gram scores: a plain back-off scorer over an ARPA text as
// written (no trie, no quantisation, no inserted n-grams), in float32 with the
// additions in the order the on-disk reader makes them:
//   P(w | h) = p(h w)                 when the model holds (h w),
//            = bo(h) + P(w | h minus its oldest word)   otherwise,
// with bo(h) = 0 when the model holds no back-off for h. Its own parser is
// deliberately independent of tools/res_writer/arpa_reader.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rescore_test {

class ArpaOracle {
 public:
  explicit ArpaOracle(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      if (line.rfind("\\end\\", 0) == 0) break;
      if (line.size() > 1 && line[0] == '\\' && line.find("-grams:") != std::string::npos) {
        n = std::stoi(line.substr(1));
        order_ = n;
        continue;
      }
      if (n == 0) continue;
      std::istringstream f(line);
      std::vector<std::string> t;
      std::string s;
      while (f >> s) t.push_back(s);
      if (t.size() < static_cast<size_t>(n) + 1) continue;
      Entry e;
      e.prob = to_float(t[0]);
      e.backoff = t.size() > static_cast<size_t>(n) + 1 ? to_float(t[n + 1]) : 0.0f;
      std::vector<std::string> words(t.begin() + 1, t.begin() + 1 + n);
      if (n == 1) vocab_.push_back(words[0]);
      model_[join(words)] = e;
    }
  }

  int order() const { return order_; }
  const std::vector<std::string>& vocab() const { return vocab_; }
  // The n-grams of the model of length n, words oldest first.
  std::vector<std::vector<std::string>> ngrams(int n) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& kv : model_) {
      std::vector<std::string> w = split(kv.first);
      if (static_cast<int>(w.size()) == n) out.push_back(w);
    }
    return out;
  }
  bool holds(const std::vector<std::string>& words) const { return model_.count(join(words)) != 0; }

  // log10 P(last word | the others); the words must be unigrams of the model
  // and at most order() of them are used (the newest).
  float log10p(std::vector<std::string> words) const {
    while (static_cast<int>(words.size()) > order_) words.erase(words.begin());
    auto it = model_.find(join(words));
    if (it != model_.end()) return it->second.prob;
    if (words.size() <= 1) return -99.0f;  // not a word of the model
    std::vector<std::string> h(words.begin(), words.end() - 1);
    auto ctx = model_.find(join(h));
    const float bo = ctx == model_.end() ? 0.0f : ctx->second.backoff;
    std::vector<std::string> shorter(words.begin() + 1, words.end());
    return bo + log10p(shorter);
  }

  // The reader's score: trunc(256 x log10 P) saturated to int16.
  // NaN (infinite probabilities of opposite signs) scores 0.
  short score(const std::vector<std::string>& words) const {
    const double v = std::trunc(static_cast<double>(log10p(words)) * 256.0);
    if (std::isnan(v)) return 0;
    if (v <= -32768.0) return -32768;
    if (v >= 32767.0) return 32767;
    return static_cast<short>(v);
  }

 private:
  struct Entry {
    float prob = 0.0f;
    float backoff = 0.0f;
  };
  static float to_float(const std::string& s) {
    float v = 0.0f;
    const char* b = s.c_str();
    if (*b == '+') ++b;
    std::from_chars(b, s.c_str() + s.size(), v);
    return v;
  }
  static std::string join(const std::vector<std::string>& w) {
    std::string s;
    for (size_t i = 0; i < w.size(); ++i) s += (i ? " " : "") + w[i];
    return s;
  }
  static std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string t;
    while (in >> t) w.push_back(t);
    return w;
  }

  int order_ = 0;
  std::vector<std::string> vocab_;
  std::map<std::string, Entry> model_;
};

}  // namespace rescore_test
