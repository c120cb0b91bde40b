/*
 * Loads triphone tables from a text list and from the binary form made out of such a list, and
 * checks that both map left, centre and right phone ids to the same triphone id. Triphone ids
 * follow the order of the kept lines, while phone ids follow the sorted phone names. The text
 * tests fix the reading rules and limits first; the comparison test then uses the text form as the
 * reference for the binary one. After a failed load, lookups answer -1.
 */
#include "wfst/triphone_syms.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "wfst/triphsyms_chinese_res.h"
#include "wfst_writer/wfst_writer.h"

using wfst_writer::WfstWriter;

namespace {

int load_text(TriphoneSyms* t, const std::string& list) {
  return t->load_mem_res(list.data(), list.size());
}

// The binary form is made by the writer from the same text, so a difference in answers lies
// between the two forms and not in their input.
int load_binary(TriphsymsChineseRes* t, const std::string& list) {
  std::string bin, err;
  EXPECT_TRUE(WfstWriter::TriphonesBinary(list, &bin, &err)) << err;
  return t->load_mem_res(bin.data(), bin.size());
}

}  // namespace

TEST(TriphoneSyms, TextListIdsPhonesAndSilenceRule) {
  TriphoneSyms t;
  // The first line takes id 0, so sil is 1, a-b+c is 2, a-b+d is 3 and sil-b+c is 4.
  ASSERT_EQ(load_text(&t, "-\nsil\na-b+c\na-b+d\nsil-b+c\n"), 0);
  EXPECT_EQ(t.triphoneCount, 5);
  EXPECT_EQ(t.phoneCount, 5);
  const char* names[] = {"a", "b", "c", "d", "sil"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(t.get_phone(i), names[i]);
    EXPECT_EQ(t.get_phone(names[i]), i);
  }
  EXPECT_EQ(t.get_phone("b", 1), 1);
  // A name has to match in full; a known phone followed by more letters is unknown.
  EXPECT_EQ(t.get_phone("bx"), -1);
  EXPECT_EQ(t.get_phone(-1), nullptr);
  EXPECT_EQ(t.get_phone(5), nullptr);
  EXPECT_EQ(t.get_triphoneID(0, 1, 3), 3);
  EXPECT_EQ(t.get_triphoneID(0, 1, 2), 2);
  EXPECT_EQ(t.get_triphoneID(4, 1, 2), 4);
  EXPECT_EQ(t.get_siltriphoneID(), 1);
  // The list has no blank line, and a missing special triphone is reported as -1, not as id 0.
  EXPECT_EQ(t.get_blanktriphoneID(), -1);
  EXPECT_EQ(t.get_triphoneID(0, 4, 2), 1);   // centre sil, neighbours not
  EXPECT_EQ(t.get_triphoneID(4, 4, 2), -1);  // left is sil: looked up
  EXPECT_EQ(t.get_triphoneID(1, 1, 1), -1);
  EXPECT_EQ(t.get_triphoneID(-1, 1, 1), -1);
  // Ids outside the phone range, on either side, give -1 like a triple that is not listed.
  EXPECT_EQ(t.get_triphoneID(0, 1, 600), -1);
}

