// Syllable entries, pronunciations of the word symbols and the price table of
// the pinyin hot-word step.
#include "pinyin_syllables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hot_phrases.h"

namespace {

using VELM_OXA::syllable_price;

// Packs one syllable as the readers unpack it: tone in bits 0 to 2, id in bits 3 to 16, class from
// bit 17 up. entry(3, 1, 1) is 393216 + 8 + 1 = 393225. Nothing is masked, so a tone above 7 or an
// id above 0x3FFF would spill into the next field.
uint32_t entry(uint32_t cls, uint32_t id, uint32_t tone) { return (cls << 17) | (id << 3) | tone; }

// Prices add up from independent parts: 60 for a differing initial pair (zh/z, n/l), 60 for a
// differing final pair (ing/in, eng/en) and 40 for a differing tone. "cheng2" against "cen3" gives
// 60 + 60 + 40 = 160.
TEST(SyllablePrice, Table) {
  struct Case {
    const char* x;  // lattice syllable text; its tone digit goes into the entry
    const char* y;  // tree syllable text
    int price;
  };
  const Case cases[] = {
      {"nan2", "lan2", 60},    {"lan2", "nan2", 60},    {"lan3", "lan2", 40},
      {"shen1", "sen1", 60},   {"sen1", "shen1", 60},   {"jin1", "jing1", 60},
      {"jing1", "jin1", 60},   {"zheng4", "zen4", 120}, {"zhang1", "zhang1", 0},
      {"cheng2", "cen3", 160}, {"lin2", "ning4", 160},  {"ci2", "chi2", 60},
      {"sheng1", "shen1", 60}, {"xing2", "xin2", 60},   {"an1", "an1", 0},
      {"ying1", "yin1", 60},   {"zhi1", "zi1", 60},     {"neng2", "leng2", 60},
  };
  for (const Case& c : cases) {
    const std::string x = c.x;
    // The last character must be a digit. Class 5 and id 9 stay the same in each case, so only the
    // tone and the texts can change the price.
    const uint32_t tone = static_cast<uint32_t>(x.back() - '0');
    EXPECT_EQ(c.price, syllable_price(entry(5, 9, tone), c.x, c.y)) << c.x << " / " << c.y;
  }
  // Missing texts cost the tone difference only, and do not crash.
  EXPECT_EQ(40, syllable_price(entry(5, 9, 1), nullptr, ""));
  // The lattice text is present here, yet the missing tree text adds no initial or final cost.
  EXPECT_EQ(40, syllable_price(entry(5, 9, 1), "an1", nullptr));
}

TEST(WordSyllables, PronunciationsAndRange) {
  WordSymsRes syms;
  // Word 1: "zhang1 san1" and "zhang3"; word 2 has no units; word 3 beyond.
  const uint32_t p1[] = {entry(3, 1, 1), entry(4, 2, 1)};
  // "zhang3" shares class 3 with "zhang1" but has its own id, since an id stands for the text with
  // its tone.
  const uint32_t p2[] = {entry(3, 3, 3)};
  const uint32_t* runs[] = {p1, p2};
  // Lengths are shifted by one against the runs: pronunciation k has its length in sizes[k + 1].
  // Pronunciation 0 is runs[0] with sizes[1] = 2 syllables.
  const uint8_t sizes[] = {0, 2, 1};
  syms.units.resize(3);
  syms.units[1] = WordUnits{sizes, runs, 2};
  syms.units[2] = WordUnits{nullptr, nullptr, 0};
  syms.unitStrings = {"", "zhang1", "san1", "zhang3"};

  EXPECT_EQ(2, VELM_OXA::word_pronunciation_count(syms, 1));
  const VELM_OXA::SyllableRun first = VELM_OXA::word_syllables(syms, 1, 0);
  // Fatal on failure, because both entries are read below.
  ASSERT_EQ(2u, first.count);
  EXPECT_EQ(3u, VELM_OXA::syllable_class(first.entries[0]));
  EXPECT_EQ(2u, VELM_OXA::syllable_id(first.entries[1]));
  EXPECT_EQ(1u, VELM_OXA::syllable_tone(first.entries[1]));
  EXPECT_STREQ("san1", VELM_OXA::syllable_text(syms, VELM_OXA::syllable_id(first.entries[1])));
  EXPECT_EQ(1u, VELM_OXA::word_syllables(syms, 1, 1).count);
  // Covers a negative index, two table slots without pronunciations (0 and 2), the first index
  // past the table (3) and one far beyond it.
  for (int word : {-1, 0, 2, 3, 1 << 20}) {
    EXPECT_EQ(0, VELM_OXA::word_pronunciation_count(syms, word)) << word;
    EXPECT_EQ(0u, VELM_OXA::word_syllables(syms, word, 0).count) << word;
  }
  EXPECT_EQ(0u, VELM_OXA::word_syllables(syms, 1, 2).count);
  EXPECT_EQ(0u, VELM_OXA::word_syllables(syms, 1, -1).count);
  // Ids 0 to 3 have texts, so 4 is the first one past the end; 0x3FFF is the largest id the 14-bit
  // field holds.
  EXPECT_STREQ("", VELM_OXA::syllable_text(syms, 4));
  EXPECT_STREQ("", VELM_OXA::syllable_text(syms, 0x3FFF));
}

// The network writer's syllable reader: classes by rule, ids and classes
// numbered as first seen, read back through the word table reader.
TEST(WordSyllables, WrittenFromText) {
  using wfst_writer::WfstWriter;
  // The class drops the tone, turns zh, ch, sh into z, c, s and n into l, and shortens ing and eng
  // to in and en. "xiong2" keeps its ending because ong is not eng.
  const std::pair<const char*, const char*> classes[] = {
      {"zheng4", "zen"}, {"nan2", "lan"}, {"shi4", "si"},      {"chang2", "cang"}, {"ling2", "lin"},
      {"ning2", "lin"},  {"eng1", "en"},  {"xiong2", "xiong"}, {"zhang1", "zang"}, {"n2", "l"},
  };
  for (const auto& c : classes) EXPECT_EQ(c.second, WfstWriter::SyllableClass(c.first)) << c.first;

  SyllableWords w;
  // A bar separates pronunciations and a space separates syllables. The empty text leaves word 1
  // without any, and word 3 has no text at all.
  ASSERT_TRUE(w.load(4, {"zhang1 san1 | zang3 shan1", "", "nan2"}));
  const WordSymsRes& syms = w.syms;
  EXPECT_EQ(2, VELM_OXA::word_pronunciation_count(syms, 0));
  EXPECT_EQ(0, VELM_OXA::word_pronunciation_count(syms, 1));
  EXPECT_EQ(1, VELM_OXA::word_pronunciation_count(syms, 2));
  EXPECT_EQ(0, VELM_OXA::word_pronunciation_count(syms, 3));
  const auto first = VELM_OXA::word_syllables(syms, 0, 0);
  const auto second = VELM_OXA::word_syllables(syms, 0, 1);
  const auto nan = VELM_OXA::word_syllables(syms, 2, 0);
  ASSERT_EQ(2u, first.count);
  ASSERT_EQ(2u, second.count);
  ASSERT_EQ(1u, nan.count);
  // Ids run 0 to 4 because the five texts all differ. "zang3" and "shan1" fall into classes 0 and
  // 1, already opened by "zhang1" and "san1"; "nan2" opens class 2.
  const uint32_t expected[] = {entry(0, 0, 1), entry(1, 1, 1), entry(0, 2, 3), entry(1, 3, 1),
                               entry(2, 4, 2)};
  const uint32_t got[] = {first.entries[0], first.entries[1], second.entries[0], second.entries[1],
                          nan.entries[0]};
  const char* texts[] = {"zhang1", "san1", "zang3", "shan1", "nan2"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(expected[i], got[i]) << i;
    EXPECT_STREQ(texts[i], VELM_OXA::syllable_text(syms, VELM_OXA::syllable_id(got[i])));
  }

  std::vector<wfst_writer::Word> two(2);
  std::vector<std::string> strings;
  std::string err;
  // Refused in turn: a capital letter, no tone, tone 8, a tone without letters, an empty
  // pronunciation between bars, and three lines for two words.
  for (const char* bad : {"Zhang1", "zhang", "zhang8", "1", "zhang1 | | san1", "a1\nb1\nc1"}) {
    EXPECT_FALSE(WfstWriter::SyllablesFromText(bad, &two, &strings, &err)) << bad;
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace
