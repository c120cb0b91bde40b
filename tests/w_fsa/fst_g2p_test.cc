// Letter-to-phone conversion through writer-made models: letter groups,
// refusals, multi-phone outputs, epsilon-input arcs, the tie rule, and the
// path cost against a plain dynamic-programming reference.
#include "fsa/fst_g2p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fsa_writer/g2p_model_writer.h"

namespace {

// Checks letter-to-phone conversion on small models that load() writes from a spec to bytes and
// reads back into a G2pRes. Some tests use convert() and look at the phones and the return code.
// Others run the stages one by one: word_to_fsa() makes an acceptor for the word, compose() joins
// it with the model and fills the finals, and shortest_path() picks the phones and the cost. Each
// stage needs the output of the one before and the same loaded model.
void load(G2pRes& m, const G2pModelSpec& spec) {
  std::string bytes = write_g2p_model(spec);
  ASSERT_EQ(m.load_model(bytes.data(), bytes.size()), 0);
}

std::vector<std::string> convert(const G2pRes& m, const std::string& word, int* rc = nullptr) {
  Fst_g2p g2p;
  std::vector<std::string> phones;
  int r = g2p.get_oneword_phonelist(word, phones, &m);
  if (rc != nullptr) *rc = r;
  return phones;
}

// Fields are letters, output symbol and weight, and the lowest total wins. For hello, ll at 5
// gives 10 + 10 + 5 + 10 = 35 against 50 with l twice, so a single l comes out. In tooth, th at 8
// beats t and h at 20.
const std::vector<G2pRule> kRules = {
    {"h", "hh", 10}, {"e", "eh", 10}, {"l", "l", 10},  {"ll", "l", 5},   {"o", "ow", 10},
    {"a", "aa", 10}, {"t", "t", 10},  {"th", "th", 8}, {"x", "k|s", 10}, {"q", "<s>", 1},
};

TEST(FstG2p, ConvertsWordsAndRefusesBadOnes) {
  G2pRes m;
  load(m, g2p_model_from_rules(kRules));
  struct Case {
    const char* word;
    int rc;
    std::vector<std::string> phones;
  };
  // A refused word returns -1, while a word the model cannot cover returns 0 with no phones, so
  // the return code alone does not tell whether there is a pronunciation.
  const std::vector<Case> cases = {
      {"hello", 0, {"hh", "eh", "l", "ow"}},
      {"Hello", 0, {"hh", "eh", "l", "ow"}},
      {"HELLO", 0, {"hh", "eh", "l", "ow"}},
      {"tooth", 0, {"t", "ow", "ow", "th"}},
      {"ax", 0, {"aa", "k", "s"}},  // one output symbol, two phones
      {"qa", 0, {"aa"}},            // output labels 1 and 2 carry no phones
      {"hello1", -1, {}},
      {"o'neil", -1, {}},
      {"aaaaaaaaaaaaaaaaa", -1, {}},  // 17 letters
      {"aaaaaaaaaaaaaaaa", 0, std::vector<std::string>(16, "aa")},
      {"hz", 0, {}},  // z is not covered: no path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int rc = 99;
    EXPECT_EQ(convert(m, c.word, &rc), c.phones);
    EXPECT_EQ(rc, c.rc);
  }
}

TEST(FstG2p, AcceptorHasEveryKnownLetterGroup) {
  G2pModelSpec s;
  s.inputSymbols = {"<eps>", "t", "h", "t|h"};
  s.outputSymbols = {"<eps>"};
  s.states = {{}};
  s.finals = {{0, 0}};
  G2pRes m;
  load(m, s);
  Fst_g2p g2p;
  std::vector<NetNode> acc;
  ASSERT_EQ(g2p.word_to_fsa("Th", acc, m), 0);
  // One state for each position between letters: two letters give states 0, 1 and 2, and the arc
  // of a group skips as many states as it has letters.
  ASSERT_EQ(acc.size(), 3u);
  ASSERT_EQ(acc[0].arcs.size(), 2u);
  EXPECT_EQ(acc[0].arcs[0]->ilabel(), 1u);  // t: 0 -> 1
  EXPECT_EQ(acc[0].arcs[0]->next(), 1u);
  EXPECT_EQ(acc[0].arcs[1]->ilabel(), 3u);  // t|h: 0 -> 2
  EXPECT_EQ(acc[0].arcs[1]->olabel(), 3u);
  EXPECT_EQ(acc[0].arcs[1]->next(), 2u);
  ASSERT_EQ(acc[1].arcs.size(), 1u);
  EXPECT_EQ(acc[1].arcs[0]->ilabel(), 2u);  // h: 1 -> 2
  EXPECT_TRUE(acc[2].arcs.empty());
  EXPECT_EQ(Fst_g2p::convert_str("abc", 3), "a|b|c");
  EXPECT_EQ(Fst_g2p::convert_str("a", 1), "a");
}

TEST(FstG2p, EmptyWordAndEpsilonInputArcs) {
  // State 0 -a:A-> 1 -eps:B-> 2 (final); state 0 is final too.
  G2pModelSpec s;
  s.inputSymbols = {"<eps>", "a"};
  s.outputSymbols = {"<eps>", "<s>", "</s>", "A", "B"};
  s.states = {{{1, 1, 1, 3}}, {{1, 2, 0, 4}}, {}};
  s.finals = {{0, 0}, {2, 0}};
  G2pRes m;
  load(m, s);
  int rc = 99;
  EXPECT_TRUE(convert(m, "", &rc).empty());
  EXPECT_EQ(rc, 0);
  // State 1 is not final, so once the letter is used up the search still has to follow the arc
  // without input to reach state 2, which adds B.
  EXPECT_EQ(convert(m, "a"), (std::vector<std::string>{"A", "B"}));
}

TEST(FstG2p, EqualCostTieGoesToLowestComposedState) {
  // Two arcs of the same letter to two final states at equal cost: the arc
  // met first makes the lower composed state and wins.
  for (bool xFirst : {true, false}) {
    G2pModelSpec s;
    s.inputSymbols = {"<eps>", "a"};
    s.outputSymbols = {"<eps>", "<s>", "</s>", "x", "y"};
    G2pArcSpec toX{5, 1, 1, 3}, toY{5, 2, 1, 4};
    s.states = {
        xFirst ? std::vector<G2pArcSpec>{toX, toY} : std::vector<G2pArcSpec>{toY, toX}, {}, {}};
    // Both finals weigh the same and are listed alike in both rounds, so only the order of the
    // arcs can change the winner.
    s.finals = {{2, 0}, {1, 0}};
    G2pRes m;
    load(m, s);
    EXPECT_EQ(convert(m, "a"), std::vector<std::string>{xFirst ? "x" : "y"});
    // A cheaper final weight beats the tie rule.
    s.finals = {{2, 0}, {1, 1}};
    G2pRes m2;
    load(m2, s);
    EXPECT_EQ(convert(m2, "a"), std::vector<std::string>{"y"});
  }
}

TEST(FstG2p, WeightsSaturateInsteadOfWrapping) {
  G2pModelSpec s;
  s.inputSymbols = {"<eps>", "a"};
  s.outputSymbols = {"<eps>", "<s>", "</s>", "cheap", "dear"};
  // Two paths: one arc of the highest weight, or one of weight 10. A
  // composed sum kept to 24 bits by wrapping would make a huge cost small.
  s.states = {{{0xFFFFFF, 1, 1, 4}, {10, 1, 1, 3}}, {{0xFFFFFF, 2, 0, 0}}, {}};
  s.finals = {{2, 0}};
  G2pRes m;
  load(m, s);
  Fst_g2p g2p;
  std::vector<NetNode> acc, composed;
  std::map<int32_t, int32_t> finals;
  ASSERT_EQ(g2p.word_to_fsa("a", acc, m), 0);
  ASSERT_EQ(g2p.compose(acc, composed, finals, m), 0);
  for (const NetNode& n : composed)
    for (const WfstArcG2p* a : n.arcs) EXPECT_LE(a->weight(), 0xFFFFFFu);
  int32_t cost = 0;
  std::vector<std::string> phones;
  ASSERT_EQ(g2p.shortest_path(cost, phones, composed, finals, m), 0);
  EXPECT_EQ(phones, std::vector<std::string>{"cheap"});
  // Each arc weight fits in 24 bits but the path total does not: 10 + 16777215 = 16777225, so the
  // sum has to be kept in a wider integer.
  EXPECT_EQ(cost, 10 + 0xFFFFFF);
}

// Reference: cheapest segmentation of the word into rule letter groups.
int64_t reference_cost(const std::string& word, const std::vector<G2pRule>& rules) {
  const int64_t inf = INT64_MAX / 4;
  std::vector<int64_t> best(word.size() + 1, inf);
  best[0] = 0;
  // best[j] is the lowest cost of covering the first j letters. With a at 3, b at 4 and ab at 5,
  // the word ab gives best[1] = 3 and best[2] = min(3 + 4, 5) = 5.
  for (size_t j = 1; j <= word.size(); ++j)
    for (const G2pRule& r : rules) {
      size_t n = r.letters.size();
      // n <= j has to be tested first, because j - n is unsigned and would wrap.
      if (n <= j && best[j - n] < inf && word.compare(j - n, n, r.letters) == 0)
        best[j] = std::min(best[j], best[j - n] + r.weight);
    }
  return best[word.size()];
}

TEST(FstG2p, PathCostMatchesReferenceOnRandomModels) {
  uint32_t seed = 7;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<G2pRule> rules;
    int count = 3 + static_cast<int>(next(10));
    for (int i = 0; i < count; ++i) {
      std::string letters;
      int len = 1 + static_cast<int>(next(3));
      for (int k = 0; k < len; ++k) letters.push_back(static_cast<char>('a' + next(4)));
      rules.push_back({letters, "p" + std::to_string(i), 1 + next(50)});
    }
    G2pRes m;
    load(m, g2p_model_from_rules(rules));
    for (int w = 0; w < 10; ++w) {
      std::string word;
      int len = 1 + static_cast<int>(next(10));
      for (int k = 0; k < len; ++k) word.push_back(static_cast<char>('a' + next(4)));
      SCOPED_TRACE(word);
      Fst_g2p g2p;
      std::vector<NetNode> acc, composed;
      std::map<int32_t, int32_t> finals;
      ASSERT_EQ(g2p.word_to_fsa(word, acc, m), 0);
      ASSERT_EQ(g2p.compose(acc, composed, finals, m), 0);
      int32_t cost = 0;
      std::vector<std::string> phones;
      // The return value is left unchecked because a random word may have no path; the reference
      // decides below which outcome is right.
      g2p.shortest_path(cost, phones, composed, finals, m);
      int64_t ref = reference_cost(word, rules);
      if (ref >= INT64_MAX / 4) {
        EXPECT_TRUE(phones.empty());
      } else {
        // Only the cost is compared: two segmentations can tie, and then the phones may differ
        // without either being wrong.
        EXPECT_EQ(cost, ref);
        EXPECT_FALSE(phones.empty());
      }
    }
  }
}

}  // namespace
