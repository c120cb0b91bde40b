// The word-split dictionary loader: text rules, bucket layout, membership
// against a plain reference set.
#include "res_loader/res_loader_spliter.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "res/res_errors.h"
#include "res/res_mgr.h"
#include "util/murmur_hash.h"
#include "wfst/word_split_dict.h"

using namespace VELM_OXA;

namespace {

// Creates the link and loads the text into it. The size is passed apart from the text so that a
// case can stop short of its end. The dictionary belongs to the link in r, so the caller must
// unload r, and must not use the result after that. A failed load is reported here and shows up as
// null at the caller.
const WordSplitDict* load(ResLoader_Spliter& loader, Res*& r, const std::string& text,
                          uint64_t size) {
  loader.create_res(r, make_res_set(1, "WORDS_TRIE"), "memres");
  EXPECT_EQ(0, loader.load_imp(r, text.data(), size, make_res_set(1, "WORDS_TRIE"), nullptr, 0, 0,
                               nullptr, 255));
  return static_cast<const WordSplitDict*>(dynamic_cast<GeneralResourceLink*>(r)->pInnerRes);
}

// Same hash and seed 0 as the loader uses to choose a bucket. With another seed the bucket looked
// up in the test would be the wrong one.
uint64_t hash(const std::string& w) { return MurmurHash::MurmurHash64A(w.data(), w.size(), 0); }

TEST(SpliterLoader, RepeatedWordSharesItsBucket) {
  ResLoader_Spliter loader(nullptr);
  Res* r = nullptr;
  const std::string text = "ab\nab\ncd\n";
  const WordSplitDict* d = load(loader, r, text, text.size());
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(3u, d->wordHashes.size());
  // Four buckets for each word read, repeats included: 3 * 4 = 12.
  EXPECT_EQ(12u, d->bucketCount);
  // The top 8 bits of a bucket hold its number of entries. Both copies of ab are stored, so the
  // count is 2.
  EXPECT_EQ(2u, d->buckets[hash("ab") % 12] >> 24);
  EXPECT_EQ(2u, d->maxWordLength);
  loader.unload(r);
}

TEST(SpliterLoader, TextRules) {
  struct Case {
    const char* what;
    std::string text;
    uint64_t size;
    std::set<std::string> in;
    std::set<std::string> out;
    uint64_t longest;
  };
  // A word runs from the start of a line to the first blank, tab or line feed, and a line that
  // starts with one of these gives no word. A NUL or the given size ends the whole text: 7 bytes
  // of the fourth text leave "abcd" and "ef". Texts with a NUL need the length in the constructor,
  // or the string itself would stop there.
  const Case cases[] = {
      {"word, tab, rest", "word\tmore text\n", 15, {"word"}, {"word\tmore text", "more"}, 4},
      {"blank ends the word", "alpha beta\n", 11, {"alpha"}, {"beta"}, 5},
      {"NUL ends the text", std::string("ab\0cd\nxy\n", 9), 9, {"ab"}, {"cd", "xy"}, 2},
      {"size ends the text", "abcd\nefgh\n", 7, {"abcd", "ef"}, {"efgh"}, 4},
      {"NUL at 4 of 10", std::string("abc\0defghi", 10), 10, {"abc"}, {"defghi"}, 3},
      {"carriage return stays", "ab\r\ncd", 6, {"ab\r", "cd"}, {"ab"}, 3},
      {"empty and indented lines", "\n  x\n\ty\nz\n", 10, {"z"}, {"x", "y"}, 1},
      {"last line without line feed", "one\ntwo", 7, {"one", "two"}, {}, 3},
  };
  for (const Case& c : cases) {
    ResLoader_Spliter loader(nullptr);
    Res* r = nullptr;
    const WordSplitDict* d = load(loader, r, c.text, c.size);
    ASSERT_NE(nullptr, d) << c.what;
    for (const std::string& w : c.in) EXPECT_TRUE(d->contains(w.data(), w.size())) << c.what << w;
    for (const std::string& w : c.out) EXPECT_FALSE(d->contains(w.data(), w.size())) << c.what << w;
    EXPECT_EQ(c.longest, d->maxWordLength) << c.what;
    loader.unload(r);
  }
}

// Words of 1 to 6 letters out of five repeat often. About 333 of the 2000 have one letter, some 67
// copies of each, which stays well below the 255 entries a bucket can count. The fixed seed makes
// each run the same.
TEST(SpliterLoader, MembershipMatchesAReferenceSet) {
  std::mt19937 rng(11);
  std::string text;
  std::set<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < n; ++k) w.push_back(static_cast<char>('a' + rng() % 5));
    words.insert(w);
    text += w + ((i % 3) ? "\n" : "\tgloss\n");
  }
  ResLoader_Spliter loader(nullptr);
  Res* r = nullptr;
  const WordSplitDict* d = load(loader, r, text, text.size());
  ASSERT_NE(nullptr, d);
  // 4 * 2000 lines: the bucket count follows the words read, not the distinct ones in the
  // reference set.
  EXPECT_EQ(8000u, d->bucketCount);
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    // Up to 7 letters, one more than a stored word can have, so some lookups are certain misses
    // and others hit or miss by chance.
    const int n = 1 + static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) w.push_back(static_cast<char>('a' + rng() % 5));
    EXPECT_EQ(words.count(w) == 1, d->contains(w.data(), w.size())) << w;
  }
  loader.unload(r);
}

// Two empty lines give a valid dictionary without words. It has no buckets, so contains must
// answer before it takes a hash modulo the bucket count.
TEST(SpliterLoader, EmptyTextAndManagerAdd) {
  Res_mgr mgr(::testing::TempDir().c_str());
  const std::string text = "\n\n";
  ASSERT_EQ(0, mgr.Res_addM(make_res_set(5, "WORDS_TRIE"), text.data(), text.size(), nullptr, 0, 0,
                            nullptr, 255));
  auto* link = dynamic_cast<GeneralResourceLink*>(mgr.Res_query(make_res_set(5, "WORDS_TRIE")));
  const WordSplitDict* d = static_cast<const WordSplitDict*>(link->pInnerRes);
  EXPECT_EQ(0u, d->bucketCount);
  EXPECT_FALSE(d->contains("a", 1));
  EXPECT_EQ(0, mgr.Res_delete(make_res_set(5, "WORDS_TRIE")));
}

TEST(SpliterLoader, OverfullBucketIsRefused) {
  // 256 copies of one word would need 256 entries in one bucket.
  std::string text;
  // The entry count of a bucket has 8 bits and ends at 255. Equal words always share a bucket, so
  // 256 copies overflow it wherever the hash puts them.
  for (int i = 0; i < 256; ++i) text += "same\n";
  ResLoader_Spliter loader(nullptr);
  Res* r = nullptr;
  loader.create_res(r, make_res_set(1, "WORDS_TRIE"), "memres");
  EXPECT_EQ(res_err::kBadRes,
            loader.load_imp(r, text.data(), text.size(), make_res_set(1, "WORDS_TRIE"), nullptr, 0,
                            0, nullptr, 255));
  loader.unload(r);
  // A missing link.
  EXPECT_EQ(-1, loader.load_imp(r = nullptr, text.data(), text.size(),
                                make_res_set(1, "WORDS_TRIE"), nullptr, 0, 0, nullptr, 255));
}

}  // namespace
