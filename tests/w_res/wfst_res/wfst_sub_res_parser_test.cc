/*
 * Checks the scrambling and unzipping of stored sections and the parsers that turn them into
 * tables. Plain bytes go through WfstWriter to get their stored form and digest, which Stored
 * keeps together and wraps as parser input. The codec tests damage length words and sizes, the
 * next tests compare decoded state maps and pinyin records with what was written, and the last one
 * runs the same digest and truncation checks over four kinds of table.
 */
#include "wfst/wfst_sub_res_parser.h"

#include <gtest/gtest.h>

#include "wfst/my_snappy_oxa.h"
#include "wfst/wfst_section_codec.h"
#include "wfst_writer/wfst_writer.h"

using wfst_writer::Section;
using wfst_writer::WfstWriter;

namespace {

// The input made by in() only points into these strings, so the Stored must outlive it. A
// temporary, as in stored(plain).in(true), lasts until the end of the full expression and so
// covers the parser call.
struct Stored {
  std::string bytes, md5;
  WfstSubResInput in(bool check) const {
    WfstSubResInput i;
    i.stored = bytes.data();
    i.storedSize = bytes.size();
    i.md5 = md5.c_str();
    i.checkMd5 = check;
    return i;
  }
};

// The digest is taken over the plain bytes, not the stored ones, so a reader can compare it only
// after unzipping.
Stored stored(const std::string& plain) {
  return Stored{WfstWriter::StoredBytes(Section{"X", plain, true, 0}), WfstWriter::Md5Hex(plain)};
}

}  // namespace

TEST(WfstSectionCodec, ScrambleIsUndoneByUnscrambleForEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string s = all;
  WfstSectionCodec::scramble(&s[0], s.size());
  // Comparing sorted copies shows that the 256 inputs gave 256 different outputs; if two had met
  // in one value, unscrambling could not tell them apart.
  std::string sorted = s;
  std::sort(sorted.begin(), sorted.end());
  std::string sortedAll = all;
  std::sort(sortedAll.begin(), sortedAll.end());
  EXPECT_EQ(sorted, sortedAll);  // a permutation
  WfstSectionCodec::unscramble(&s[0], s.size());
  EXPECT_EQ(s, all);
}

TEST(WfstSectionCodec, UnzipChecksLengthWordAndSizes) {
  Stored s = stored(std::string(5000, 'a') + "tail");
  std::unique_ptr<char[]> plain;
  uint64_t size = 0;
  ASSERT_EQ(WfstSectionCodec::unzip(s.bytes.data(), s.bytes.size(), 5004, &plain, &size), 0);
  EXPECT_EQ(std::string(plain.get(), size), std::string(5000, 'a') + "tail");
  // The data is intact and really holds 5004 bytes, so only the comparison with the expected size
  // can refuse it.
  EXPECT_EQ(WfstSectionCodec::unzip(s.bytes.data(), s.bytes.size(), 5003, &plain, &size), 15008);
  // Three bytes cannot even hold the 4-byte length word.
  EXPECT_EQ(WfstSectionCodec::unzip(s.bytes.data(), 3, -1, &plain, &size), 15008);
  std::string b = s.bytes;
  b[0] = 3;  // L below its own 4 bytes
  EXPECT_EQ(WfstSectionCodec::unzip(b.data(), b.size(), -1, &plain, &size), 15008);
  b = s.bytes;
  b[0] = static_cast<char>(b.size() + 1);  // L past the stored bytes
  EXPECT_EQ(WfstSectionCodec::unzip(b.data(), b.size(), -1, &plain, &size), 15008);
  // A length varint claiming far more than the data can expand to is
  // refused before anything is allocated.
  std::string huge("\x09\0\0\0\xff\xff\xff\xff\x0f", 9);
  // The length word 9 is right (4 bytes of its own plus 5), so that check passes. The varint ff ff
  // ff ff 0f then claims 4294967295 bytes with no data after it.
  EXPECT_EQ(WfstSectionCodec::unzip(huge.data(), huge.size(), -1, &plain, &size), 15008);
  b = s.bytes;
  b.resize(b.size() - 2);
  // The length word is rewritten to match the shortened data, so the damage has to be noticed
  // while decompressing.
  b[0] = static_cast<char>(b.size());
  EXPECT_EQ(WfstSectionCodec::unzip(b.data(), b.size(), -1, &plain, &size), 15008);
}

