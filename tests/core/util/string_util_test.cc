/*
 * Tests the text helpers in sp with tables of inputs and hand-written results, covering splitting,
 * trimming, character length, number formatting, file reading and wide-to-narrow conversion. Many
 * rows turn on how bytes group into characters: a width of 2 pairs a lead byte with the next byte,
 * 3 takes three bytes, and sp::kUtf8Width reads the length from the UTF-8 lead byte. A separator
 * or space inside such a group is part of the character. Random text checks that splitting loses
 * nothing, and the file tests write their own input to the temporary directory.
 */
#include "util/string_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// One call of the narrow split_str and the pieces it should add. The flags stand in the order of
// the function's parameters, so a row reads like the call itself.
struct SplitCase {
  const char* text;
  const char* seps;
  bool trim, skip_empty, quotes, strip_quotes, double_byte;
  Pieces want;
};

TEST(SplitStr, Table) {
  // Empty text gives no piece at all, while a lone separator gives two empty ones. In the
  // double-byte rows, B0 2C is one character when the flag is set, so only the second comma
  // splits. With the flag off, both commas split and leave an empty piece between them. The row B1
  // A1 A1 A1 must be read from the front in pairs: the last pair is a full-width space and goes,
  // while the A1 before it belongs to the first character and stays.
  const SplitCase cases[] = {
      {"a,,b", ",", false, false, false, false, false, {"a", "", "b"}},
      {"a,,b", ",", false, true, false, false, false, {"a", "b"}},
      {"a, ,b", ",", true, false, false, false, false, {"a", "", "b"}},
      {"a,b,", ",", false, false, false, false, false, {"a", "b", ""}},
      {",", ",", false, false, false, false, false, {"", ""}},
      {"", ",", false, false, false, false, false, {}},
      {"a b;c", " ;", false, false, false, false, false, {"a", "b", "c"}},
      {" \t a \n", ",", false, false, false, false, false, {" \t a \n"}},
      {" \t a \n", ",", true, false, false, false, false, {"a"}},
      // Quotes: nothing splits inside; strip takes the enclosing pair off.
      {"x,\"a,b\",y", ",", false, false, true, true, false, {"x", "a,b", "y"}},
      {"x,\"a,b\",y", ",", false, false, true, false, false, {"x", "\"a,b\"", "y"}},
      {"x,\"a,b\",y", ",", false, false, false, true, false, {"x", "\"a", "b\"", "y"}},
      {"'a\"b',c", ",", false, false, true, true, false, {"a\"b", "c"}},
      {"\"a,b", ",", false, false, true, true, false, {"a,b"}},  // never closed
      {"\",x", ",", false, false, true, true, false, {",x"}},
      {"\"", ",", false, false, true, true, false, {""}},
      {"\"\",a", ",", false, false, true, true, false, {"", "a"}},
      {"a\"b\"c,d", ",", false, false, true, true, false, {"a\"b\"c", "d"}},
      {"\"a\"b,c", ",", false, false, true, true, false, {"\"a\"b", "c"}},  // not enclosed: whole
      // Double-byte: a GBK character whose second byte is a separator stays whole.
      {"\xB0\x2C,z", ",", false, false, false, false, true, {"\xB0\x2C", "z"}},
      {"\xB0\x2C,z", ",", false, false, false, false, false, {"\xB0", "", "z"}},
      {"\xA1\xA1 w\xA1\xA1", ",", true, false, false, false, true, {"w"}},
      {"\xA1\xA1 w\xA1\xA1", ",", true, false, false, false, false, {"\xA1\xA1 w\xA1\xA1"}},
      {"\xB1\xA1\xA1\xA1", ",", true, false, false, false, true, {"\xB1\xA1"}},
      {"a\xFF", ",", false, false, false, false, true, {"a\xFF"}},
  };
  for (const SplitCase& c : cases) {
    // The piece already in the vector must survive, because split_str appends to its output and
    // does not clear it.
    Pieces got{"kept"};
    EXPECT_EQ(sp::split_str(c.text, got, c.seps, c.trim, c.skip_empty, c.quotes, c.strip_quotes,
                            c.double_byte),
              0);
    Pieces want{"kept"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(got, want) << "text [" << c.text << "] seps [" << c.seps << "]";
  }
}

// Without quotes, trimming or skipping, the pieces joined by the separator
// give the text back, and in double-byte mode no piece ends inside a
// character (checked by re-splitting every piece: it must stay whole).
TEST(SplitStr, PiecesJoinBackToTheText) {
  // The comma is listed twice to make separators more frequent, and the high bytes often land
  // right before one. A braced list has no closing NUL, so sizeof gives exactly the seven choices.
  const char alphabet[] = {'a', ',', ',', '\xB0', '\xA1', ' ', '\x80'};
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % sizeof alphabet];
    for (bool db : {false, true}) {
      Pieces got;
      sp::split_str(text.c_str(), got, ",", false, false, false, false, db);
      if (text.empty()) {
        EXPECT_TRUE(got.empty());
        continue;
      }
      std::string joined;
      // The separator goes before every piece but the first, so empty pieces at the start, middle
      // or end each bring back their own comma.
      for (size_t k = 0; k < got.size(); ++k) joined += (k ? "," : "") + got[k];
      ASSERT_EQ(joined, text) << "double-byte " << db;
      for (size_t k = 0; k + 1 < got.size() && db; ++k) {
        // A piece followed by a separator must not end with a lead byte that
        // would have swallowed that separator.
        const std::string& p = got[k];
        size_t i = 0;
        while (i < p.size()) i += sp::is_quanjiao(p.c_str() + i) ? 2 : 1;
        ASSERT_EQ(i, p.size()) << "piece " << k << " of [" << text << "]";
      }
    }
  }
}

