// Grammar hypotheses from hand-made grammar lattices: the slot text join
// and its 255-byte cut, the best path and the five distinct sentences in
// completion order, the integer scores, merged slot words with their
// alternative texts, every refusal, and no growth over repeated calls.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assembler_fixture.h"
#include "counting_new.h"
#include "result_fixture.h"
#include "util/text_encoding.h"

namespace {

using oxa_flush_test::Assembler;
using oxa_flush_test::Lexicon;
using VELM_OXA::DecRltInfo;
using VELM_OXA::DecWordInfo;
using VELM_OXA::OneWordInfo;

// A grammar lattice built arc by arc; `end` adds the terminator.
struct Lat {
  LatticeVelm<int> lat;
  void arc(int from, int to, int word, float score, float ac, const char* slot) {
    lat.add_arc(from, to, word, score, ac, score - ac, 0, slot);
  }
  void end(int node) {
    lat.nEndNode = node;
    lat.add_arc(node, -node, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
  }
};

// The texts of a slot word and its alternatives.
std::multiset<std::string> texts_of(const DecWordInfo& w) {
  std::multiset<std::string> out;
  for (const DecWordInfo* p = &w; p != nullptr; p = p->pNext) out.insert(p->text);
  return out;
}

class NbestTest : public ::testing::Test {
 protected:
  // Word ids 10.. name the texts below; slots "who" 0, "what" 1, "when" 2.
  Lexicon lex{{"-",  "<s>", "</s>", "",   "",    "",    "",    "",    "",    "",   "ab",
               "cd", "12",  "ef",   "gh", "w15", "w16", "w17", "w18", "w19", "w20"}};
  void SetUp() override {
    fake::reset();
    fake::clear_resources();
    oxa_flush_test::publish_network(&lex, nullptr, nullptr);
  }
  void TearDown() override { fake::clear_resources(); }
  // A started assembler whose final pass has bound the word table.
  void ready(Assembler& a, bool nbest) {
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    a->flush(false);
    ASSERT_NE(nullptr, a->word_syms());
    a.dec.params["wdec_param_fsa_nbest"] = nbest ? "1" : "0";
    a.dec.slotIds = {{"who", 0}, {"what", 1}, {"when", 2}, {"big", 1024}};
    for (size_t i = 0; i < lex.texts.size(); ++i)
      a.dec.wordStrs[static_cast<int>(i)] = lex.texts[i];
  }
};

TEST_F(NbestTest, JoinRules) {
  Assembler a;
  ASSERT_EQ(0, a.start(1));
  const std::string zhong = "\xE4\xB8\xAD";
  const struct {
    std::string a, b, joined;
  } cases[] = {{"ab", "cd", "ab cd"},
               {"ab", "12", "ab12"},
               {"12", "ab", "12ab"},
               {"12", "34", "1234"},
               {zhong, "ab", zhong + "ab"},
               {"ab", zhong, "ab" + zhong},
               {zhong, zhong, zhong + zhong},
               {"", "ab", " ab"},
               {"ab", "", "ab "},
               {"", "", " "}};
  for (const auto& c : cases) {
    std::string t = c.a;
    a->join_slot_text(t, c.b);
    EXPECT_EQ(c.joined, t) << c.a << "+" << c.b;
  }
}

TEST_F(NbestTest, LongSlotTextsAreCutAtACharacter) {
  for (int language : {0, 1}) {
    Assembler a;
    ASSERT_EQ(0, a.start(language));
    // 300 bytes: "a" then two-byte (GBK) or three-byte (UTF-8) characters.
    const std::string ch = language == 0 ? utf8gbk("\xE4\xB8\xAD") : "\xE4\xB8\xAD";
    std::string t = "a";
    while (t.size() < 300) t += ch;
    a->cut_text(t);
    const size_t expect = language == 0 ? 255 : 1 + 84 * 3;
    EXPECT_EQ(expect, t.size()) << language;
    EXPECT_EQ(0u, (t.size() - 1) % ch.size());
  }
}

TEST_F(NbestTest, OneBestMergesSlotWords) {
  Assembler a;
  ready(a, false);
  // ab cd fill "who", 12 fills "what"; a worse path says ef.
  Lat l;
  l.arc(0, 1, 10, -1.0f, -1.0f, "who");
  l.arc(0, 1, 13, -5.0f, -2.0f, "who");
  l.arc(1, 2, 11, -1.0f, -1.0f, "who");
  l.arc(2, 3, 12, -1.0f, -0.5f, "what");
  l.end(3);
  int count = 0;
  DecRltInfo* h = nullptr;
  ASSERT_EQ(0, a->get_fsa_nbest_rlt(&l.lat, 700, count, h));
  ASSERT_EQ(1, count);
  EXPECT_EQ(700, h[0].score);
  EXPECT_FLOAT_EQ(-3.0f, h[0].acScore);
  ASSERT_EQ(4, h[0].wordCount);
  EXPECT_EQ(1, h[0].words[0].type);
  EXPECT_STREQ("<s>", h[0].words[0].text);
  EXPECT_EQ(-1, h[0].words[1].type);
  EXPECT_STREQ("ab cd", h[0].words[1].text);
  EXPECT_STREQ("who", h[0].words[1].slotName);
  EXPECT_EQ((std::vector<int>{10, 11}), h[0].words[1].wordIds);
  EXPECT_EQ(nullptr, h[0].words[1].pNext);
  EXPECT_STREQ("12", h[0].words[2].text);
  EXPECT_EQ(2, h[0].words[3].type);
  EXPECT_STREQ("</s>", h[0].words[3].text);
}

TEST_F(NbestTest, FiveDistinctSentencesBestFirst) {
  Assembler a;
  ready(a, true);
  // Seven words, one of them twice: five distinct sentences come out, best
  // first, each once.
  Lat l;
  const int words[] = {15, 12, 15, 16, 17, 18, 19, 20};
  for (int i = 0; i < 8; ++i) l.arc(0, 1, words[i], -1.0f - i, -1.0f - i, "who");
  l.end(1);
  int count = 0;
  DecRltInfo* h = nullptr;
  ASSERT_EQ(0, a->get_fsa_nbest_rlt(&l.lat, 100, count, h));
  ASSERT_EQ(5, count);
  const char* expect[] = {"w15", "12", "w16", "w17", "w18"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(expect[i], h[i].words[1].text) << i;
  // The scores scale the decoder's by the sentence scores.
  Lat two;
  two.arc(0, 1, 10, -200.0f, -200.0f, "who");
  two.arc(0, 1, 11, -250.0f, -250.0f, "who");
  two.end(1);
  count = 0;
  ASSERT_EQ(0, a->get_fsa_nbest_rlt(&two.lat, 1000, count, h));
  ASSERT_EQ(2, count);
  EXPECT_EQ(1000, h[0].score);
  EXPECT_EQ(1250, h[1].score);
  EXPECT_EQ(1, h[0].flag);
}

TEST_F(NbestTest, AlternativeTextsOfASlot) {
  Assembler a;
  ready(a, false);
  // "who" is ab cd on the best path, ef on another with the same acoustic
  // score, cd alone on a path with another score.
  Lat l;
  l.arc(0, 1, 10, -1.0f, -1.0f, "who");
  l.arc(1, 3, 11, -1.0f, -1.0f, "who");
  l.arc(0, 3, 13, -4.0f, -2.0f, "who");
  l.arc(0, 3, 11, -5.0f, -3.0f, "who");
  l.arc(3, 4, 14, -1.0f, -1.0f, "when");
  l.end(4);
  int count = 0;
  DecRltInfo* h = nullptr;
  ASSERT_EQ(0, a->get_fsa_nbest_rlt(&l.lat, 10, count, h));
  ASSERT_EQ(4, h[0].wordCount);
  EXPECT_EQ((std::multiset<std::string>{"ab cd", "ef"}), texts_of(h[0].words[1]));
  // The hypothesis's own text leads, whatever order the hash set keeps.
  EXPECT_STREQ("ab cd", h[0].words[1].text);
  EXPECT_EQ((std::multiset<std::string>{"gh"}), texts_of(h[0].words[2]));
  EXPECT_EQ(nullptr, h[0].words[2].pNext);
  EXPECT_EQ(2u, h[0].words[1].wordIds.size());
}

TEST_F(NbestTest, LongMergedSlotTextIsCut) {
  Assembler a;
  ready(a, false);
  std::string longWord;
  while (longWord.size() < 150) longWord += "\xE4\xB8\xAD";
  a.dec.wordStrs[15] = longWord;
  a.dec.wordStrs[16] = longWord;
  Lat l;
  l.arc(0, 1, 15, -1.0f, -1.0f, "who");
  l.arc(1, 2, 16, -1.0f, -1.0f, "who");
  l.end(2);
  int count = 0;
  DecRltInfo* h = nullptr;
  ASSERT_EQ(0, a->get_fsa_nbest_rlt(&l.lat, 10, count, h));
  EXPECT_EQ(255u, std::strlen(h[0].words[1].text));
}

TEST_F(NbestTest, Refusals) {
  Assembler a;
  ready(a, false);
  Lat empty;
  Lat cycle;  // every node has arcs, no terminator
  cycle.arc(0, 1, 10, -1.0f, -1.0f, "who");
  cycle.arc(1, 0, 11, -1.0f, -1.0f, "who");
  Lat noEnd;
  noEnd.arc(0, 1, 10, -1.0f, -1.0f, "who");
  noEnd.end(1);
  noEnd.lat.nEndNode = 0;
  Lat noSlot;
  noSlot.arc(0, 1, 10, -1.0f, -1.0f, nullptr);
  noSlot.end(1);
  Lat unknown;
  unknown.arc(0, 1, 10, -1.0f, -1.0f, "nobody");
  unknown.arc(1, 2, 11, -1.0f, -1.0f, "nobody");
  unknown.end(2);
  Lat big;
  big.arc(0, 1, 10, -1.0f, -1.0f, "big");
  big.end(1);
  Lat zero;
  zero.arc(0, 1, 10, 0.0f, 0.0f, "who");
  zero.end(1);
  const struct {
    const char* name;
    Lat* lat;
    bool nbest;
    int code;
  } cases[] = {{"empty", &empty, false, 10014},           {"empty", &empty, true, 10014},
               {"no final", &cycle, false, 10014},        {"no final", &cycle, true, 10014},
               {"end 0", &noEnd, false, 10001},           {"no slot word", &noSlot, false, 10001},
               {"unknown slots", &unknown, false, 10014}, {"slot 1024", &big, false, 10015},
               {"zero score", &zero, false, 10014},       {"zero score", &zero, true, 10014}};
  for (const auto& c : cases) {
    a.dec.params["wdec_param_fsa_nbest"] = c.nbest ? "1" : "0";
    int count = 0;
    DecRltInfo* h = nullptr;
    EXPECT_EQ(c.code, a->get_fsa_nbest_rlt(&c.lat->lat, 10, count, h)) << c.name << c.nbest;
  }
  // The alternative walk only reports a slot index it cannot key.
  EXPECT_EQ(10015, a->search_nbest_word(&big.lat, big.lat.get_node(0).pFirstArc));
}

TEST_F(NbestTest, RepeatedCallsDoNotGrow) {
  Assembler a;
  ready(a, true);
  Lat l;
  for (int i = 0; i < 4; ++i) {
    l.arc(0, 1, 10 + i, -1.0f - i, -1.0f, "who");
    l.arc(1, 2, 14, -1.0f, -1.0f, "when");
  }
  l.end(2);
  int count = 0;
  DecRltInfo* h = nullptr;
  ASSERT_EQ(0, a->get_fsa_nbest_rlt(&l.lat, 10, count, h));
  // Alternatives were made (the first word's other texts).
  ASSERT_NE(nullptr, h[0].words[1].pNext);
  const uint64_t blocks = a->word_info_blocks();
  long perCall = -1;
  for (int i = 0; i < 100; ++i) {
    const long before = counting_new::count().load();
    count = 0;
    ASSERT_EQ(0, a->get_fsa_nbest_rlt(&l.lat, 10, count, h));
    const long used = counting_new::count().load() - before;
    if (perCall < 0) perCall = used;
    EXPECT_EQ(perCall, used) << i;
  }
  EXPECT_EQ(blocks, a->word_info_blocks());
}

}  // namespace
