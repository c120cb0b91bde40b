// One-best and N-best extraction from hand-made rescored lattices: ties,
// word-less paths, the final node, the N-best search's distinct word
// sequences, its cut, its pool sizes and their exhaustion, word texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lattice_text.h"
#include "pass_fixture.h"
#include "util/text_encoding.h"

namespace {

using rescore_test::lattice_from_text;

// Ids: 1 a, 2 b, 3 c, 4 d, 5 the marker.
const std::vector<std::string> kWords = {"<eps>", "a", "b", "c", "d", "#M"};

std::string words_of(const wRecResult& r) {
  std::string s;
  for (int i = 0; i < r.nWordNum; ++i) s += (i ? " " : "") + std::string(r.pWords[i].szWord);
  return s;
}

class Extraction : public ::testing::Test {
 protected:
  void SetUp() override { CFG_RESCORE::get_inst() = CFG_RESCORE(); }
  void TearDown() override { CFG_RESCORE::get_inst() = CFG_RESCORE(); }
  // Puts `text` into the rescored lattice, end node 1.
  void load(rescore_test::PassInstance& p, const char* text, int end = 1) {
    p.inst.lattice_2pass().reset();
    lattice_from_text(text, &p.inst.lattice_2pass());
    p.inst.lattice_2pass().nEndNode = end;
  }
};

TEST_F(Extraction, OneBest) {
  struct Case {
    const char* what;
    const char* lattice;  // "from to word am lm total"; end node 1 unless given
    int end;
    int code;
    const char* words;
    float score, am, lm;
  };
  const Case cases[] = {
      {"of equal totals into a node the later arc wins",
       "0 2 1 -1 -1 -2\n0 3 2 -1 -2 -3\n2 4 3 -1 -1 -2\n3 4 4 -0.5 -0.5 -1\n4 1 1 -1 0 -1\n", 1, 0,
       "b d a", -5, -2.5, -2.5},
      {"of parallel arcs from the start the higher total wins, earlier or later",
       "0 2 1 -1 -1 -2\n0 2 2 -1 0 -1\n0 2 3 -3 0 -3\n2 1 4 0 -1 -1\n", 1, 0, "b d", -2, -1, -1},
      {"a path of word-less and marker arcs: no word, the sums",
       "0 2 0 -1 -1 -2\n2 3 5 -0.5 -0.25 -0.75\n3 1 0 -1 0 -1\n", 1, 0, "", -3.75, -2.5, -1.25},
      {"a dead end numbered above 1 is not final", "0 2 1 -5 0 -5\n2 1 2 -1 0 -1\n0 3 3 0 0 0\n", 1,
       0, "a b", -6, -6, 0},
      {"ids outside 1 .. count - 2 give no word", "0 2 9 -1 0 -1\n2 1 -4 -1 0 -1\n", 1, 0, "", -2,
       -2, 0},
      {"the end node not reached", "0 2 1 -1 0 -1\n3 1 2 -1 0 -1\n", 1, 16014, nullptr, 0, 0, 0},
      {"no end node", "0 2 1 -1 0 -1\n2 1 2 -1 0 -1\n", 0, 16014, nullptr, 0, 0, 0},
      {"no nodes", "", 1, 16015, nullptr, 0, 0, 0},
  };
  rescore_test::PassInstance p(nullptr, kWords);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(p, c.lattice, c.end);
    p.inst.result_list().push_back(wRecResult());  // emptied first
    ASSERT_EQ(c.code, p.inst.get_onebest_from_lattice());
    if (c.words == nullptr) {
      EXPECT_TRUE(p.inst.result_list().empty());
      continue;
    }
    ASSERT_EQ(1u, p.inst.result_list().size());
    const wRecResult& r = p.inst.result_list()[0];
    EXPECT_EQ(c.words, words_of(r));
    EXPECT_EQ(r.nWordNum == 0, r.pWords == nullptr);
    EXPECT_FLOAT_EQ(c.score, r.fScore);
    EXPECT_FLOAT_EQ(c.am, r.fAmScore);
    EXPECT_FLOAT_EQ(c.lm, r.fLmScore);
    EXPECT_EQ(0, r.bFsa);
    EXPECT_EQ(0, r.nConfidence);
  }
  // Each word carries its arc's scores; the trace gets ids, texts and sums.
  p.inst.reset();
  load(p, "0 2 1 -1.5 -0.5 -2\n2 1 2 -3 -0.25 -3.25\n");
  const size_t before = p.inst.get_err_str().size();
  ASSERT_EQ(0, p.inst.get_onebest_from_lattice());
  const wRecResult& r = p.inst.result_list()[0];
  ASSERT_EQ(2, r.nWordNum);
  EXPECT_EQ(2, r.pWords[1].nWordId);
  EXPECT_EQ(-0.25f, r.pWords[1].fLmScore);
  EXPECT_EQ(-3.0f, r.pWords[1].fAmScore);
  EXPECT_EQ("1best:1,a 2,b -4.50,-5.25\n", p.inst.get_err_str().substr(before));
  // A second request of the same utterance points at its own words.
  load(p, "0 2 3 -1 0 -1\n2 1 4 -1 0 -1\n");
  ASSERT_EQ(0, p.inst.get_onebest_from_lattice());
  EXPECT_EQ("c d", words_of(p.inst.result_list()[0]));
}

