// Word filters: one table per language of items, filtered words and codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsa/fsa_res_loader.h"

namespace {

// One row of a table. Both `out` and `rc` are checked for each row, so a failing item still pins
// the text kept up to the fault: "ab@" expects code 15114 and "ab".
struct FilterCase {
  const char* name;
  std::string item;
  std::string out;
  int rc;
};

// Runs the load filter (or the update filter) of `lang` over every case.
void run(FSA_LANGUAGE_TYPE lang, const std::vector<FilterCase>& cases, bool update = false,
         bool statement = true) {
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new loader for each case keeps one case's language table or fault from reaching the next.
    Fsa_res_loader p;
    if (statement) {
      p.updateType(lang);
    }
    // The seed shows that the filter replaces the output: appending to it, or leaving it alone on
    // a fault, would fail the comparison below.
    std::string out = "stale";
    std::string item = c.item;  // NUL-terminated copy
    // The length given to the filters counts the closing NUL, so "ab@" is passed as 4 bytes.
    int n = static_cast<int>(item.size()) + 1;
    int rc = update ? p.filterWordItemForUpdate(out, item.c_str(), n)
                    : p.filterWordItem(out, item.c_str(), n);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(out, c.out);
  }
}

TEST(FsaWordFilter, Gbk) {
  // Literals are split where the next character is a hex digit, since "\xA2b" would be read as one
  // escape. A dropped hyphen costs one byte, but an underscore also swallows its successor:
  // "ab_cd" loses "_c". At the end of the item an at sign fails just as a lone lead byte does.
  run(FSA_LANGUAGE_NONE, {
                             {"ascii", "Hello-World 3.5", "HelloWorld 35", 0},
                             {"gbk characters", "\xB1\xB1\xBE\xA9", "\xB1\xB1\xBE\xA9", 0},
                             {"ends in at sign", "ab@", "ab", 15114},
                             {"underscore takes the next byte", "ab_cd", "abd", 0},
                             {"gbk symbol area dropped",
                              "a\xA1\xA2"
                              "b",
                              "ab", 0},
                             {"lead 0xAA with high trail dropped", "\xAA\xB0x", "x", 0},
                             {"lead 0xF8 low trail kept", "\xF8\x40", "\xF8\x40", 0},
                             {"lone lead byte at end", "ab\xB1", "ab", 15114},
                             {"control bytes dropped",
                              "a\x01\x1F"
                              "b\x7F",
                              "ab", 0},
                             {"0xFF dropped",
                              "a\xFF"
                              "b",
                              "ab", 0},
                         });
  // The capital surviving here and in the dialect row tells this table from the Thai, India and
  // Russian ones, which would give a small "a".
  run(FSA_LANGUAGE_MAIN, {{"main is gbk", "Ab\xB1\xB1", "Ab\xB1\xB1", 0}});
  run(FSA_LANGUAGE_DIALECT, {{"dialect is gbk", "Ab", "Ab", 0}});
}

TEST(FsaWordFilter, Thai) {
  // The kept range runs from E0 B8 81 to E0 B9 9F; E0 B9 A0, one past it, is dropped as a whole
  // three-byte character. C3 A9 is skipped when "xyz" follows but is a fault when it closes the
  // item.
  run(FSA_LANGUAGE_THAI,
      {
          {"thai, letters lower-cased", "\xE0\xB8\x81\xE0\xB9\x9F Ab1",
           "\xE0\xB8\x81\xE0\xB9\x9F ab1", 0},
          {"accented latin letter dropped byte by byte", "a\xC3\xA9xyz", "axyz", 0},
          {"accented letter among last two bytes", "ab\xC3\xA9", "ab", 15114},
          {"outside the thai block", "\xE0\xB9\xA0xy", "xy", 0},
      });
}

TEST(FsaWordFilter, India) {
  run(FSA_LANGUAGE_INDIA,
      {
          {"devanagari kept", "\xE0\xA4\xBF\xE0\xA5\x9E", "\xE0\xA4\xBF\xE0\xA5\x9E", 0},
          {"devanagari digit zero dropped", "\xE0\xA5\xA6xy", "xy", 0},
          {"letters lower-cased", "AB", "ab", 0},
      });
}

