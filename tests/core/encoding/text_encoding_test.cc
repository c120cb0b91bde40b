/*
 * Checks the GBK, UTF-8 and 16-bit unit converters, using glibc iconv as an independent codec. Two
 * table pairs are under test: the global one, which keeps full-width characters, and the one in
 * gbk2unicode, which folds full-width digits and letters to ASCII and drops some ranges. The table
 * tests first fix sizes, order and duplicates, then walk the two-byte codes and the 16-bit code
 * points. The remaining tests pin down malformed input, length limits and terminators. Expected
 * differences from iconv are listed in PrivateUseCodes and InNumberGap, so a table change has to
 * be matched there.
 */
#include "util/text_encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "encoding/gbk_tables.h"

namespace {

// N is deduced from the array, so the search gets the exact entry count of whichever table is
// passed. A result of 0 means that the key has no entry.
template <size_t N>
uint16_t Look(const GbkPair (&t)[N], uint16_t key) {
  return gbk_table_lookup(t, N, key);
}

// glibc iconv as the independent codec; nullopt-like empty + ok=false on failure.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // iconv_open reports failure as -1 cast to iconv_t, not as null. The destructor relies on this
  // to close only a descriptor that was opened.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  bool Convert(const std::string& in, std::string* out) {
    // Resets the descriptor, so that a conversion that failed halfway cannot affect the next one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> src(in.begin(), in.end());
    // Enough for the single characters converted here; a longer result makes iconv fail and
    // Convert return false.
    char buf[64];
    char* ip = src.data();
    size_t il = src.size();
    char* op = buf;
    size_t ol = sizeof buf;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return false;
    // A call without input flushes what the codec still holds back. It must come before the result
    // is taken, because it may move op.
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
    out->assign(buf, op);
    return true;
  }

 private:
  iconv_t cd_;
};

// Takes int because values above 0x7F in braces would be a narrowing error for a signed char. Zero
// bytes are kept, as the length comes from the list.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

std::string Utf8Of(uint16_t u) {
  // One unit needs at most three bytes, and the fourth is for the NUL that ucs2utf8 adds.
  char buf[4];
  int n = ucs2utf8(u, buf);
  return std::string(buf, n);
}

// The 96 codes outside CP936 that the result tables map to private use.
std::map<uint16_t, uint16_t> PrivateUseCodes() {
  // The total of 96 is these 3 codes, 13 from A989 to A995, and 80 from FE50 to FEA0 without FE7F.
  std::map<uint16_t, uint16_t> m = {{0xA8BC, 0xE7C7}, {0xA8BF, 0xE7C8}, {0xA958, 0xE7E2}};
  for (int i = 0; i <= 0xA995 - 0xA989; ++i) m[0xA989 + i] = 0xE7E7 + i;
  // Advances only for codes that are stored, so the values stay consecutive across the skipped
  // FE7F: FE7E gets E843 and FE80 gets E844.
  uint16_t pu = 0xE815;
  for (int c = 0xFE50; c <= 0xFEA0; ++c) {
    if (c != 0xFE7F) m[c] = pu++;
  }
  return m;
}

// The bounds are inclusive and compared as plain numbers, so a range also covers values that are
// no valid code. The caller therefore asks only about codes that iconv knows.
bool InNumberGap(int code) {
  static const int gaps[][2] = {
      {0xA4A1, 0xA5F6}, {0xA7B9, 0xA895}, {0xA8C5, 0xA996}, {0xA9A5, 0xA9EF}, {0xFD9C, 0xFE4F}};
  for (auto& g : gaps) {
    if (code >= g[0] && code <= g[1]) return true;
  }
  return false;
}

// Binary search needs the ascending order. Equal neighbours are allowed because A1EA occurs three
// times, and zeros are refused because a lookup returns 0 for a missing key.
template <size_t N>
void ExpectSortedNonZero(const GbkPair (&t)[N]) {
  for (size_t i = 0; i < N; ++i) {
    ASSERT_NE(t[i].key, 0);
    ASSERT_NE(t[i].value, 0);
    if (i + 1 < N) {
      ASSERT_LE(t[i].key, t[i + 1].key) << i;
    }
  }
}

