// Dictionary tries of the number grammar resource: child maps of the three
// modes, hashed overflow lists, the signed hash, empty trees.
#include "nlp_hashmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "nlp_grammar_format.h"
#include "nlp_test_util.h"

namespace {

// Walks `word` from the root; true with the labels when a word ends there.
bool Lookup(const NlpDictView& d, const std::u16string& word, std::vector<std::u16string>* labels) {
  labels->clear();
  int64_t state = kNlpTrieRoot;
  _searchResult hit;
  for (char16_t c : word)
    if (!GPSuffixTreeMatchChar(d, static_cast<uint16_t>(c), &state, &hit)) return false;
  for (uint32_t i = 0; i < hit.count; ++i) {
    uint64_t off = 0;
    uint32_t bytes = 0;
    if (!GetValueName(hit, i, &off, &bytes)) continue;
    std::u16string name;
    for (uint32_t b = 0; b + 1 < bytes; b += 2) name.push_back(nlp_fmt::U16(d.data + off + b));
    labels->push_back(name);
  }
  return hit.count != 0;
}

std::string Grammar(const std::string& dict_line, const std::string& words) {
  return dict_line + "\n" + words + "state s\nfinal s\n";
}

// The root's child map of the grammar's own dictionary, from the image start.
size_t RootMap(const num_grammar::Image& im) {
  const size_t data = im.layout.dict_data.back();
  const size_t tree = data + nlp_fmt::U32(&im.bytes[data + 4]);
  return tree + nlp_fmt::U32(&im.bytes[tree + nlp_fmt::kNodeChildMap]);
}

uint16_t SignedBucket(uint16_t c, uint32_t buckets) {
  const uint8_t b[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
  return hashmap_hash(b, 2, buckets);
}

// The hash over signed bytes, written out as C code with signed char would
// compute it; the unsigned form differs only for bytes from 0x80 up.
TEST(NlpHashmap, HashOfSignedBytes) {
  for (uint32_t c = 0; c < 0x10000; c += 7) {
    int h = 0;
    const signed char bytes[2] = {static_cast<signed char>(static_cast<int8_t>(c & 0xFF)),
                                  static_cast<signed char>(static_cast<int8_t>(c >> 8))};
    for (signed char b : bytes) {
      h = ((h & 0x0FFF) * 16) + b;
      const int g = h & 0xF000;
      if (g != 0) h = (h ^ (g / 256)) & ~g;
    }
    ASSERT_EQ(SignedBucket(static_cast<uint16_t>(c), 1024), static_cast<uint16_t>(h & 1023)) << c;
    if ((c & 0x8080) == 0) {
      ASSERT_EQ(num_grammar::UnsignedHash(static_cast<uint16_t>(c), 1024), h & 1023) << c;
    }
  }
  EXPECT_EQ(hashmap_getMod(0), 1u);
  EXPECT_EQ(hashmap_getMod(1), 1u);
  EXPECT_EQ(hashmap_getMod(5), 8u);
  EXPECT_EQ(hashmap_getMod(8), 8u);
}

// Every word of a dictionary is found with its labels in each map mode;
// prefixes and extensions that are no words are not.
TEST(NlpHashmap, ModesFindEveryWord) {
  const std::string words = "a A\nab AB B\nabc ABC\nb B\nü U\n中 Z\n中文 ZW\nx\\u00E9 X\n";
  const std::map<std::u16string, std::vector<std::u16string>> expect = {
      {u"a", {u"A"}}, {u"ab", {u"AB", u"B"}}, {u"abc", {u"ABC"}}, {u"b", {u"B"}},
      {u"ü", {u"U"}}, {u"中", {u"Z"}},        {u"中文", {u"ZW"}}, {u"x\u00e9", {u"X"}}};
  for (const char* line : {"dict d mode=0", "dict d mode=1", "dict d mode=2", "dict d mode=1 extra",
                           "dict d mode=1 hash=unsigned"}) {
    SCOPED_TRACE(line);
    std::unique_ptr<nlptest::Grammar> g = nlptest::Load(Grammar(line, words));
    const NlpDictView& d = g->res.pool().dicts.back();
    std::vector<std::u16string> labels;
    for (const auto& w : expect) {
      EXPECT_TRUE(Lookup(d, w.first, &labels));
      EXPECT_EQ(labels, w.second);
    }
    for (const char16_t* no : {u"abcd", u"ac", u"c", u"文", u"x", u"\u00e9"})
      EXPECT_FALSE(Lookup(d, no, &labels));
  }
}

// Two root children in one bucket: the bucket holds 0xFFFF and the index of
// an overflow list, which holds both. A bucket damaged to hold another
// character hides the listed ones, though the list still holds them.
TEST(NlpHashmap, OverflowListsAndForeignBuckets) {
  // Three children, M = 4: c1 and c2 share a bucket, c3 has one of its own
  // (for small M the bucket follows the high byte).
  const uint16_t c1 = 0x4E00, c2 = 0x4E01;
  uint16_t c3 = 0;
  for (uint16_t c = 0x4F00; c < 0x5400 && c3 == 0; c += 0x100)
    if (SignedBucket(c, 4) != SignedBucket(c1, 4)) c3 = c;
  ASSERT_EQ(SignedBucket(c1, 4), SignedBucket(c2, 4));
  ASSERT_NE(c3, 0);
  auto esc = [](uint16_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", c);
    return std::string(buf);
  };
  const std::string words = esc(c1) + " L1\n" + esc(c2) + " L2\n" + esc(c3) + " L3\n";
  num_grammar::Image im = nlptest::Write(Grammar("dict d mode=1", words));
  const size_t map = RootMap(im);
  ASSERT_EQ(nlp_fmt::U16(&im.bytes[map + nlp_fmt::kMapBuckets]), 4);
  const size_t bucket1 = map + nlp_fmt::kMapEntries + 8 * SignedBucket(c1, 4);
  const size_t bucket3 = map + nlp_fmt::kMapEntries + 8 * SignedBucket(c3, 4);
  EXPECT_EQ(nlp_fmt::U16(&im.bytes[bucket1]), 0xFFFF);
  {
    nlp_res res;
    ASSERT_EQ(res.res_create(im.bytes.data(), im.bytes.size()), 0);
    std::vector<std::u16string> labels;
    for (uint16_t c : {c1, c2, c3})
      EXPECT_TRUE(Lookup(res.pool().dicts.back(), std::u16string(1, c), &labels));
  }
  // Bucket of c1 and c2 now holds c3 (with c3's child): neither is found.
  num_grammar::SetU16(&im, bucket1, c3);
  num_grammar::SetU32(&im, bucket1 + 4, nlp_fmt::U32(&im.bytes[bucket3 + 4]));
  nlp_res res;
  ASSERT_EQ(res.res_create(im.bytes.data(), im.bytes.size()), 0);
  std::vector<std::u16string> labels;
  EXPECT_FALSE(Lookup(res.pool().dicts.back(), std::u16string(1, c1), &labels));
  EXPECT_FALSE(Lookup(res.pool().dicts.back(), std::u16string(1, c2), &labels));
  EXPECT_TRUE(Lookup(res.pool().dicts.back(), std::u16string(1, c3), &labels));
  EXPECT_EQ(labels, std::vector<std::u16string>{u"L3"});
}

// A character with a low byte from 0x80 up is found through the signed hash;
// a dictionary built with unsigned bytes puts it where lookups do not go.
TEST(NlpHashmap, SignedHashOfHighBytes) {
  // Twenty root children: M = 32, where the sign of the low byte shows.
  const std::u16string others = u"abcdefghijklmnopqrs";
  uint16_t high = 0;
  for (uint16_t c = 0xE0; c <= 0xFF && high == 0; ++c)
    if (SignedBucket(c, 32) != num_grammar::UnsignedHash(c, 32)) high = c;
  ASSERT_NE(high, 0);
  std::string words;
  for (char16_t o : others) words += std::string(1, static_cast<char>(o)) + " L\n";
  char esc[16];
  std::snprintf(esc, sizeof esc, "\\u%04X H\n", high);
  words += esc;
  std::vector<std::u16string> labels;
  std::unique_ptr<nlptest::Grammar> good = nlptest::Load(Grammar("dict d mode=1", words));
  EXPECT_TRUE(Lookup(good->res.pool().dicts.back(), std::u16string(1, high), &labels));
  std::unique_ptr<nlptest::Grammar> bad =
      nlptest::Load(Grammar("dict d mode=1 hash=unsigned", words));
  EXPECT_FALSE(Lookup(bad->res.pool().dicts.back(), std::u16string(1, high), &labels));
  for (char16_t o : others)
    EXPECT_TRUE(Lookup(bad->res.pool().dicts.back(), std::u16string(1, o), &labels));
}

// A tree offset of 0 matches nothing, whatever the data holds; so does a
// dictionary without words.
TEST(NlpHashmap, TreeOffsetZero) {
  num_grammar::Image im = nlptest::Write(Grammar("dict d mode=2", "ab A\n"));
  num_grammar::SetU32(&im, im.layout.dict_data.back() + nlp_fmt::kDictTreeOffset, 0);
  nlp_res res;
  ASSERT_EQ(res.res_create(im.bytes.data(), im.bytes.size()), 0);
  std::vector<std::u16string> labels;
  EXPECT_FALSE(Lookup(res.pool().dicts.back(), u"ab", &labels));
  EXPECT_FALSE(Lookup(res.pool().dicts.back(), u"a", &labels));
  std::unique_ptr<nlptest::Grammar> empty = nlptest::Load("state s\nfinal s\n");
  EXPECT_FALSE(Lookup(empty->res.pool().dicts.back(), u"a", &labels));
}

}  // namespace
