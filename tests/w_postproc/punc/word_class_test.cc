// Word dictionaries read from fixed-size model records.
#include "word_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text_encoding.h"

namespace {

// Records of `size` bytes; a text of exactly `size` bytes has no NUL.
std::string Records(const std::vector<std::string>& texts, size_t size) {
  std::string out;
  for (const std::string& t : texts) {
    std::string r = t;
    r.resize(size, '\0');
    out += r;
  }
  return out;
}

TEST(WordClass, RecordsFollowTheFieldRules) {
  const std::vector<std::string> texts = {"a,",    // ends in a comma: two fields, nothing
                                          "   ",   // blanks only: the empty word
                                          " b\t",  // blanks around a word are dropped
                                          ",",     // the comma itself
                                          ", ",    // a comma and a space: nothing
                                          "b",  // repeats "b": keeps id 1, the list takes it again
                                          "abcdef",  // fills the record: no NUL
                                          "",        // empty: nothing
                                          "c\x01"};  // control bytes are trimmed too
  const std::string recs = Records(texts, 6);
  WordClass d;
  EXPECT_EQ(d.LoadDict_mem(recs.data(), unsigned(texts.size()), 6), 1);
  EXPECT_EQ(d.id2word, (std::vector<std::string>{"", "b", ",", "b", "abcdef", "c"}));
  const std::map<std::string, int32_t> ids = {{"", 0}, {"b", 1}, {",", 2}, {"abcdef", 3}, {"c", 4}};
  EXPECT_EQ(d.word2id, ids);
  EXPECT_EQ(d.GetWord(-1), "<unk>");
  EXPECT_EQ(d.GetWord(6), "<unk>");
  EXPECT_EQ(d.GetWord(4), "abcdef");
  EXPECT_EQ(d.LoadDict_mem(nullptr, 0, 6), 1);
  EXPECT_EQ(d.id2word.size(), 6u);
}

TEST(WordClass, UnknownWordsTakeTheUnkIdOrZero) {
  const std::string with = Records({"x", "y", "z", "<unk>", "w"}, 8);
  WordClass d;
  d.LoadDict_mem(with.data(), 5, 8);
  EXPECT_EQ(d.GetWordID("w"), 4);
  EXPECT_EQ(d.GetWordID("nothing"), 3);
  const size_t size_before = d.word2id.size();
  EXPECT_EQ(d.GetWordID(""), 3);
  EXPECT_EQ(d.word2id.size(), size_before);  // a lookup adds nothing
  const std::string without = Records({"x", "y"}, 8);
  WordClass e;
  e.LoadDict_mem(without.data(), 2, 8);
  EXPECT_EQ(e.GetWordID("nothing"), 0);
  EXPECT_EQ(e.GetWordID("y"), 1);
}

// Words are bytes: GBK and UTF-8 words with bytes above 0x7F are neither
// trimmed nor split, whatever the sign of char on the platform.
TEST(WordClass, MultiByteWordsKeepEveryByte) {
  const std::vector<std::string> words = {utf8gbk("你好"), "你好",     utf8gbk("，"), "。",
                                          "\xA1\xA1x",     "x\xA1\xA1"};
  const std::string recs = Records(words, 12);
  WordClass d;
  d.LoadDict_mem(recs.data(), unsigned(words.size()), 12);
  ASSERT_EQ(d.id2word, words);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(d.GetWordID(words[i]), int(i)) << i;
}

TEST(WordClass, TfIdfRecords) {
  const std::vector<std::string> texts = {"\t-42x", "x 3", "y  5", "z", "x 9", "q 7 tail", ""};
  const std::string recs = Records(texts, 10);
  WordClass d;
  EXPECT_EQ(d.LoadTFIDFDict_mem(recs.data(), unsigned(texts.size()), 10), 1);
  EXPECT_EQ(d.tfidf_total, -42);
  const std::map<std::string, int32_t> counts = {{"x", 3}, {"y", 0}, {"q", 7}};
  EXPECT_EQ(d.word2tf, counts);
  EXPECT_EQ(d.GetWordTF("x"), 3);
  EXPECT_EQ(d.GetWordTF("z"), 0);
  EXPECT_EQ(d.GetWordTF("none"), 0);
  const std::string empty_total = Records({"", "a 1"}, 4);
  WordClass e;
  e.LoadTFIDFDict_mem(empty_total.data(), 2, 4);
  EXPECT_EQ(e.tfidf_total, 0);
  EXPECT_EQ(e.GetWordTF("a"), 1);
  EXPECT_EQ(e.LoadStructDict("any"), 1);
  EXPECT_EQ(e.Save2StructDict("any"), 1);
}

}  // namespace