// A piece keeps at most 16383 characters. The other 3617 x's are dropped up to the next separator
// and do not start a piece of their own, which is why there are still two pieces and "y" is
// intact.
TEST(SplitStr, LongPiecesAreCut) {
  std::string text = std::string(20000, 'x') + ",y";
  Pieces got;
  sp::split_str(text.c_str(), got, ",", false, false, false, false, false);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(16383, 'x'));
  EXPECT_EQ(got[1], "y");
}

TEST(SplitStr, WideTable) {
  using W = std::vector<std::wstring>;
  struct WideCase {
    const wchar_t* text;
    bool trim, skip_empty, quotes, strip_quotes;
    W want;
  };
  // The wide version has no double-byte flag. Trimming takes off spaces and control characters but
  // leaves the ideographic space U+3000, unlike the narrow version, which removes the GBK
  // full-width space in double-byte mode.
  const WideCase cases[] = {
      {L"a,,b", false, false, false, false, {L"a", L"", L"b"}},
      {L"a,,b", false, true, false, false, {L"a", L"b"}},
      {L" a\x3000 ,\x001F b", true, false, false, false, {L"a\x3000", L"b"}},
      {L"\x1001F a\x2001F", true, false, false, false, {L"a"}},  // low 16 bits 0x1F
      {L"x,\"a,b\",y", false, false, true, true, {L"x", L"a,b", L"y"}},
      {L"\x4E2D,\x6587", false, false, false, false, {L"\x4E2D", L"\x6587"}},
  };
  for (const WideCase& c : cases) {
    W got;
    sp::split_str(c.text, got, L",", c.trim, c.skip_empty, c.quotes, c.strip_quotes);
    EXPECT_EQ(got, c.want);
  }
}