TEST(FsaWordFilter, Russian) {
  // The letters cover each way of lowering. D0 90 becomes D0 B0 by adding 0x20 to the second byte,
  // D0 A0 becomes D1 80 because the lead byte changes too, and D0 81 becomes D1 91, outside both
  // patterns.
  const std::string capitals = "\xD0\x90\xD0\x9F\xD0\xA0\xD0\xAF\xD0\x81";  // A P R Ya Io
  const std::string smalls = "\xD0\xB0\xD0\xBF\xD1\x80\xD1\x8F\xD1\x91";
  // A hyphen's fate depends on what follows it: kept before a Russian letter, dropped before a
  // digit, a fault at the end.
  run(FSA_LANGUAGE_RUSSIAN,
      {
          {"capitals lower-cased", capitals, smalls, 0},
          {"hyphen between words kept", "\xD0\xB0-\xD0\xB1", "\xD0\xB0-\xD0\xB1", 0},
          {"hyphen before digit dropped", "\xD0\xB0-1",
           "\xD0\xB0"
           "1",
           0},
          {"hyphen at end", "\xD0\xB0-", "\xD0\xB0", 15114},
          {"ukrainian ie dropped", "\xD0\x84x", "x", 0},
          {"small io kept, d1 92 dropped", "\xD1\x91\xD1\x92", "\xD1\x91", 0},
          {"ascii lower-cased", "AbC", "abc", 0},
      });
  // The language statement fills the table for the words after it.
  Fsa_res_loader raw;
  FSA_LANGUAGE_TYPE lang = FSA_LANGUAGE_NONE;
  const std::string text = "%LanguageType:russian;";
  // `updateType` is not called on this loader, so the lowering checked below can come only from
  // this parse. The parser's length leaves out the NUL, unlike the filter's.
  ASSERT_EQ(raw.parseFsaFile(text.data(), text.size(), lang), 0);
  std::string out;
  EXPECT_EQ(raw.filterWordItem(out, capitals.c_str(), static_cast<int>(capitals.size()) + 1), 0);
  EXPECT_EQ(out, smalls);
}

TEST(FsaWordFilter, RussianSingleWordUpdateLowerCases) {
  // The update of a russian grammar fills the table from the grammar's type,
  // so a single-word update (load filter) lowers capitals as the grammar did.
  Fsa_res_loader p;
  p.updateType(FSA_LANGUAGE_RUSSIAN);
  const std::string word = "\xD0\x90\xD0\x91";
  ASSERT_EQ(p.parseFsaForUpdate(word.data(), word.size(), "s"), 0);
  // Stops the test before `slotBlocks[0]` is read from an empty list.
  ASSERT_EQ(p.slotBlocks.size(), 1u);
  EXPECT_EQ(p.slotBlocks[0].words, std::vector<std::string>{"\xD0\xB0\xD0\xB1"});
}

TEST(FsaWordFilter, Japanese) {
  // Unlike the Thai table, this one takes C3 A9 and the following "x" as a unit of three bytes,
  // leaving "yz". Case is kept as well.
  run(FSA_LANGUAGE_JAPANESE, {
                                 {"kana and kanji kept", "\xE3\x81\x82\xE3\x82\xA2\xE6\x97\xA5",
                                  "\xE3\x81\x82\xE3\x82\xA2\xE6\x97\xA5", 0},
                                 {"case, hyphen, slash kept", "Ab-c/d 1", "Ab-c/d 1", 0},
                                 {"two-byte character takes the next byte", "\xC3\xA9xyz", "yz", 0},
                                 {"full-width signs", "\xEF\xBC\x85\xEF\xBF\xA5\xEF\xBC\x80",
                                  "\xEF\xBC\x85\xEF\xBF\xA5", 0},
                             });
}

TEST(FsaWordFilter, UpdateFilters) {
  // Update filters report 15314 where the load filters report 15114; the text kept before the
  // fault is the same.
  run(FSA_LANGUAGE_NONE, {{"gbk fault", "ab@", "ab", 15314}}, true);
  run(FSA_LANGUAGE_THAI, {{"thai fault", "ab\xC3\xA9", "ab", 15314}}, true);
  run(FSA_LANGUAGE_RUSSIAN,
      {{"russian lowers", "\xD0\x90", "\xD0\xB0", 0}, {"russian fault", "a-", "a", 15314}}, true);
  run(FSA_LANGUAGE_JAPANESE, {{"japanese", "\xE3\x81\x82", "\xE3\x81\x82", 0}}, true);
  // India grammars are UTF-8: their update filter is the India filter.
  run(FSA_LANGUAGE_INDIA,
      {{"devanagari",
        "\xE0\xA4\xBF"
        "A",
        "\xE0\xA4\xBF"
        "a",
        0},
       {"india fault", "ab\xE0\xA4", "ab", 15314}},
      true);
}

}  // namespace
