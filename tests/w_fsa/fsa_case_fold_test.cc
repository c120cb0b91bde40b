// Case folding of grammar words: ASCII capitals in either encoding, Cyrillic
// capitals in UTF-8 text, and the bytes of every other character kept as
// they are (a GBK pair whose trail byte lies among the ASCII capitals, UTF-8
// characters of two to four bytes, cut characters, stray bytes).
#include "fsa_case_fold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FsaCaseFold, CapitalsFoldOtherCharactersStay) {
  // 81 41 and 81 61 are two GBK characters, not each other's case.
  const std::string kGbkA = "\x81\x41", kGbka = "\x81\x61";
  const std::string kOUmlaut = "\xC3\x96", kEuro = "\xE2\x82\xAC", kSmile = "\xF0\x9F\x98\x80";
  struct Row {
    const char* name;
    std::string text;
    bool utf8;
    std::string lower;
  };
  const std::vector<Row> rows = {
      {"ASCII", "Turn ON 2 o'Clock", false, "turn on 2 o'clock"},
      {"ASCII in UTF-8 text", "StOp", true, "stop"},
      {"GBK trail bytes", kGbkA + "B" + kGbka + "b", false, kGbkA + "b" + kGbka + "b"},
      {"GBK lone lead byte at the end", "A\x81", false, "a\x81"},
      // Privet with Io and Ya (U+0401, U+042F).
      {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\x81\xD0\xAF", true,
       "\xD0\xBF\xD1\x80\xD0\xB8\xD1\x91\xD1\x8F"},
      // The same bytes in GBK text are a GBK character.
      {"Cyrillic bytes in GBK text", "\xD0\x9F", false, "\xD0\x9F"},
      {"Latin-1 capital", kOUmlaut + "ffne", true, kOUmlaut + "ffne"},
      {"three-byte character, then a capital", kEuro + "A", true, kEuro + "a"},
      {"four-byte character, then a capital", kSmile + "A", true, kSmile + "a"},
      // A lead byte without its continuation bytes does not take the capital after it.
      {"cut UTF-8 characters", std::string("\xD0") + "A\xE2\x82", true,
       std::string("\xD0") + "a\xE2\x82"},
      {"stray continuation byte", std::string("\x80") + "Q", true, std::string("\x80") + "q"},
      {"empty", "", true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fsa_case::lower(r.text, r.utf8), r.lower);
    EXPECT_EQ(fsa_case::lower(r.lower, r.utf8), r.lower);
  }
}

// Over every character of two UTF-8 bytes: the Cyrillic capitals
// U+0400..U+042F go to their small letters, nothing else changes.
TEST(FsaCaseFold, CyrillicCapitalsOverTheTwoByteRange) {
  auto utf8 = [](unsigned cp) {
    return std::string{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  };
  for (unsigned cp = 0x80; cp < 0x800; ++cp) {
    SCOPED_TRACE(cp);
    const unsigned small = cp < 0x400 || cp > 0x42F ? cp : cp < 0x410 ? cp + 0x50 : cp + 0x20;
    EXPECT_EQ(fsa_case::lower(utf8(cp), true), utf8(small));
  }
}

}  // namespace