TEST(GbkTables, SizesOrderAndDuplicateA1EA) {
  // The sizes agree with the counts in the iconv test below. The result table has 94 single-byte
  // entries, 21791 codes known to iconv, 96 private-use codes and 2 extra A1EA entries: 21983. The
  // number decoder has 21791 - 497 dropped + 2 private-use + 2 extra = 21298, and its encoder 62
  // more: 21360.
  static_assert(sizeof(GBK2UC) / sizeof(GbkPair) == 21983, "");
  static_assert(sizeof(UC2GBK) / sizeof(GbkPair) == 21983, "");
  static_assert(sizeof(gbk2unicode::GBK2UC) / sizeof(GbkPair) == 21298, "");
  static_assert(sizeof(gbk2unicode::UC2GBK) / sizeof(GbkPair) == 21360, "");
  ExpectSortedNonZero(GBK2UC);
  ExpectSortedNonZero(UC2GBK);
  ExpectSortedNonZero(gbk2unicode::GBK2UC);
  ExpectSortedNonZero(gbk2unicode::UC2GBK);

  // A1EA three times, in this order, in both decoding tables; each binary
  // search meets a different one of them.
  for (const GbkPair* t : {&GBK2UC[0], &gbk2unicode::GBK2UC[0]}) {
    // The array has decayed to a pointer here, so its length has to be chosen by comparing
    // addresses.
    const GbkPair* end = t == GBK2UC ? t + 21983 : t + 21298;
    std::vector<uint16_t> vals;
    for (const GbkPair* p = t; p != end; ++p) {
      if (p->key == 0xA1EA) vals.push_back(p->value);
    }
    EXPECT_EQ(vals, (std::vector<uint16_t>{0x00A3, 0xA1EA, 0xFFE1}));
  }
  EXPECT_EQ(Look(GBK2UC, 0xA1EA), 0x00A3);
  EXPECT_EQ(Look(gbk2unicode::GBK2UC, 0xA1EA), 0xA1EA);
  // Encoding is unambiguous: whichever of the three values a decoder returned, it leads back to
  // A1EA.
  for (uint16_t u : {0x00A3, 0xA1EA, 0xFFE1}) {
    EXPECT_EQ(Look(UC2GBK, u), 0xA1EA);
    EXPECT_EQ(Look(gbk2unicode::UC2GBK, u), 0xA1EA);
  }

  // UC2GBK is GBK2UC swapped; the number encoder's is its decoder's swapped
  // plus the 62 full-width code points.
  std::multiset<std::pair<uint16_t, uint16_t>> a, b;
  // Multisets ignore the different sort orders but still count duplicates, so a pair that is
  // missing or stored twice shows up.
  for (auto& p : GBK2UC) a.insert({p.value, p.key});
  for (auto& p : UC2GBK) b.insert({p.key, p.value});
  EXPECT_EQ(a, b);
  a.clear();
  b.clear();
  for (auto& p : gbk2unicode::GBK2UC) a.insert({p.value, p.key});
  // Adds 10 digits and two sets of 26 letters. The offset maps A3C1 to FF21, for example. The
  // decoder holds ASCII values for these codes, so swapping it alone cannot give the full-width
  // pairs.
  for (int c = 0xA3B0; c <= 0xA3FA; ++c) {
    if ((c >= 0xA3B0 && c <= 0xA3B9) || (c >= 0xA3C1 && c <= 0xA3DA) || (c >= 0xA3E1))
      a.insert({static_cast<uint16_t>(c - 0xA3B0 + 0xFF10), static_cast<uint16_t>(c)});
  }
  for (auto& p : gbk2unicode::UC2GBK) b.insert({p.key, p.value});
  EXPECT_EQ(a, b);

  // Single-byte entries of the result table only.
  for (int c = 0x21; c <= 0x7E; ++c) EXPECT_EQ(Look(GBK2UC, c), c);
  // The table is sorted, so a first key of at least 8140 rules out single-byte entries in the
  // whole table.
  EXPECT_EQ(gbk2unicode::GBK2UC[0].key >= 0x8140, true);
}