// Unlike split_str, this function drops empty pieces without being asked, so ",,," gives nothing.
// It takes a std::string, and an embedded NUL splits the text even though it is not in the
// separator list.
TEST(SplitFullStr, Table) {
  struct Case {
    std::string text;
    const char* seps;
    int width;
    Pieces want;
  };
  // Width decides which separators are hidden. In E4 B8 ~ ~ z with width 3, the first tilde is the
  // third byte of the character and stays, and the second one splits. With kUtf8Width a sequence
  // stops at the first byte that cannot continue it, so a tilde after a broken character still
  // splits.
  const Case cases[] = {
      {"a,,b,", ",", 2, {"a", "b"}},
      {",,,", ",", 2, {}},
      {"", ",", 2, {}},
      {std::string("a\0b", 3), ",", 1, {"a", "b"}},
      {"\xB0,x,y", ",", 2, {"\xB0,x", "y"}},         // GBK pair hides the comma
      {"\xE4\xB8,~z~", "~", 3, {"\xE4\xB8,", "z"}},  // UTF-8 width 3
      {"\xE4\xB8~~z", "~", 3, {"\xE4\xB8~", "z"}},
      {"a~\xE4", "~", 3, {"a", "\xE4"}},
      {"a~\xE4\xB8", "~", 3, {"a", "\xE4\xB8"}},  // cut at the end
      {"\xB0,x", ",", 1, {"\xB0", "x"}},
      {"\xB0,x", ",", 0, {"\xB0", "x"}},  // width below 1 acts as 1
      // UTF-8 by lead byte: a 3-byte character no longer swallows the "~" after it.
      {"\xE5\xA5\xBD~\xE5\x98\x85~", "~", sp::kUtf8Width, {"\xE5\xA5\xBD", "\xE5\x98\x85"}},
      {"\xC3\xA9~a", "~", sp::kUtf8Width, {"\xC3\xA9", "a"}},
      {"\xF0\x9F\x98\x80~a", "~", sp::kUtf8Width, {"\xF0\x9F\x98\x80", "a"}},
      {"\xE4~~z", "~", sp::kUtf8Width, {"\xE4", "z"}},  // broken sequence keeps the separator
      {"\xA1~b", "~", sp::kUtf8Width, {"\xA1", "b"}},   // stray continuation byte
  };
  for (const Case& c : cases) {
    // As with split_str, results are added after what the vector already holds.
    Pieces got{"kept"};
    EXPECT_EQ(sp::split_full_str(c.text, got, c.seps, c.width), 0);
    Pieces want{"kept"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(got, want) << "[" << c.text << "] width " << c.width;
  }
}

TEST(TrimStr, Table) {
  struct Case {
    std::string in;
    char extra;
    bool double_byte;
    int width;
    std::string want;
  };
  // Control characters are always trimmed, but a plain space only when it is the extra character:
  // with '~' as extra, the leading blanks of "  word" stay. Trimming touches the two ends only, so
  // the tilde inside "a ~b" is kept.
  const Case cases[] = {
      {"  word\t", ' ', false, 2, "word"},
      {"  word\t", '~', false, 2, "  word"},
      {"~~a ~b~\n", '~', false, 2, "a ~b"},
      {"\"v\"", '"', false, 2, "v"},
      {"\t\n\x1F", ' ', false, 2, ""},
      {"", ' ', false, 2, ""},
      {"\xA1\xA1x\xA1\xA1", ' ', true, 2, "x"},
      {"\xA1\xA1x\xA1\xA1", ' ', false, 2, "\xA1\xA1x\xA1\xA1"},
      {"\xB1\xA1\xA1\xA1 ", ' ', true, 2, "\xB1\xA1"},  // A1 A1 across a pair is not a space
      {"\xE4\xB8\x20 ", ' ', true, 3, "\xE4\xB8\x20"},  // width 3 keeps the pair's third byte
      {"\xE4\xB8\x20 ", ' ', true, 2, "\xE4\xB8"},
      {"~\xEC\x95\x88~\x01", '~', true, sp::kUtf8Width, "\xEC\x95\x88"},
      {"\xA1\xA1x", ' ', true, sp::kUtf8Width, "\xA1\xA1x"},  // no GBK space in UTF-8
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    // The return value is the length after trimming, in bytes.
    EXPECT_EQ(sp::trim_str(s, c.extra, c.double_byte, c.width), static_cast<int>(c.want.size()));
    EXPECT_EQ(s, c.want) << "[" << c.in << "]";
    // Leaving out the width must act the same as passing 2, so those rows are run again with the
    // default.
    if (c.width == 2) {
      std::string t = c.in;
      sp::trim_str(t, c.extra, c.double_byte);
      EXPECT_EQ(t, c.want);
    }
  }
}

// char_bytes gives the length of the character at the start of a range and never goes past its
// end: E4 B8 with width 3 counts 2. A lead byte followed by NUL, or FF, which is no lead byte,
// counts as 1, so a caller stepping by the result always moves on.
TEST(CharBytes, Table) {
  struct Case {
    std::string text;
    int width;
    size_t want;
  };
  const Case cases[] = {
      {"a", 2, 1},
      {"\xB0\xA1", 2, 2},
      {"\xB0", 2, 1},  // lead at the end
      {std::string("\xB0\0", 2), 2, 1},
      {"\xFF\xA1", 2, 1},
      {"\xE4\xB8\xAD", 3, 3},
      {"\xE4\xB8", 3, 2},  // cut at the end
      {"\xB0\xA1x", 0, 1},
      {"\xC3\xA9x", sp::kUtf8Width, 2},
      {"\xE4\xB8\xADx", sp::kUtf8Width, 3},
      {"\xF0\x9F\x98\x80x", sp::kUtf8Width, 4},
      {"\xE4\xB8~", sp::kUtf8Width, 2},
      {"\xE4~~", sp::kUtf8Width, 1},
      {"\x80\x80", sp::kUtf8Width, 1},
      {"\xF8\x80\x80", sp::kUtf8Width, 1},
  };
  for (const Case& c : cases) {
    // The end is passed as a pointer, so the row with an embedded NUL is tested at its full
    // length.
    const char* b = c.text.data();
    EXPECT_EQ(sp::char_bytes(b, b + c.text.size(), c.width), c.want)
        << "[" << c.text << "] width " << c.width;
  }
}

TEST(SmallHelpers, Table) {
  EXPECT_TRUE(sp::is_quanjiao("\xB0\xA1"));
  // The second byte may be plain ASCII. It only has to be there, as the lone B0 below shows, where
  // the next byte is the closing NUL.
  EXPECT_TRUE(sp::is_quanjiao("\x80x"));
  EXPECT_FALSE(sp::is_quanjiao("\xFF\xA1"));
  EXPECT_FALSE(sp::is_quanjiao("\xB0"));
  EXPECT_FALSE(sp::is_quanjiao("ab"));
  EXPECT_FALSE(sp::is_quanjiao(nullptr));

  // A null format means plain decimal.
  EXPECT_EQ(sp::itostr(-5, nullptr), "-5");
  EXPECT_EQ(sp::itostr(42, "%05d"), "00042");
  EXPECT_EQ(sp::itostr(255, "0x%X"), "0xFF");
  EXPECT_EQ(sp::itostr(7, "%2000d").size(), 1023u);  // cut, never overrun
}

// Gives the file tests a way to create input with exact bytes.
class FileHelpers : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = testing::TempDir() + name;
    // Binary mode keeps newlines, NUL and FF bytes exactly as given, which the chunk sizes in
    // ReadTextFile rely on.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
};

