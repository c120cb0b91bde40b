/*
 * Writes word tables with WfstWriter, loads them with WordSymsRes::loadMemRes and compares ids,
 * texts, phones and units with the words that went in. A word's id is its position in the input
 * vector, and get() must return it. The refusal test damages one good table in many ways and
 * expects each result to behave as an empty table. The remaining tests cover the digit and letter
 * conversion of GBK text and WordSplitDict, which loadMemRes builds on request and which is also
 * built directly from hashes.
 */
#include "wfst/word_syms_res.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "util/murmur_hash.h"
#include "wfst_writer/wfst_writer.h"

using wfst_writer::WfstWriter;
using wfst_writer::Word;

namespace {

// The words cover the different shapes of pronunciation lists: none, two, a single empty one, and
// one with -1 among its phones, which must not be taken for an end mark.
std::vector<Word> sample_words() {
  std::vector<Word> w(6);
  w[0].text = "<eps>";
  w[1].text = "<s>";
  w[2].text = "</s>";
  w[3].text = "hello";
  w[3].pronunciations = {{4, 5}, {6}};
  w[4].text = "\xC4\xE3\xBA\xC3";  // two GBK characters
  w[4].pronunciations = {{}};
  w[5].text = "world";
  w[5].pronunciations = {{7, -1, 9}};
  // Three units of sizes 2, 0 and 1. Units reach the section only when plain_of() is called with
  // units set.
  w[5].units = {{1, 2}, {}, {3}};
  w[3].units = {{42}};
  return w;
}

std::string plain_of(const std::vector<Word>& w, bool units = false,
                     const std::vector<std::string>& strings = {}) {
  std::string out, err;
  EXPECT_TRUE(WfstWriter::WordsPlain(w, units, strings, &out, &err)) << err;
  return out;
}

// The phones of pronunciation `k` of a word, walking the end marks.
std::vector<int16_t> pronunciation(const PhnPhoneID& p, uint32_t k) {
  // Pronunciations lie back to back, each closed by an end mark. {4, 5} and {6} are stored as 4 5
  // end 6 end, so k = 1 skips one mark and collects 6. The walk has no bound of its own: k must be
  // below the word's count.
  const int16_t* q = p.phones;
  for (uint32_t i = 0; i < k; ++i)
    while (*q++ != kPronunciationEnd) {
    }
  std::vector<int16_t> out;
  while (*q != kPronunciationEnd) out.push_back(*q++);
  return out;
}

}  // namespace

TEST(WordSymsRes, IdsTextsAndPronunciations) {
  std::vector<Word> words = sample_words();
  std::string plain = plain_of(words);
  WordSymsRes t;
  ASSERT_EQ(t.loadMemRes(plain.data(), plain.size()), 0);
  ASSERT_EQ(t.wordCount, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(t.words[i], words[i].text.c_str());
    EXPECT_EQ(t.get(words[i].text.data(), words[i].text.size()), i);
    ASSERT_EQ(t.pronunciations[i].count, words[i].pronunciations.size());
    for (uint32_t k = 0; k < t.pronunciations[i].count; ++k)
      EXPECT_EQ(pronunciation(t.pronunciations[i], k), words[i].pronunciations[k]) << i << " " << k;
  }
  EXPECT_EQ(t.get("<s>", 3), 1);
  EXPECT_EQ(t.get("</s>", 4), 2);
  EXPECT_EQ(t.get("hell", 4), -1);
  EXPECT_EQ(t.get("", 0), -1);
  // The section was written without units, and the split dictionary was not asked for, so all
  // three stay empty.
  EXPECT_TRUE(t.units.empty());
  EXPECT_TRUE(t.unitStrings.empty());
  EXPECT_EQ(t.splitDictionary, nullptr);

  // An empty index answers -1 for every word.
  std::memset(&plain[48], 0, 4);
  WordSymsRes none;
  ASSERT_EQ(none.loadMemRes(plain.data(), plain.size()), 0);
  EXPECT_EQ(none.get("hello", 5), -1);
}