TEST(GbkTables, AgreeWithIconvOnEveryTwoByteCode) {
  Iconv dec("UTF-8", "CP936");
  ASSERT_TRUE(dec.ok());
  const auto pua = PrivateUseCodes();
  int cp936 = 0, gaps = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      // 7F is not a valid GBK trail byte.
      if (trail == 0x7F) continue;
      const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
      const std::string gbk = Bytes({lead, trail});
      std::string want;
      const bool known = dec.Convert(gbk, &want);
      const std::string got = gbk2utf8(gbk.c_str());
      const uint16_t num = Look(gbk2unicode::GBK2UC, code);
      if (known) {
        ++cp936;
        if (code == 0xA1EA) {
          EXPECT_EQ(got, Utf8Of(0x00A3)) << std::hex << code;  // first of the three entries
        } else {
          EXPECT_EQ(got, want) << std::hex << code;
        }
        // Encoding must restore the original bytes, A1EA included.
        EXPECT_EQ(utf8gbk(got.c_str()), gbk) << std::hex << code;
        // Number normaliser's decoder: gaps dropped, full width folded.
        const bool fw = (code >= 0xA3B0 && code <= 0xA3B9) || (code >= 0xA3C1 && code <= 0xA3DA) ||
                        (code >= 0xA3E1 && code <= 0xA3FA);
        if (InNumberGap(code)) {
          ++gaps;
          EXPECT_EQ(num, 0) << std::hex << code;
        } else if (fw) {
          // The offset lands on ASCII for the three ranges: A3B1 becomes 31, A3C1 becomes 41 and
          // A3E1 becomes 61.
          EXPECT_EQ(num, code - 0xA3B0 + 0x30) << std::hex << code;
        } else if (code == 0xA1EA) {
          EXPECT_EQ(num, 0xA1EA) << std::hex << code;
        } else {
          EXPECT_EQ(Utf8Of(num), want) << std::hex << code;
        }
      } else if (pua.count(code)) {
        EXPECT_EQ(got, Utf8Of(pua.at(code))) << std::hex << code;
        EXPECT_EQ(utf8gbk(got.c_str()), gbk) << std::hex << code;
        // Of the private-use codes, the number decoder has only A8BC and A8BF.
        EXPECT_EQ(num, (code == 0xA8BC || code == 0xA8BF) ? pua.at(code) : 0) << std::hex << code;
      } else {
        EXPECT_EQ(got, "") << std::hex << code;
        EXPECT_EQ(num, 0) << std::hex << code;
      }
    }
  }
  // The totals catch an iconv whose CP936 differs from the expected one, which the branches above
  // could otherwise sort into the wrong case.
  EXPECT_EQ(cp936, 21791);
  EXPECT_EQ(gaps, 497);
}

TEST(GbkTables, EncoderAgreesWithIconvOverTheBmp) {
  Iconv enc("CP936", "UTF-8");
  ASSERT_TRUE(enc.ok());
  const auto pua = PrivateUseCodes();
  std::map<uint16_t, uint16_t> pua_rev;
  for (auto& p : pua) pua_rev[p.second] = p.first;
  for (int u = 0x80; u <= 0xFFFF; ++u) {
    // Surrogates are no characters of their own, so iconv cannot serve as a reference for them.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const std::string utf8 = Utf8Of(static_cast<uint16_t>(u));
    std::string want;
    bool known = enc.Convert(utf8, &want);
    if (known && want.size() != 2) known = false;  // U+20AC is the single byte 0x80
    const std::string got = utf8gbk(utf8.c_str());
    // Both are extra values of A1EA and are checked without iconv. The third one, FFE1, is left to
    // the branches below.
    if (u == 0x00A3 || u == 0xA1EA) {
      EXPECT_EQ(got, Bytes({0xA1, 0xEA})) << std::hex << u;
    } else if (pua_rev.count(u)) {
      EXPECT_EQ(got, Bytes({pua_rev[u] >> 8, pua_rev[u] & 0xFF})) << std::hex << u;
    } else if (known) {
      EXPECT_EQ(got, want) << std::hex << u;
    } else {
      EXPECT_EQ(got, "") << std::hex << u;
    }
  }
}

