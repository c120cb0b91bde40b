// The test oracle of n-gram scores against IRSTLM's scorer (compile-lm
// --score, natural logarithms), on the hand-made models and a seeded one.
// IRSTLM scores a stream of words, each word with the window of the model's
// order before it; every full window is compared.
#include "arpa_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lm_models.h"
#include "res_writer/arpa_synthetic.h"
#include "w_oxa/test_util.h"

using rescore_test::ArpaOracle;

namespace {

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

struct Window {
  std::vector<std::string> words;
  double lnProb;
};

// Runs IRSTLM over `stream` and returns its full windows.
std::vector<Window> irstlm_scores(const std::string& dir, const std::string& arpa,
                                  const std::string& stream) {
  EXPECT_TRUE(write_text(dir + "/model.arpa", arpa));
  EXPECT_TRUE(write_text(dir + "/stream.txt", stream));
  const std::string cmd =
      "cd '" + dir + "' && irstlm compile-lm --score=yes model.arpa < stream.txt 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<Window> out;
  if (p == nullptr) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (s.rfind("> ", 0) != 0) continue;
    const size_t tab = s.find('\t');
    const size_t at = s.find("p= ");
    if (tab == std::string::npos || at == std::string::npos || s.compare(at + 3, 4, "NULL") == 0)
      continue;
    Window w;
    std::istringstream words(s.substr(2, tab - 2));
    for (std::string t; words >> t;) w.words.push_back(t);
    w.lnProb = std::strtod(s.c_str() + at + 3, nullptr);  // hexadecimal double
    out.push_back(w);
  }
  pclose(p);
  return out;
}

TEST(ArpaOracle, AgreesWithIrstlm) {
  if (std::system("command -v irstlm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "irstlm is not installed (scripts/setup.sh installs it)";
  oxa_test::TempDir temp;
  const std::string& dir = temp.path();
  struct Case {
    const char* name;
    std::string arpa;
  };
  const Case cases[] = {
      {"order3", rescore_test::kArpa3},
      {"order4", rescore_test::kArpa4},
      {"seeded", res_writer::synthetic_arpa(4, {80, 500, 800})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpaOracle oracle(c.arpa);
    std::vector<std::string> words;
    for (const std::string& w : oracle.vocab())
      if (w != "<unk>") words.push_back(w);
    // The model's longest n-grams one after the other, then random words.
    std::string stream;
    for (const std::vector<std::string>& g : oracle.ngrams(oracle.order()))
      for (const std::string& w : g) stream += w + " ";
    std::mt19937 rng(7);
    for (int i = 0; i < 600; ++i) stream += words[rng() % words.size()] + " ";
    const std::vector<Window> got = irstlm_scores(dir, c.arpa, stream + "\n");
    ASSERT_GT(got.size(), 500u);
    int mismatches = 0;
    for (const Window& w : got) {
      const double want = static_cast<double>(oracle.log10p(w.words)) * 2.302585092994046;
      if (std::fabs(want - w.lnProb) > 1e-4 && ++mismatches <= 5)
        ADD_FAILURE() << w.words.back() << " after " << w.words.size() - 1 << " words: oracle "
                      << want << " irstlm " << w.lnProb;
    }
    EXPECT_EQ(0, mismatches);
  }
}

}  // namespace