TEST(TriphoneSyms, TextListReadingRules) {
  struct Case {
    const char* what;
    const char* list;
    // For failing lists just the code counts; count and lookup are placeholders there. Where a
    // list loads, a lookup of -1 shows that the line in question was dropped.
    int code;
    int count;      // kept lines
    int lookup[4];  // L, C, R names' ids resolved below, expected id
  };
  // Phones: a=0 b=1 c=2 ...
  const Case cases[] = {
      {"last line without a line end", "-\na-b+c\na-b+d", 0, 2, {0, 1, 3, -1}},
      {"carriage returns end lines", "-\r\na-b+c\r\na-b+d\r\n", 0, 3, {0, 1, 3, 2}},
      {"# ends the list", "-\na-b+c\n#x\na-b+d\n", 0, 2, {0, 1, 3, -1}},
      {"== ends the list", "-\na-b+c\n==\na-b+d\n", 0, 2, {0, 1, 3, -1}},
      {"lone = is skipped", "-\na-b+c\n=\na-b+d\n", 0, 3, {0, 1, 3, 2}},
      {"lone # is skipped", "-\na-b+c\n#\na-b+d\n", 0, 3, {0, 1, 3, 2}},
      {"malformed lines get no id", "-\n-a+b\na-b\na-b+c\n", 0, 2, {0, 1, 2, 1}},
      {"repeat ends the table", "-\na-b+c\na-b+c\na-b+d\n", 0, 4, {0, 1, 3, -1}},
      {"unknown phone in a second reading", "-\na-b+c+d\n", 15014, 0, {0, 0, 0, 0}},
      {"group split over lines", "-\na-b+c\na-c+c\na-b+d\n", 15008, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TriphoneSyms t;
    ASSERT_EQ(load_text(&t, c.list), c.code) << c.what;
    if (c.code != 0) {
      // A failed load keeps nothing of the lines read before the error, neither triphones nor
      // phone names.
      EXPECT_EQ(t.get_triphoneID(0, 1, 2), -1) << c.what;
      EXPECT_EQ(t.get_phone("a"), -1) << c.what;
      continue;
    }
    EXPECT_EQ(t.triphoneCount, c.count) << c.what;
    EXPECT_EQ(t.get_triphoneID(c.lookup[0], c.lookup[1], c.lookup[2]), c.lookup[3]) << c.what;
  }
}

TEST(TriphoneSyms, PhoneAndGroupLimits) {
  // A group of 255 right phones fits, 256 do not.
  std::string list = "-\n";
  // The right phones run from r1000 to r1254; with id 0 taken by the first line, the last of them
  // gets id 255.
  for (int i = 0; i < 255; ++i) list += "a-a+r" + std::to_string(1000 + i) + "\n";
  TriphoneSyms ok;
  ASSERT_EQ(load_text(&ok, list), 0);
  EXPECT_EQ(ok.get_triphoneID(ok.get_phone("a"), ok.get_phone("a"), ok.get_phone("r1254")), 255);
  TriphoneSyms big;
  EXPECT_EQ(load_text(&big, list + "a-a+r9999\n"), 15008);
  // Phone ids below 512 fit the trie; a list with a 513th phone is refused.
  std::string many = "-\n";
  // Every line brings one new left phone, q1000 to q1511, 512 in all. The last has phone id 511
  // and, after the opening line, triphone id 512.
  for (int i = 0; i < 512; ++i) many += "q" + std::to_string(1000 + i) + "-q1000+q1000\n";
  TriphoneSyms fits;
  ASSERT_EQ(load_text(&fits, many), 0);
  EXPECT_EQ(fits.get_triphoneID(511, 0, 0), 512);
  many += "q2000-q1000+q1000\n";
  TriphoneSyms tooMany;
  EXPECT_EQ(load_text(&tooMany, many), 15008);
}

TEST(TriphsymsChineseRes, BinaryTableAnswersLikeTheTextList) {
  // Random lists: every (L, C, R) triple of the binary form gives the same
  // id as the text form, except the text form's silence rule.
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    int phones = 3 + rng() % 12;
    std::string list = "-\nsil\nblank\n";
    // The loops keep all lines with the same left and centre phone together, which the text loader
    // demands: a group split over lines is refused with 15008.
    for (int l = 0; l < phones; ++l)
      for (int c = 0; c < phones; ++c)
        for (int r = 0; r < phones; ++r)
          if (rng() % 3 == 0)
            list += "a" + std::to_string(l) + "-a" + std::to_string(c) + "+a" + std::to_string(r) +
                    "\n";
    TriphoneSyms text;
    TriphsymsChineseRes bin;
    ASSERT_EQ(load_text(&text, list), 0);
    ASSERT_EQ(load_binary(&bin, list), 0);
    ASSERT_EQ(static_cast<int>(bin.phoneCount), text.phoneCount);
    int sil = text.get_phone("sil"), blank = text.get_phone("blank");
    // Each index also runs one step outside the valid ids on both sides; r then jumps by 300
    // twice, to phoneCount + 600, to reach far past the range.
    for (int l = -1; l <= text.phoneCount; ++l)
      for (int c = -1; c <= text.phoneCount; ++c)
        for (int r = -1; r <= text.phoneCount + 600; r += (r < text.phoneCount ? 1 : 300)) {
          // The text form answers with the silence id here, whatever the list holds, so the two
          // forms are not compared.
          if (c == sil && l != sil && r != sil) continue;
          // Triples made of sil alone or blank alone are left out of the comparison as well; the
          // special ids are checked separately below.
          if (l == c && c == r && (l == sil || l == blank)) continue;
          ASSERT_EQ(bin.get_triphoneID(l, c, r), text.get_triphoneID(l, c, r)) << l << c << r;
        }
    for (int i = 0; i < text.phoneCount; ++i) EXPECT_STREQ(bin.get_phone(i), text.get_phone(i));
    EXPECT_EQ(bin.get_siltriphoneID(), 1);
    EXPECT_EQ(bin.get_blanktriphoneID(), 2);
    EXPECT_EQ(text.get_blanktriphoneID(), 2);
  }
}