TEST(Gbk, PartExamples) {
  uint16_t u[8];
  char b[8];
  EXPECT_EQ(gbk2wchar("\xB0\xA1", 2, u, 8), 1);
  EXPECT_EQ(u[0], 0x554A);
  EXPECT_EQ(gbk2unicode::gbk2wchar("\xB0\xA1", 2, u, 8), 1);
  EXPECT_EQ(u[0], 0x554A);

  EXPECT_EQ(gbk2wchar("\xA3\xB1", 2, u, 8), 1);
  EXPECT_EQ(u[0], 0xFF11);
  EXPECT_EQ(gbk2unicode::gbk2wchar("\xA3\xB1", 2, u, 8), 1);
  EXPECT_EQ(u[0], 0x31);
  const uint16_t ff11[] = {0xFF11};
  EXPECT_EQ(wchar2gbk(ff11, 1, b, 8), 2);
  EXPECT_STREQ(b, "\xA3\xB1");
  // The number tables are not symmetric: A3B1 decodes to the ASCII digit, yet FF11 still encodes
  // to A3B1 through the 62 added pairs.
  EXPECT_EQ(gbk2unicode::wchar2gbk(ff11, 1, b, 8), 2);
  EXPECT_STREQ(b, "\xA3\xB1");

  // Hiragana: dropped by the number decoder, both bytes consumed.
  EXPECT_EQ(gbk2wchar("\xA4\xA2x", 3, u, 8), 2);
  EXPECT_EQ(u[0], 0x3042);
  EXPECT_EQ(gbk2unicode::gbk2wchar("\xA4\xA2x", 3, u, 8), 1);
  EXPECT_EQ(u[0], 'x');

  // A lone last lead byte is lost; a lead byte takes an ASCII letter with it.
  EXPECT_EQ(gbk2wchar("a\xB0", 2, u, 8), 1);
  EXPECT_EQ(u[0], 'a');
  EXPECT_EQ(u[1], 0);
  // The literal is split because A and b are hex digits, which the escape would otherwise swallow.
  EXPECT_EQ(gbk2wchar("\xA1"
                      "Ab",
                      3, u, 8),
            1);  // A141: no character
  EXPECT_EQ(u[0], 'b');
  EXPECT_EQ(gbk2wchar("\xB0"
                      "Ab",
                      3, u, 8),
            2);  // B041: a character
  EXPECT_EQ(u[1], 'b');
  EXPECT_EQ(gbk2utf8("a\xB0"), "a");

  // Output length cut: room for the NUL is kept, nothing beyond is touched.
  const uint16_t zh[] = {0x4E2D, 0x6587};
  memset(b, 0x55, sizeof b);
  // The capacity includes the NUL. The first character and the NUL fill 3 bytes, so the second
  // character is left out whole instead of being cut in half.
  EXPECT_EQ(wchar2gbk(zh, 2, b, 3), 2);
  EXPECT_EQ(std::string(b, 3), Bytes({0xD6, 0xD0, 0}));
  EXPECT_EQ(b[3], 0x55);
  const uint16_t ab[] = {'a', 'b'};
  EXPECT_EQ(wchar2gbk(ab, 2, b, 3), 2);
  EXPECT_STREQ(b, "ab");
  uint16_t g[4] = {9, 9, 9, 9};
  // Here the capacity counts units, again with the terminator: one letter and the 0 fill both.
  EXPECT_EQ(gbk2wchar("abc", 3, g, 2), 1);
  EXPECT_EQ(g[1], 0);
  EXPECT_EQ(g[2], 9);

  // Lengths below 1: an empty output; an output of length 0 is not written.
  EXPECT_EQ(gbk2wchar("abc", 0, g, 4), 0);
  EXPECT_EQ(g[0], 0);
  g[0] = 9;
  EXPECT_EQ(gbk2wchar("abc", 3, g, 0), 0);
  EXPECT_EQ(g[0], 9);
  b[0] = 'z';
  EXPECT_EQ(wchar2gbk(ab, 2, b, 0), 0);
  EXPECT_EQ(b[0], 'z');

  // Unknown codes and units are dropped.
  const uint16_t unknown[] = {'a', 0x0E01, 'b'};  // Thai: no GBK code
  EXPECT_EQ(wchar2gbk(unknown, 3, b, 8), 2);
  EXPECT_STREQ(b, "ab");
  EXPECT_EQ(gbk2utf8(""), "");
  EXPECT_EQ(utf8gbk(""), "");
  EXPECT_EQ(gbk2utf8("\xD6\xD0\xCE\xC4 ok"), "\xE4\xB8\xAD\xE6\x96\x87 ok");
  EXPECT_EQ(utf8gbk("\xE4\xB8\xAD\xE6\x96\x87 ok"), "\xD6\xD0\xCE\xC4 ok");
}