TEST(WordSymsRes, ManyWordsAreAllFound) {
  std::mt19937 rng(11);
  std::set<std::string> seen;
  std::vector<Word> words;
  // Repeats are skipped because a text occurring twice would have no single id for get() to
  // return.
  while (words.size() < 3000) {
    std::string w;
    // Lengths run from 1 to 12 and bytes from 0x81 to 0xF8, so no word contains a NUL or an ASCII
    // letter, and "zz" below cannot be one of them.
    for (int n = 1 + rng() % 12; n > 0; --n) w.push_back(static_cast<char>(0x81 + rng() % 120));
    if (seen.insert(w).second)
      words.push_back(Word{w, {{static_cast<int16_t>(words.size() % 500)}}, {}});
  }
  std::string plain = plain_of(words);
  WordSymsRes t;
  // Must be set before loadMemRes, which builds the dictionary while loading.
  t.buildSplitDictionary = true;
  ASSERT_EQ(t.loadMemRes(plain.data(), plain.size()), 0);
  ASSERT_NE(t.splitDictionary, nullptr);
  // Four buckets per word, here 12000.
  EXPECT_EQ(t.splitDictionary->bucketCount, 4 * words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    ASSERT_EQ(t.get(words[i].text.data(), words[i].text.size()), static_cast<int>(i));
    ASSERT_TRUE(t.splitDictionary->contains(words[i].text.data(), words[i].text.size()));
    EXPECT_EQ(t.pronunciations[i].phones[0], static_cast<int16_t>(i % 500));
  }
  EXPECT_EQ(t.splitDictionary->maxWordLength, 12u);
  EXPECT_FALSE(t.splitDictionary->contains("zz", 2));
}

TEST(WordSymsRes, UnitsOfKindThree) {
  std::string plain = plain_of(sample_words(), true, {"u0", "", "unit two"});
  WordSymsRes t;
  ASSERT_EQ(t.loadMemRes(plain.data(), plain.size()), 0);
  ASSERT_EQ(t.units.size(), 6u);
  // The empty string in the middle still counts as an entry, so "unit two" keeps index 2.
  ASSERT_EQ(t.unitStrings.size(), 3u);
  EXPECT_STREQ(t.unitStrings[2], "unit two");
  EXPECT_EQ(t.units[0].unitCount, 0);
  ASSERT_EQ(t.units[3].unitCount, 1);
  // sizes counts from 1 and units from 0: sizes[1] is the length of units[0].
  EXPECT_EQ(t.units[3].sizes[1], 1);
  EXPECT_EQ(t.units[3].units[0][0], 42u);
  ASSERT_EQ(t.units[5].unitCount, 3);
  EXPECT_EQ(t.units[5].sizes[1], 2);
  EXPECT_EQ(t.units[5].sizes[2], 0);
  EXPECT_EQ(t.units[5].units[0][1], 2u);
  EXPECT_EQ(t.units[5].units[2][0], 3u);
}

TEST(WordSymsRes, RefusesOffsetsAndCountsThatDoNotFit) {
  // Written with units and a unit string, so that every block the cases damage is present.
  const std::string good = plain_of(sample_words(), true, {"s"});
  auto set32 = [](std::string* s, size_t at, int32_t v) { std::memcpy(&(*s)[at], &v, 4); };
  struct Case {
    const char* what;
    size_t field;
    int32_t value;  // written at `field` unless field is 0
    void (*edit)(std::string*);
  };
  // Cases with a field number overwrite that header field. The others mostly read a block's offset
  // from the header and change one byte inside the block, which leaves the header valid and puts
  // the check of the contents to the test.
  const Case cases[] = {
      {"shorter than the header", 0, 0, [](std::string* s) { s->resize(63); }},
      {"text block past the end", 52, 1 << 20, nullptr},
      {"negative text offset", 8, -4, nullptr},
      {"negative word count", 44, -1, nullptr},
      {"word count past the arrays", 44, 1 << 24, nullptr},
      {"index past the end", 48, 1 << 24, nullptr},
      {"phone block past the end", 56, 1 << 20, nullptr},
      {"unit strings past the end", 60, 1 << 20, nullptr},
      {"unit data past the end", 32, 1 << 24, nullptr},
      {"text without its NUL", 0, 0,
       [](std::string* s) {
         int32_t off;
         std::memcpy(&off, s->data() + 8, 4);
         (*s)[off + 5] = 'x';  // after "<eps>"
       }},
      {"negative word length", 0, 0,
       [](std::string* s) {
         // Read as a signed byte, 0x90 is -112.
         int32_t off;
         std::memcpy(&off, s->data() + 12, 4);
         (*s)[off] = '\x90';
       }},
      {"more pronunciations than end marks", 0, 0,
       [](std::string* s) {
         // Byte 3 belongs to hello, which has two pronunciations; a count of 3 asks for one end
         // mark more than it has.
         int32_t off;
         std::memcpy(&off, s->data() + 24, 4);
         (*s)[off + 3] = 3;
       }},
      {"advance past the phone block", 0, 0,
       [](std::string* s) {
         int32_t off;
         std::memcpy(&off, s->data() + 28, 4);
         (*s)[off + 5] = '\xff';
       }},
      {"index entry names no word", 0, 0,
       [](std::string* s) {
         // Sets the top byte of a little-endian number, giving at least 0x40000000, far beyond the
         // six words.
         int32_t off;
         std::memcpy(&off, s->data() + 16, 4);
         (*s)[off + 7] = 0x40;
       }},
      {"unit count past the end", 0, 0,
       [](std::string* s) {
         int32_t off;
         std::memcpy(&off, s->data() + 36, 4);
         (*s)[off + 5] = 0x7f;
       }},
  };
  for (const Case& c : cases) {
    std::string s = good;
    if (c.edit != nullptr)
      c.edit(&s);
    else
      set32(&s, c.field, c.value);
    WordSymsRes t;
    EXPECT_EQ(t.loadMemRes(s.data(), s.size()), 15008) << c.what;
    // A refused table must look empty: no words, and lookups that find nothing.
    EXPECT_EQ(t.wordCount, 0) << c.what;
    EXPECT_EQ(t.get("hello", 5), -1) << c.what;
  }
}

