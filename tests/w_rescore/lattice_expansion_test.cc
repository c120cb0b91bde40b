// The n-gram expansion: the expanded lattice of hand-made lattices (states,
// start arcs, shifted histories, the end state), the n-grams it collects, an
// unregistered history, the limits, and the spelling out of hot-word arcs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arpa_oracle.h"
#include "lattice_text.h"
#include "lm_models.h"
#include "pass_fixture.h"

namespace {

using rescore_test::lattice_from_text;
using rescore_test::lattice_to_text;
using VELM_OXA::NgramArcMap;
using VELM_OXA::NgramHistoryMap;
using VELM_OXA::NgramStruct;
using VELM_OXA::OtherInfo;
typedef LatticeVelm<OtherInfo> RLattice;

// "words@node" of a key, words oldest first.
std::string key_text(const NgramStruct& k) {
  std::string s;
  for (int i = 0; i < k.length; ++i) s += (i ? " " : "") + std::to_string(k.words[i]);
  return s + "@" + std::to_string(k.node);
}

std::string histories_text(const NgramHistoryMap& h) {
  std::string s;
  for (const auto& e : h) s += key_text(e.first) + "=" + std::to_string(e.second) + "\n";
  return s;
}

// Each n-gram with its arcs (source>target(total)), list order.
std::string ngrams_text(const NgramArcMap& m, const RLattice& x) {
  std::string s;
  for (const auto& e : m) {
    s += key_text(e.first) + ":";
    for (const VELM_OXA::NgramPointToArc* p = e.second; p != nullptr; p = p->next) {
      for (size_t n = 0; n < x.vNodes.size(); ++n)
        for (const auto* a = x.vNodes[n].pFirstArc; a != nullptr; a = a->pNext)
          if (a == p->arc) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %zu>%d(%g)", n, a->nToNode,
                          static_cast<double>(a->fScore));
            s += buf;
          }
    }
    s += "\n";
  }
  return s;
}

class Expansion : public ::testing::Test {
 protected:
  void SetUp() override { CFG_RESCORE::get_inst() = CFG_RESCORE(); }
  void TearDown() override { CFG_RESCORE::get_inst() = CFG_RESCORE(); }
};