// One input with the unit it must decode to and the number of bytes it must consume.
struct DecodeCase {
  std::string in;
  uint16_t unit;
  int used;
};

TEST(Utf8, DecodeRules) {
  // A well-formed sequence joins its payload bits: E4 B8 AD gives 4000 + 0E00 + 2D = 4E2D.
  // Anything broken yields its first byte as the unit and consumes one byte, so a caller's loop
  // still moves forward.
  const DecodeCase cases[] = {
      {"A", 0x41, 1},
      {Bytes({0xE4, 0xB8, 0xAD}), 0x4E2D, 3},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), 0xF0, 1},  // no four-byte sequences
      {Bytes({0xC0, 0x80}), 0x0000, 2},            // overlong forms not checked
      {Bytes({0xC2, 0x80}), 0x0080, 2},
      {Bytes({0xDF, 0xBF}), 0x07FF, 2},
      {Bytes({0xE0, 0xA0, 0x80}), 0x0800, 3},
      {Bytes({0xEF, 0xBF, 0xBF}), 0xFFFF, 3},
      {Bytes({0xED, 0xA0, 0x80}), 0xD800, 3},  // surrogate units pass
      {Bytes({0x80}), 0x80, 1},                // stray continuation byte
      {Bytes({0xC3}), 0xC3, 1},                // cut by the NUL
      {Bytes({0xC3, 0x41}), 0xC3, 1},
      {Bytes({0xE4, 0xB8, 0x41}), 0xE4, 1},  // broken three-byte sequence
      {Bytes({0xE4, 0xB8}), 0xE4, 1},
      {Bytes({0xF8, 0x80, 0x80}), 0xF8, 1},
  };
  for (const auto& c : cases) {
    uint16_t u = 0x1234;
    EXPECT_EQ(utf8ucs2(c.in.c_str(), &u), c.used) << c.in;
    EXPECT_EQ(u, c.unit) << c.in;
    // Without an output the decoder still reports the length of the sequence.
    EXPECT_EQ(utf8ucs2(c.in.c_str(), nullptr), c.used);
  }
}