TEST_F(FileHelpers, IsFileExist) {
  EXPECT_TRUE(sp::is_file_exist(Write("core_str_exist.txt", "x").c_str()));
  // A directory counts as existing too, not only a regular file.
  EXPECT_TRUE(sp::is_file_exist(testing::TempDir().c_str()));
  EXPECT_FALSE(sp::is_file_exist((testing::TempDir() + "no/such/file").c_str()));
  EXPECT_FALSE(sp::is_file_exist(nullptr));
}

TEST_F(FileHelpers, ReadTextFile) {
  std::string big;
  // 5000 bytes make five full chunks of 999 and a last one of 5, so the joins between chunks are
  // tested as well.
  for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + i % 26);
  struct Case {
    std::string bytes, want;
  };
  // An FF byte ends the text wherever it stands, even after several chunks, while FE is ordinary
  // data. The literal after FF is split because the letters "af" would otherwise be read as more
  // hex digits. In the NUL row, 5 + 994 bytes fill the first chunk exactly: only "ab" survives
  // from it, and "next" opens the second.
  const Case cases[] = {
      {"hello\nworld\n", "hello\nworld\n"},
      {"", ""},
      {big, big},  // several chunks
      {"before\xFF"
       "after",
       "before"},
      {big + "\xFF"
             "tail",
       big},
      {"\xFE\xB0\xA1", "\xFE\xB0\xA1"},
      // A NUL ends its 999-byte chunk; the next chunk is read on.
      {std::string("ab\0cd", 5) + std::string(994, 'x') + "next", "abnext"},
  };
  int k = 0;
  for (const Case& c : cases) {
    // Old content must be replaced on success and also cleared on failure, as the missing file
    // below shows, where the errno value is returned.
    std::string out = "old content";
    std::string path = Write("core_str_read" + std::to_string(k++), c.bytes);
    EXPECT_EQ(sp::read_text_file(path.c_str(), out), 0);
    EXPECT_EQ(out, c.want);
  }
  std::string out = "old content";
  EXPECT_EQ(sp::read_text_file((testing::TempDir() + "no/such").c_str(), out), ENOENT);
  EXPECT_EQ(out, "");
}

TEST(Wchar2Char, ConvertsOrNarrowsInTheDefaultLocale) {
  // Starts at a value no case produces, so the checks prove that the length is really written.
  size_t len = 99;
  EXPECT_EQ(sp::wchar2char(L"abc 12", &len), "abc 12");
  EXPECT_EQ(len, 6u);
  // U+4E2D has low byte 0x2D: narrowed to '-' when the locale cannot convert it.
  EXPECT_EQ(sp::wchar2char(L"a\x4E2Dz", &len), "a-z");
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(sp::wchar2char(L"a\x4E00z", &len), "a");  // low byte NUL ends the text
  EXPECT_EQ(len, 1u);
  std::wstring long_text(30000, L'q');
  // The length pointer may be null. The 30000 characters come back whole, so the piece limit seen
  // in split_str does not apply here.
  EXPECT_EQ(sp::wchar2char(long_text.c_str(), nullptr), std::string(30000, 'q'));
  EXPECT_EQ(sp::wchar2char(L"", &len), "");
  EXPECT_EQ(len, 0u);
}

}  // namespace