TEST(TriphsymsChineseRes, EmptyGroupsAndDamagedTables) {
  TriphsymsChineseRes t;
  // Three phones make 3 * 3 = 9 left and centre pairs, and just one has a triphone. The lookups
  // below cover that pair, an empty pair, and the filled pair with a right phone it does not list.
  ASSERT_EQ(load_binary(&t, "-\na-b+c\n"), 0);  // phones a b c: 9 heads
  EXPECT_EQ(t.phoneCount, 3u);
  EXPECT_EQ(t.get_triphoneID(0, 1, 2), 1);
  EXPECT_EQ(t.get_triphoneID(1, 0, 2), -1);
  EXPECT_EQ(t.get_triphoneID(0, 1, 1), -1);
  EXPECT_EQ(t.get_siltriphoneID(), -1);
  EXPECT_EQ(t.get_phone(3), nullptr);

  std::string bin, err;
  ASSERT_TRUE(WfstWriter::TriphonesBinary("-\na-b+c\n", &bin, &err));
  struct Case {
    const char* what;
    void (*edit)(std::string*);
  };
  // The table size starts at byte 96, low byte first, so a 1 in byte 100 adds 2 to the 32nd. Heads
  // are four bytes each from offset 128, and the edits hit head 1: first its position, then its
  // count. Two headers take 256 bytes, so 200 is too short.
  const Case cases[] = {
      {"cut", [](std::string* s) { s->resize(s->size() - 7); }},
      {"table size past the end", [](std::string* s) { (*s)[100] = 1; }},
      {"table size not a multiple of 4", [](std::string* s) { (*s)[96] += 1; }},
      {"head past the table", [](std::string* s) { (*s)[128 + 4 * 1 + 0] = 100; }},
      {"head count past the table", [](std::string* s) { (*s)[128 + 4 * 1 + 3] = 0x7f; }},
      {"shorter than two headers", [](std::string* s) { s->resize(200); }},
  };
  for (const Case& c : cases) {
    // Works on a copy, so every case carries its own damage and no other.
    std::string b = bin;
    c.edit(&b);
    TriphsymsChineseRes d;
    EXPECT_EQ(d.load_mem_res(b.data(), b.size()), 15008) << c.what;
    EXPECT_EQ(d.get_triphoneID(0, 1, 2), -1) << c.what;
  }
}