TEST_F(Extraction, WordTextsAreCutAtACharacterBoundary) {
  std::string utf8, gbk = "x";
  for (int i = 0; i < 100; ++i) utf8 += "\xE4\xB8\xAD";  // 300 bytes
  for (int i = 0; i < 150; ++i) gbk += "\xD6\xD0";       // 301 bytes, not UTF-8
  const std::string ascii(400, 'q');
  rescore_test::PassInstance p(nullptr, {"<eps>", utf8, gbk, ascii, "#M"});
  load(p, "0 2 1 0 0 0\n2 3 2 0 0 0\n3 1 3 0 0 0\n");
  ASSERT_EQ(0, p.inst.get_onebest_from_lattice());
  const wRecWord* w = p.inst.result_list()[0].pWords;
  EXPECT_EQ(utf8.substr(0, 255), w[0].szWord);  // 85 characters
  EXPECT_EQ(gbk.substr(0, 255), w[1].szWord);   // x and 127 pairs
  EXPECT_EQ(ascii.substr(0, 255), w[2].szWord);
  // The cut GBK text decodes whole.
  EXPECT_EQ(gbk2utf8(gbk.substr(0, 255).c_str()), gbk2utf8(w[1].szWord));
}

TEST_F(Extraction, NBest) {
  rescore_test::PassInstance p(nullptr, kWords);
  struct Case {
    const char* what;
    const char* lattice;
    int cut;
    std::vector<std::string> entries;  // word sequences, in the order found
  };
  const Case cases[] = {
      {"paths that differ only in word-less arcs give one entry",
       "0 2 1 -1 0 -1\n2 3 0 -1 0 -1\n2 3 0 -2 0 -2\n3 1 2 -1 0 -1\n",
       16,
       {"a b"}},
      {"paths that differ in a marker arc give two entries with the same words",
       "0 2 1 -1 0 -1\n2 3 5 -1 0 -1\n2 3 0 -2 0 -2\n3 1 2 -1 0 -1\n",
       16,
       {"a b", "a b"}},
      {"the search stops at cut_nbest_count entries",
       "0 2 1 -1 0 -1\n0 2 2 -2 0 -2\n0 2 3 -3 0 -3\n2 1 1 -1 0 -1\n2 1 2 -2 0 -2\n"
       "2 1 3 -3 0 -3\n",
       3,
       {"a a", "b a", "c a"}},
      {"a cut of 0 never stops it",
       "0 2 1 -1 0 -1\n0 2 2 -2 0 -2\n2 1 1 -1 0 -1\n2 1 2 -2 0 -2\n",
       0,
       {"a a", "b a", "a b", "b b"}},
      {"a dead end numbered above 1 is not final",
       "0 2 1 -5 0 -5\n2 1 2 -1 0 -1\n0 3 3 0 0 0\n",
       16,
       {"a b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.inst.reset();
    p.inst.config().cut_nbest_count = c.cut;
    load(p, c.lattice);
    ASSERT_EQ(0, p.inst.get_nbest_from_lattice());
    std::vector<std::string> got;
    for (const wRecResult& r : p.inst.result_list()) got.push_back(words_of(r));
    EXPECT_EQ(c.entries, got);
  }
  // A chain of 60 steps of two arcs (2^60 paths): the forward scores lead
  // the search to the three best paths at once, best first. (Scores of
  // quarters: an open key of 0 and of -2 at one node are the same.)
  {
    std::string text;
    for (int s = 0; s < 60; ++s) {
      const std::string from = std::to_string(s == 0 ? 0 : s + 1);
      const std::string to = std::to_string(s == 59 ? 1 : s + 2);
      const std::string score = std::to_string(-0.25 - (s + 1));
      text +=
          from + " " + to + " 1 0 0 0\n" + from + " " + to + " 2 " + score + " 0 " + score + "\n";
    }
    p.inst.reset();
    p.inst.config().cut_nbest_count = 3;
    load(p, text.c_str());
    ASSERT_EQ(0, p.inst.get_nbest_from_lattice());
    ASSERT_EQ(3u, p.inst.result_list().size());
    const float want[] = {0.0f, -1.25f, -2.25f};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(want[i], p.inst.result_list()[i].fScore) << i;
    EXPECT_EQ("b", words_of(p.inst.result_list()[1]).substr(0, 1));
    EXPECT_LT(p.inst.counters().searchItems, 1000);
  }
  // The entries of the marker case carry their own path's sums.
  p.inst.reset();
  p.inst.config().cut_nbest_count = 16;
  load(p, cases[1].lattice);
  ASSERT_EQ(0, p.inst.get_nbest_from_lattice());
  ASSERT_EQ(2u, p.inst.result_list().size());
  std::multiset<float> sums{p.inst.result_list()[0].fScore, p.inst.result_list()[1].fScore};
  EXPECT_EQ((std::multiset<float>{-3.0f, -4.0f}), sums);

  // Codes: no nodes, no end node, end node never reached (an empty list).
  load(p, "");
  EXPECT_EQ(16015, p.inst.get_nbest_from_lattice());
  load(p, "0 2 1 -1 0 -1\n2 1 2 -1 0 -1\n", 0);
  EXPECT_EQ(16014, p.inst.get_nbest_from_lattice());
  load(p, "0 2 1 -1 0 -1\n3 1 2 -1 0 -1\n");
  EXPECT_EQ(0, p.inst.get_nbest_from_lattice());
  EXPECT_TRUE(p.inst.result_list().empty());
}

// The item pool holds 327680 items per memctrol unit of the engine-wide
// configuration, between 1 and 8; the instance's value is not read.
TEST_F(Extraction, NBestPoolSize) {
  rescore_test::PassInstance p(nullptr, kWords);
  struct Case {
    int engine, instance;
    int64_t items;
  };
  for (const Case& c : {Case{0, 1, 327680}, Case{1, 5, 327680}, Case{3, 1, 3 * 327680},
                        Case{8, 1, 8 * 327680}, Case{20, 1, 8 * 327680}, Case{-4, 8, 327680}}) {
    CFG_RESCORE::get_inst().memctrol = c.engine;
    p.inst.config().memctrol = c.instance;
    load(p, "0 2 1 -1 0 -1\n2 1 2 -1 0 -1\n");
    ASSERT_EQ(0, p.inst.get_nbest_from_lattice());
    EXPECT_EQ(c.items, p.inst.counters().nbestCapacity) << c.engine;
  }
}

TEST_F(Extraction, NBestPoolExhaustion) {
  rescore_test::PassInstance p(nullptr, kWords);
  p.inst.config().cut_nbest_count = 0;
  // The item pool runs out before a hypothesis is complete: the first step
  // back from the end takes 330000 parallel arcs of different scores.
  {
    LatticeVelm<int>& lat = p.inst.lattice_2pass();
    lat.reset();
    lat.add_arc(0, 2, 1, 0, 0, 0, 0, nullptr);
    for (int j = 0; j < 330000; ++j) {
      const float score = -1.0f - static_cast<float>(j);
      lat.add_arc(2, 1, 2, score, score, 0, 0, nullptr);
    }
    lat.nEndNode = 1;
    EXPECT_EQ(16010, p.inst.get_nbest_from_lattice());
    EXPECT_TRUE(p.inst.result_list().empty());
    EXPECT_EQ(327680u, p.inst.counters().searchItems);
  }
  // The word pool runs out after some entries: 12 steps of 4 words, each
  // path's total distinct (the words' digits in base 4), 12 words an entry.
  {
    std::string text;
    for (int s = 0; s < 12; ++s)
      for (int w = 1; w <= 4; ++w) {
        const std::string score = std::to_string(-(w - 1) * (1 << (2 * s)));
        text += std::to_string(s == 0 ? 0 : s + 1) + " " + std::to_string(s == 11 ? 1 : s + 2) +
                " " + std::to_string(w) + " " + score + " 0 " + score + "\n";
      }
    p.inst.reset();
    load(p, text.c_str());
    // 2048 / 12 = 170 entries.
    EXPECT_EQ(0, p.inst.get_nbest_from_lattice());
    EXPECT_EQ(170u, p.inst.result_list().size());
    std::set<std::string> distinct;
    for (const wRecResult& r : p.inst.result_list()) distinct.insert(words_of(r));
    EXPECT_EQ(170u, distinct.size());
    // The pool is not emptied by a request: the next one finds no room.
    EXPECT_EQ(16010, p.inst.get_nbest_from_lattice());
    p.inst.NbestMsgReset();
    EXPECT_EQ(0, p.inst.get_nbest_from_lattice());
  }
}

}  // namespace