TEST(WfstSubResParser, StateMapWidensSignedValues) {
  std::unique_ptr<TriPhone2StateIdMap> m;
  // Four 16-bit values fill 8 bytes; the ninth is half a value and is dropped, leaving a count of
  // 4.
  std::string plain = WfstWriter::StateMapPlain({5, -1, 32767, -32768}) + "\x07";  // 9 bytes
  ASSERT_EQ(WfstSubResParser::stateMap(stored(plain).in(true), &m), 0);
  EXPECT_EQ(m->stateUnitCount, 4u);
  EXPECT_EQ(m->stateUnits, (std::vector<int32_t>{5, -1, 32767, -32768}));
  // These calls fit an index of (first - 1) x third + second: (1, 1, 2) gives 1 and (2, 1, 2)
  // gives 3, while (3, 0, 2) gives 4, just past the end. A stored -1 looks the same to the caller
  // as an index outside the map.
  EXPECT_EQ(m->unit(1, 1, 2), -1);
  EXPECT_EQ(m->unit(2, 1, 2), -32768);
  EXPECT_EQ(m->unit(3, 0, 2), -1);  // outside the map
  EXPECT_EQ(m->unit(0, 0, 2), -1);
  ASSERT_EQ(WfstSubResParser::stateMap(stored("").in(true), &m), 0);
  EXPECT_EQ(m->stateUnitCount, 0u);
  // The explicit length is needed because the bytes contain NULs; 7 bytes make 3 values and one
  // left over.
  std::string seven("\1\0\2\0\3\0\4", 7);
  ASSERT_EQ(WfstSubResParser::stateMap(stored(seven).in(false), &m), 0);
  EXPECT_EQ(m->stateUnitCount, 3u);
}

TEST(WfstSubResParser, PinyinRecords) {
  struct Case {
    const char* what;
    std::string plain;
    std::vector<std::pair<std::string, std::string>> expect;
  };
  // A record is key, NUL, value, NUL, line feed, and the line feed is what completes it: without
  // one the last record is dropped. A repeated key keeps its later value, and a record without
  // NULs becomes a key with an empty value.
  const Case cases[] = {
      {"records", std::string("a\0a1\0\nei\0ei4\0\n", 14), {{"a", "a1"}, {"ei", "ei4"}}},
      {"second value wins", std::string("a\0x\0\na\0y\0\n", 10), {{"a", "y"}}},
      {"last record without its line feed", std::string("a\0x\0\nb\0y\0", 9), {{"a", "x"}}},
      {"record without NULs", std::string("ab\n", 3), {{"ab", ""}}},
      {"empty", std::string(), {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Vowel2PinyinTable> t;
    ASSERT_EQ(WfstSubResParser::pinyin(stored(c.plain).in(true), &t), 0) << c.what;
    Vowel2PinyinTable::Map want(c.expect.begin(), c.expect.end());
    EXPECT_EQ(t->map, want) << c.what;
  }
}

// Every table refuses a damaged compressed section and, with checking on, a
// digest that does not match; with checking off the digest is not read.
TEST(WfstSubResParser, DigestAndDecompressionFailures) {
  std::string words, err;
  ASSERT_TRUE(WfstWriter::WordsPlain({{"w", {}, {}}}, false, {}, &words, &err));
  // The order must match the switch in run(), which picks the parser by index. The triphones are
  // in text form, which goes with the 1 passed to triphones().
  const std::string plains[] = {words, "-\na-b+c\n", WfstWriter::StateMapPlain({1}),
                                WfstWriter::PinyinPlain({{"a", "b"}})};
  for (int kind = 0; kind < 4; ++kind) {
    // Every call starts with empty tables and returns just the code, so no result depends on an
    // earlier run.
    auto run = [kind](const WfstSubResInput& in) {
      std::unique_ptr<WordSymsRes> w;
      std::unique_ptr<TriphoneSymsBase> t;
      std::unique_ptr<TriPhone2StateIdMap> m;
      std::unique_ptr<Vowel2PinyinTable> p;
      switch (kind) {
        case 0:
          return WfstSubResParser::words(in, true, &w);
        case 1:
          return WfstSubResParser::triphones(in, 1, &t);
        case 2:
          return WfstSubResParser::stateMap(in, &m);
        default:
          return WfstSubResParser::pinyin(in, &p);
      }
    };
    Stored s = stored(plains[kind]);
    EXPECT_EQ(run(s.in(true)), 0) << kind;
    Stored bad = s;
    // Swaps one digit for another that is sure to differ, keeping the digest's length and form.
    bad.md5[5] = bad.md5[5] == '0' ? '1' : '0';
    EXPECT_EQ(run(bad.in(true)), 15008) << kind;
    EXPECT_EQ(run(bad.in(false)), 0) << kind;
    WfstSubResInput none = s.in(true);
    // With checking on, a missing digest is an error and does not switch the check off.
    none.md5 = nullptr;
    EXPECT_EQ(run(none), 15008) << kind;
    Stored cut = s;
    // The length word now counts one byte more than is stored. Checking is off, so the refusal
    // cannot come from the digest.
    cut.bytes.resize(cut.bytes.size() - 1);
    EXPECT_EQ(run(cut.in(false)), 15008) << kind;
  }
}