TEST(Utf8, EncodeRulesAndEveryUnitAgainstIconv) {
  const std::pair<uint16_t, std::string> cases[] = {
      {0x7F, "\x7F"},
      {0x80, Bytes({0xC2, 0x80})},
      {0x7FF, Bytes({0xDF, 0xBF})},
      {0x800, Bytes({0xE0, 0xA0, 0x80})},
      {0xD800, Bytes({0xED, 0xA0, 0x80})},
      {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
  };
  for (const auto& c : cases) {
    // Filled with nonzero bytes, so the string comparison below ends correctly only if the encoder
    // wrote its own NUL.
    char out[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(ucs2utf8(c.first, out), static_cast<int>(c.second.size()));
    EXPECT_EQ(std::string(out), c.second);
  }
  Iconv enc("UTF-8", "UTF-16LE");
  ASSERT_TRUE(enc.ok());
  // Starts at 1 because the encoding of 0 cannot be told from the end of a string. Surrogates must
  // survive the round trip too and are skipped only for the comparison with iconv.
  for (int u = 1; u <= 0xFFFF; ++u) {
    const std::string s = Utf8Of(static_cast<uint16_t>(u));
    uint16_t back = 0;
    ASSERT_EQ(utf8ucs2(s.c_str(), &back), static_cast<int>(s.size()));
    ASSERT_EQ(back, u);
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string want;
    ASSERT_TRUE(enc.Convert(Bytes({u & 0xFF, u >> 8}), &want));
    ASSERT_EQ(s, want) << std::hex << u;
  }
}

TEST(Utf8, StringFormsAndLengths) {
  uint16_t u[8];
  for (auto& x : u) x = 0x7777;
  // Output length counts units; the 0 unit goes after them.
  EXPECT_EQ(utf8ucs2s("abc", u, 2), 2);
  EXPECT_EQ(u[0], 'a');
  // The terminator lies beyond the given length, so the buffer must have room for one unit more
  // than is passed.
  EXPECT_EQ(u[2], 0);
  EXPECT_EQ(u[3], 0x7777);
  EXPECT_EQ(utf8ucs2s("", u, 4), 0);
  EXPECT_EQ(u[0], 0);
  EXPECT_EQ(utf8ucs2s("abc", u, 0), 0);
  EXPECT_EQ(u[0], 0);
  EXPECT_EQ(utf8ucs2s("\xE4\xB8\xAD"
                      "a\xF0",
                      u, 8),
            3);
  EXPECT_EQ(u[0], 0x4E2D);
  EXPECT_EQ(u[2], 0xF0);

  // The counted decoder honours its input length, even inside a sequence.
  EXPECT_EQ(utf8ucs2("\xE4\xB8\xAD", 2, u, 8), 2);
  // The third byte is there in the literal but outside the given length, so both bytes before it
  // count as broken and come out singly.
  EXPECT_EQ(u[0], 0xE4);
  EXPECT_EQ(u[1], 0xB8);
  EXPECT_EQ(u[2], 0);
  EXPECT_EQ(conv_new::char2wchar("abcdef", 3, u, 8), 3);
  EXPECT_EQ(conv_new::char2wchar("abcdef", 6, u, 2), 2);

  const uint16_t zh[] = {0x4E2D, 0x4E2D, 0};
  char b[12];
  EXPECT_EQ(ucs2utf8s(zh, b), 6);
  EXPECT_EQ(b[6], 0);
  const uint16_t empty[] = {0};
  b[0] = 'x';
  EXPECT_EQ(ucs2utf8s(empty, b), 0);
  EXPECT_EQ(b[0], 0);
  // The counted encoder honours both lengths; room for the NUL is kept.
  memset(b, 0x55, sizeof b);
  // The second character would need 3 + 3 + 1 = 7 bytes, so a capacity of 6 holds only the first;
  // with 7 below, both fit.
  EXPECT_EQ(ucs2utf8(zh, 2, b, 6), 3);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[4], 0x55);
  EXPECT_EQ(conv_new::wchar2char(zh, 2, b, 7), 6);
  EXPECT_EQ(conv_new::wchar2char(zh, 1, b, 12), 3);
}

TEST(Wide, Conversions) {
  // The wide character is cut to its low 16 bits: 1F600 becomes F600, which encodes as EF 98 80.
  EXPECT_EQ(Wcs2Utf8(std::wstring(1, static_cast<wchar_t>(0x1F600))), Bytes({0xEF, 0x98, 0x80}));
  EXPECT_EQ(Wcs2Utf8(L"a\u4E2D"), "a\xE4\xB8\xAD");
  EXPECT_EQ(Wcs2Utf8(L""), "");
  const std::wstring emoji = Utf82Wcs(Bytes({0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(emoji, (std::wstring{0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(Utf82Wcs("a\xE4\xB8\xAD"), L"a\u4E2D");
  // Conversion stops at the first NUL, even inside a longer std::string.
  EXPECT_EQ(Utf82Wcs(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(Utf82Wcs(""), L"");
  // Number decoder: full-width digits fold, no sign extension of high units.
  EXPECT_EQ(Gbk2Wcs("\xA3\xB1\xA3\xC1\xD6\xD0"), L"1A\u4E2D");
  // Sign extension of the 16-bit value to a wider wchar_t would give FFFFA1EA.
  EXPECT_EQ(Gbk2Wcs("\xA1\xEA"), std::wstring(1, static_cast<wchar_t>(0xA1EA)));
  EXPECT_EQ(Gbk2Wcs(""), L"");
}

}  // namespace