TEST_F(Expansion, StatesArcsAndNgrams) {
  rescore_test::ArpaOracle o3(rescore_test::kArpa3), o4(rescore_test::kArpa4);
  const std::vector<std::string> t3 = rescore_test::decoder_words(o3.vocab());
  const std::vector<std::string> t4 = rescore_test::decoder_words(o4.vocab());
  rescore_test::ConvertedLm lm3("exp3", rescore_test::kArpa3, &t3);
  rescore_test::ConvertedLm lm4("exp4", rescore_test::kArpa4, &t4);
  ASSERT_TRUE(lm3.ok && lm4.ok);

  struct Case {
    const char* what;
    int order;
    const char* lattice;    // "from to word am lm total"
    const char* histories;  // the history map in its order
    const char* expanded;   // the expanded lattice before spelling out
    const char* ngrams;     // the n-gram map: arcs "from>to" in list order
  };
  const Case cases[] = {
      {"start states; a repeated start arc joins its state; every end history is state 1", 3,
       "0 1 5 -1 -1 -2\n0 2 6 -2 -1 -3\n0 1 5 -4 -1 -5\n1 3 7 -1 0 -1\n2 3 7 -1 0 -1\n"
       "3 -3 0 0 0 0\n",
       "5@1=2\n6@2=3\n5 7@3=1\n6 7@3=1\n",
       "0 2 5 -1 -1 -2\n0 3 6 -2 -1 -3\n0 2 5 -4 -1 -5\n2 1 7 -1 0 -1\n3 1 7 -1 0 -1\n",
       "5 7@3: 2>1(-1)\n6 7@3: 3>1(-1)\n"},
      {"a history of three words shifts to its last two", 3,
       "0 1 1 -1 0 -1\n1 2 2 -1 0 -1\n2 3 3 -1 0 -1\n3 4 4 -1 0 -1\n4 -4 0 0 0 0\n",
       "1@1=2\n1 2@2=3\n2 3@3=4\n3 4@4=1\n",
       "0 2 1 -1 0 -1\n2 3 2 -1 0 -1\n3 4 3 -1 0 -1\n4 1 4 -1 0 -1\n",
       "1 2@2: 2>3(-1)\n1 2 3@3: 3>4(-1)\n2 3 4@4: 4>1(-1)\n"},
      {"two words into the end meet in state 1 whatever their words; a one-word path ends in "
       "a start state",
       3,
       "0 1 1 -1 0 -1\n0 2 2 -1 0 -1\n0 4 6 -9 0 -9\n1 3 3 -1 0 -1\n2 3 4 -1 0 -1\n"
       "3 4 5 -1 0 -1\n4 -4 0 0 0 0\n",
       "1@1=2\n2@2=3\n6@4=4\n1 3@3=5\n2 4@3=6\n3 5@4=1\n4 5@4=1\n",
       "0 2 1 -1 0 -1\n0 3 2 -1 0 -1\n0 4 6 -9 0 -9\n2 5 3 -1 0 -1\n3 6 4 -1 0 -1\n"
       "5 1 5 -1 0 -1\n6 1 5 -1 0 -1\n",
       "1 3@3: 2>5(-1)\n2 4@3: 3>6(-1)\n1 3 5@4: 5>1(-1)\n2 4 5@4: 6>1(-1)\n"},
      {"parallel arcs of one n-gram share its list, the later after the first", 3,
       "0 1 1 -1 0 -1\n1 2 2 -1 0 -1\n1 2 2 -2 0 -2\n1 2 2 -3 0 -3\n2 -2 0 0 0 0\n",
       "1@1=2\n1 2@2=1\n", "0 2 1 -1 0 -1\n2 1 2 -1 0 -1\n2 1 2 -2 0 -2\n2 1 2 -3 0 -3\n",
       "1 2@2: 2>1(-1) 2>1(-3) 2>1(-2)\n"},
      {"order 4: start states of one and two words, their unscored twins; the extra arc of a "
       "lattice of four nodes",
       4, "0 1 1 -1 0 -1\n1 2 2 -1 0 -1\n2 3 3 -1 0 -1\n3 -3 0 0 0 0\n",
       "1@1=2\n1 2@2=3\n1 2 3@3=1\n",
       "0 2 1 -1 0 -1\n2 3 2 -1 0 -1\n2 3 2 -1 0 -1\n3 1 3 -1 0 -1\n4 1 0 0 0 0\n",
       "1 2@2: 2>3(-1)\n1 2 3@3: 3>1(-1)\n"},
      {"order 4: a longer chain shifts, no extra arc", 4,
       "0 1 1 -1 0 -1\n1 2 2 -1 0 -1\n2 3 3 -1 0 -1\n3 4 4 -1 0 -1\n4 5 2 -1 0 -1\n"
       "5 -5 0 0 0 0\n",
       "1@1=2\n1 2@2=3\n1 2 3@3=4\n2 3 4@4=5\n3 4 2@5=1\n",
       "0 2 1 -1 0 -1\n2 3 2 -1 0 -1\n2 3 2 -1 0 -1\n3 4 3 -1 0 -1\n4 5 4 -1 0 -1\n"
       "5 1 2 -1 0 -1\n",
       "1 2@2: 2>3(-1)\n1 2 3@3: 3>4(-1)\n1 2 3 4@4: 4>5(-1)\n2 3 4 2@5: 5>1(-1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool four = c.order == 4;
    rescore_test::PassInstance p(four ? lm4.lm() : lm3.lm(), four ? t4 : t3, four);
    RLattice lat, x;
    lattice_from_text(c.lattice, &lat);
    NgramHistoryMap histories;
    NgramArcMap ngrams;
    ASSERT_EQ(0, p.inst.find_histories(&lat, &histories, &x));
    EXPECT_EQ(c.histories, histories_text(histories));
    ASSERT_EQ(0, p.inst.recursion_find_ngram(&lat, histories, &ngrams, &x));
    EXPECT_EQ(c.expanded, lattice_to_text(x));
    EXPECT_EQ(c.ngrams, ngrams_text(ngrams, x));
    EXPECT_EQ(1, x.nEndNode);
  }
}

// Step by step on one lattice: a history that was never registered, the
// scores the batch writes, the rescored lattice and its end.
TEST_F(Expansion, UnregisteredHistoryAndScoredResult) {
  rescore_test::ArpaOracle oracle(rescore_test::kArpa3);
  const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
  rescore_test::ConvertedLm lm("exps", rescore_test::kArpa3, &table);
  ASSERT_TRUE(lm.ok);
  rescore_test::PassInstance p(lm.lm(), table);
  // Decoder ids: 7 a, 6 b, 5 c.
  RLattice lat;
  lattice_from_text("0 1 7 -1 -2 -3\n1 2 6 -1 -2 -3\n2 3 5 -1 -2 -3\n3 -3 0 0 0 0\n", &lat);
  NgramHistoryMap histories;
  histories.insert(VELM_OXA::extend_key(NgramStruct(3), 7, 1), 2);
  NgramArcMap ngrams;
  RLattice x;
  EXPECT_EQ(16009, p.inst.recursion_find_ngram(&lat, histories, &ngrams, &x));

  p.inst.config().lmscale = 2.0f;
  p.inst.config().wordpenalty = -0.5f;
  ASSERT_EQ(0, p.inst.expand(&lat));
  auto lmv = [&](const std::vector<std::string>& w) {
    float s = static_cast<float>(oracle.score(w)) * 2.302585f * 0.00390625f;
    s *= 2.0f;
    return s + -0.5f;
  };
  const float ab = lmv({"a", "b"}), abc = lmv({"a", "b", "c"});
  char want[256];
  std::snprintf(want, sizeof want, "0 2 7 -1 -2 -3\n2 3 6 -1 %g %g\n3 1 5 -1 %g %g\n",
                static_cast<double>(ab), static_cast<double>(-1.0f + ab), static_cast<double>(abc),
                static_cast<double>(-1.0f + abc));
  EXPECT_EQ(want, lattice_to_text(p.inst.lattice_2pass()));
  EXPECT_EQ(1, p.inst.lattice_2pass().nEndNode);
  EXPECT_EQ("UNDEFINED\nLpsco=0\n", p.inst.get_err_str());
  EXPECT_EQ(2u, p.inst.counters().ngrams);
}

// Each limit one over: 16015 and a reset instance (rescored lattice and
// result list emptied); at the limit the expansion goes through.
TEST_F(Expansion, Limits) {
  rescore_test::PassInstance p(nullptr, {"<eps>", "a", "b", "c", "#M"});
  auto prime = [&] {  // something a reset takes away
    p.inst.lattice_2pass().add_arc(0, 1, 1, 0, 0, 0, 0, nullptr);
    p.inst.result_list().push_back(wRecResult());
  };
  auto was_reset = [&] {
    return p.inst.lattice_2pass().vNodes.empty() && p.inst.result_list().empty();
  };
  // A chain of 3 distinct n-grams (a b, a b c, b c a).
  RLattice chain;
  lattice_from_text("0 1 1 0 0 0\n1 2 2 0 0 0\n2 3 3 0 0 0\n3 4 1 0 0 0\n4 -4 0 0 0 0\n", &chain);
  {
    p.inst.config().max_ngram_count = 2;
    prime();
    RLattice x;
    NgramHistoryMap h;
    NgramArcMap m;
    ASSERT_EQ(0, p.inst.find_histories(&chain, &h, &x));
    EXPECT_EQ(16015, p.inst.recursion_find_ngram(&chain, h, &m, &x));
    EXPECT_TRUE(was_reset());
    p.inst.config().max_ngram_count = 3;
    RLattice x2;
    NgramArcMap m2;
    EXPECT_EQ(0, p.inst.recursion_find_ngram(&chain, h, &m2, &x2));
    p.inst.config().max_ngram_count = 1000000;
  }
  // States: a chain of 100000 words makes 100000 histories; one more word,
  // one more history.
  for (int words : {100000, 100001}) {
    RLattice lat, x;
    for (int n = 0; n < words; ++n) lat.add_arc(n, n + 1, 1 + n % 3, 0, 0, 0, OtherInfo(), nullptr);
    lat.add_arc(words, -words, 0, 0, 0, 0, OtherInfo(), nullptr);
    lat.nEndNode = words;
    NgramHistoryMap h;
    prime();
    EXPECT_EQ(words > 100000 ? 16015 : 0, p.inst.find_histories(&lat, &h, &x)) << words;
    EXPECT_EQ(words > 100000, was_reset()) << words;
  }
  // Arcs: 1000 states of two words, each with 999 parallel arcs to the
  // end: 1 + 1000 + 999000 arcs, one over.
  for (int k : {999}) {
    RLattice lat, x;
    lat.add_arc(0, 1, 1, 0, 0, 0, OtherInfo(), nullptr);
    for (int w = 0; w < 1000; ++w) lat.add_arc(1, 2, 5 + w, 0, 0, 0, OtherInfo(), nullptr);
    for (int j = 0; j < k; ++j) lat.add_arc(2, 3, 2, 0, 0, 0, OtherInfo(), nullptr);
    lat.add_arc(3, -3, 0, 0, 0, 0, OtherInfo(), nullptr);
    lat.nEndNode = 3;
    NgramHistoryMap h;
    NgramArcMap m;
    prime();
    ASSERT_EQ(0, p.inst.find_histories(&lat, &h, &x));
    EXPECT_EQ(k == 999 ? 16015 : 0, p.inst.recursion_find_ngram(&lat, h, &m, &x)) << k;
    EXPECT_EQ(k == 999, was_reset()) << k;
  }
}

// A shortcut arc v -> t with the word ids [c, b, a0] becomes the chain
// v -> f (marker) -> f+1 (a0) -> f+2 (b) -> f+3 (c) -> f+4 (marker) -> t
// (no word, the shortcut's scores) and leaves v's list; the next shortcut
// starts at f + 5. The copy holds what is reachable from the start.
TEST_F(Expansion, HotWordArcsAreSpelledOut) {
  rescore_test::PassInstance p(nullptr, {"<eps>", "a0", "b", "c", "d", "e", "f", "#M"});
  RLattice x;
  OtherInfo hot;
  hot.nHotWord = 1;
  hot.vecHotWordIds = {3, 2, 1};
  OtherInfo hot2;
  hot2.vecHotWordIds = {4};
  x.add_arc(0, 2, 5, -1, -1, 0, OtherInfo(), nullptr);
  x.add_arc(2, 3, 7, -6, -4, -2, hot, nullptr);
  x.add_arc(2, 3, 6, -3, -2, -1, OtherInfo(), nullptr);
  x.add_arc(3, 1, 5, -1, -1, 0, OtherInfo(), nullptr);
  x.add_arc(3, 1, 7, -8, -5, -3, hot2, nullptr);
  x.add_arc(9, 1, 6, 0, 0, 0, OtherInfo(), nullptr);  // not reachable: not copied
  x.nEndNode = 1;
  ASSERT_EQ(0, p.inst.expand_lattice_pernameid(&x));
  // The highest node named is 9: f = 10.
  EXPECT_EQ(
      "0 2 5 -1 0 -1\n"
      "2 3 6 -2 -1 -3\n2 10 7 0 0 0\n"
      "3 1 5 -1 0 -1\n3 15 7 0 0 0\n"
      "10 11 1 0 0 0\n11 12 2 0 0 0\n12 13 3 0 0 0\n13 14 7 0 0 0\n14 3 0 -4 -2 -6\n"
      "15 16 4 0 0 0\n16 17 7 0 0 0\n17 1 0 -5 -3 -8\n",
      lattice_to_text(p.inst.lattice_2pass()));
}

}  // namespace