TEST(WordSymsRes, ConvertShuZi2HanZi) {
  // The leading "x" shows that the result is appended to the string, which is why it is cleared
  // before the later calls.
  std::string out = "x";
  WordSymsRes::convertShuZi2HanZi("A1b", out, true, true);
  // The literal is split because "\xBBb" would be read as a single hex escape. The first flag
  // turns digits into characters and the second lowers capitals, as the following calls show by
  // switching them off.
  EXPECT_EQ(out,
            "xa\xD2\xBB"
            "b");
  out.clear();
  WordSymsRes::convertShuZi2HanZi("A1b", out, false, false);
  EXPECT_EQ(out, "A1b");
  out.clear();
  WordSymsRes::convertShuZi2HanZi("0123456789Z", out, true, false);
  EXPECT_EQ(out,
            "\xC1\xE3\xD2\xBB\xB6\xFE\xC8\xFD\xCB\xC4\xCE\xE5\xC1\xF9\xC6\xDF\xB0\xCB\xBE\xC5Z");
  // GBK pairs whose second byte is a capital's ("\x81\x41", "\xB0\x5A") are
  // copied whole; the letters and digits around them are converted. A lead
  // byte with no second byte after it is copied alone.
  out.clear();
  WordSymsRes::convertShuZi2HanZi(
      "\x81\x41Q\xB0\x5A"
      "7\x81",
      out, true, true);
  EXPECT_EQ(out, "\x81\x41q\xB0\x5A\xC6\xDF\x81");
}

TEST(WordSplitDict, BucketsAndLimits) {
  auto h = [](const char* w) { return MurmurHash::MurmurHash64A(w, std::strlen(w), 0); };
  WordSplitDict d;
  // Repeated hashes are counted, not merged: 3 hashes give 4 x 3 = 12 buckets.
  ASSERT_TRUE(d.build({h("ab"), h("ab"), h("cd")}, 2));
  EXPECT_EQ(d.bucketCount, 12u);
  // The bits from 24 up hold the number of hashes in the bucket, here the two of "ab". Eight bits
  // end at 255, which sets the limit tested below.
  EXPECT_EQ(d.buckets[h("ab") % 12] >> 24, 2u);
  EXPECT_TRUE(d.contains("cd", 2));
  EXPECT_FALSE(d.contains("ef", 2));
  // 255 equal hashes fit one bucket, 256 do not.
  EXPECT_TRUE(d.build(std::vector<uint64_t>(255, 7), 1));
  EXPECT_FALSE(d.build(std::vector<uint64_t>(256, 7), 1));
  // A failed build also discards what the earlier builds had stored, so "ab" is no longer found.
  EXPECT_EQ(d.bucketCount, 0u);
  EXPECT_FALSE(d.contains("ab", 2));
  // No hashes at all is a valid input, and lookups must cope with having no words.
  EXPECT_TRUE(d.build({}, 0));
  EXPECT_FALSE(d.contains("", 0));
}
