#include "c_post_proc_replace_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/log/log_test_util.h"
#include "fake_pp_engines.h"
#include "log/log_destination.h"
#include "util/text_encoding.h"
#include "w_oxa/test_util.h"

namespace {

using VELM_OXA::CPostProcReplaceEngine;
using VELM_OXA::MatchWord;

// Slots joined by "|"; a number-normalised cell shows as word "@" label.
std::string Show(const cn::CnNet& net) {
  std::string out;
  for (size_t i = 0; i < net.size(); ++i) {
    if (i != 0) out += '|';
    out += net[i][0].szWord;
    if (net[i][0].bNumNormalized) out += "@" + net[i][0].szLabel;
  }
  return out;
}

// A network "<s>", the words (a word "=W@L" is number-normalised with label
// L), "</s>", every cell with positions, a score and an attribute.
cn::CnNet Net(const std::vector<std::string>& words) {
  cn::CnNet net = fake_pp::MakeNet({"<s>"});
  int pos = 0;
  for (const std::string& w : words) {
    cn::PPSlotCell cell;
    if (w.size() > 1 && w[0] == '=') {
      size_t at = w.find('@');
      cell.szWord = w.substr(1, at - 1);
      cell.szLabel = w.substr(at + 1);
      cell.bNumNormalized = 1;
      cell.nAttribute = 3;
    } else {
      cell.szWord = w;
      cell.nAttribute = 2;
    }
    cell.nStartPos = pos;
    cell.nEndPos = pos += 10;
    cell.fScore = 1.5f;
    cn::PPSlotCell alt = cell;
    alt.szWord = "alt";
    net.push_back(cn::CnSlot{cell, alt});
  }
  net.push_back(fake_pp::MakeNet({"</s>"})[0]);
  return net;
}

class ReplaceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CPostProcReplaceEngine::ReleaseResource();
    CPostProcReplaceEngine::replace_res_add_success = false;
  }
  void Load(const std::string& list) {
    CPostProcReplaceEngine::ReleaseResource();
    dir_.write("rep.txt", list);
    ASSERT_EQ(CPostProcReplaceEngine::LoadResource(dir_.file("rep.txt").c_str()), 0);
    CPostProcReplaceEngine::replace_res_add_success = true;
  }
  std::string Run(cn::CnNet net, LanguageType language) {
    CPostProcReplaceEngine engine;
    bool carry = false;
    std::string carryText;
    EXPECT_EQ(engine.Process(net, ConfigInfo(), language, 1, carry, carryText, false, true), 0);
    for (const cn::CnSlot& slot : net) {
      EXPECT_EQ(slot.size(), 1u);
      EXPECT_EQ(slot[0].nStartPos, 0);
      EXPECT_EQ(slot[0].nEndPos, 0);
      EXPECT_EQ(slot[0].nAttribute, 0);
      EXPECT_EQ(slot[0].fScore, 0.0f);
      if (!slot[0].bNumNormalized) EXPECT_EQ(slot[0].szLabel, "");
    }
    return Show(net);
  }
  oxa_test::TempDir dir_;
};

TEST_F(ReplaceTest, Table) {
  const std::string zhong = "\xE4\xB8\xAD";  // 中 in UTF-8
  const std::string gbk = utf8gbk("中文");   // D6 D0 CE C4
  struct Row {
    std::string list;
    std::vector<std::string> words;
    LanguageType language;
    std::string want;
  };
  const Row rows[] = {
      // Whole words of Latin letters only.
      {"key:rep\n", {"a key b"}, PP_LANG_ENGLISH, "<s>|a| |rep| |b|</s>"},
      {"ab:X\n", {"ab"}, PP_LANG_ENGLISH, "<s>|X|</s>"},
      {"ab:X\n", {"c", "ab"}, PP_LANG_ENGLISH, "<s>|c|a|b|</s>"},
      {"ab:X\n", {"abc"}, PP_LANG_ENGLISH, "<s>|a|b|c|</s>"},
      {"ab:X\n", {"ab1"}, PP_LANG_ENGLISH, "<s>|X|1|</s>"},
      {"ab:X\n", {zhong + "ab"}, PP_LANG_ENGLISH, "<s>|" + zhong + "|X|</s>"},
      {"a-:X\n", {"ba-"}, PP_LANG_ENGLISH, "<s>|b|a|-|</s>"},     // letters but the last
      {"a-b:X\n", {"ca-bc"}, PP_LANG_ENGLISH, "<s>|c|X|c|</s>"},  // a non-letter inside
      // A key of two or more bytes starting with a digit, anywhere; one byte
      // only where no letter touches it.
      {"12:X\n", {"a12b"}, PP_LANG_ENGLISH, "<s>|a|X|b|</s>"},
      {"1:X\n", {"a1"}, PP_LANG_ENGLISH, "<s>|a|1|</s>"},
      {"1:X\n", {"-1-"}, PP_LANG_ENGLISH, "<s>|-|X|-|</s>"},
      // Colons: a trailing one gives an empty word; a leading one, two, none
      // and empty lines are ignored.
      {"ab:\n", {"ab"}, PP_LANG_ENGLISH, "<s>||</s>"},
      {":ab\nab:c:d\n\nab\n", {"ab"}, PP_LANG_ENGLISH, "<s>|a|b|</s>"},
      // The later of two lines with one key; CRLF lines; no final line feed.
      {"ab:1\r\nab:2\r\n", {"ab"}, PP_LANG_ENGLISH, "<s>|2|</s>"},
      {"ab:1\r\r\n", {"ab"}, PP_LANG_ENGLISH, "<s>|1\r|</s>"},
      {"ab:1", {"ab"}, PP_LANG_ENGLISH, "<s>|1|</s>"},
      // Longest at one start; keys reached through failure links; leftmost
      // first, no overlaps.
      {"12:A\n123:B\n", {"1234"}, PP_LANG_ENGLISH, "<s>|B|4|</s>"},
      {"1234:A\n23:B\n", {"1235"}, PP_LANG_ENGLISH, "<s>|1|B|5|</s>"},
      {"1234:A\n23:B\n", {"12345"}, PP_LANG_ENGLISH, "<s>|A|5|</s>"},
      {"12:A\n23:B\n34:C\n", {"1234"}, PP_LANG_ENGLISH, "<s>|A|C|</s>"},
      {"1234:A\n234:B\n3:C\n", {"1235"}, PP_LANG_ENGLISH, "<s>|1|2|C|5|</s>"},
      {"11:A\n", {"11111"}, PP_LANG_ENGLISH, "<s>|A|A|1|</s>"},
      // Russian: only between spaces or the text's ends.
      {"12:X\n", {"12 312 12"}, PP_LANG_RUSSIAN, "<s>|X| |3|1|2| |X|</s>"},
      {"12:X\n", {"12 312 12"}, PP_LANG_ENGLISH, "<s>|X| |3|X| |X|</s>"},
      // Characters by their encoding; a match that starts inside a character
      // is dropped and later matches still apply.
      {"\xB8\xAD:X\n", {zhong}, PP_LANG_ENGLISH, "<s>|" + zhong + "|</s>"},
      {"\xD0\xCE:X\n1:Y\n", {gbk + "1"}, PP_LANG_CHINESE, "<s>|\xD6\xD0|\xCE\xC4|Y|</s>"},
      {utf8gbk("文") + ":X\n", {gbk}, PP_LANG_CHINESE, "<s>|\xD6\xD0|X|</s>"},
      {"a:b\n",
       {"\xF0\x9F\x98\x80z\xC3\xA9"},
       PP_LANG_SPANISH,
       "<s>|\xF0\x9F\x98\x80|z|\xC3\xA9|</s>"},
      // Nothing listed, nothing in the sentence.
      {"zz:Y\n", {"ab", "c"}, PP_LANG_ENGLISH, "<s>|a|b|c|</s>"},
      {"ab:X\n", {}, PP_LANG_ENGLISH, "<s>|</s>"},
      {"", {"ab"}, PP_LANG_ENGLISH, "<s>|a|b|</s>"},
      // Number-normalised words stay whole with their label; a key that
      // clashes with one is not applied; "@" splits a replacement only in a
      // sentence with such words; a plain "@" of the text stays a character.
      {"b:Y\n", {"a", "=12@NumStr", "b"}, PP_LANG_ENGLISH, "<s>|a|12@NumStr|Y|</s>"},
      {"a1:Z\n", {"a", "=12@NumStr", "b"}, PP_LANG_ENGLISH, "<s>|a|12@NumStr|b|</s>"},
      {"-1:Z\n", {"-", "=12@NumStr"}, PP_LANG_ENGLISH, "<s>|-|12@NumStr|</s>"},
      {"12:Z\n", {"=12@NumStr"}, PP_LANG_ENGLISH, "<s>|12@NumStr|</s>"},
      {"x:\n", {"1", "2", "a", "=12@NumStr"}, PP_LANG_ENGLISH, "<s>|1|2|a|12@NumStr|</s>"},
      {"b:c@Lab\n", {"b", "=3@NumSeq"}, PP_LANG_ENGLISH, "<s>|c@Lab|3@NumSeq|</s>"},
      {"b:c@Lab\n", {"b", "3"}, PP_LANG_ENGLISH, "<s>|c@Lab|3|</s>"},
      {"x:\n", {"@", "=3@NumSeq"}, PP_LANG_ENGLISH, "<s>|@|3@NumSeq|</s>"},
  };
  for (const Row& r : rows) {
    Load(r.list);
    EXPECT_EQ(Run(Net(r.words), r.language), r.want)
        << "list " << r.list << " language " << r.language;
  }
}

// The scan against a plain search written here: every occurrence of every
// key, the longest at each start, leftmost first without overlaps, on
// random texts over a small alphabet (no letters, so the Latin filter keeps
// everything).
TEST_F(ReplaceTest, MatchesAgreeWithPlainSearch) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> keys;
    std::string list;
    for (int k = 0; k < 6; ++k) {
      std::string key;
      for (uint32_t len = 1 + next(4); len > 0; --len) key += static_cast<char>('1' + next(3));
      keys.push_back(key);
      list += key + ":" + key + "\n";
    }
    Load(list);
    std::string text;
    for (uint32_t len = next(40); len > 0; --len) text += static_cast<char>('1' + next(3));
    std::vector<MatchWord> got;
    CPostProcReplaceEngine::search_word(text, got, PP_LANG_ENGLISH);
    std::vector<std::pair<int, int>> want;
    size_t chosenEnd = 0;
    for (size_t s = 0; s < text.size(); ++s) {
      size_t best = 0;
      for (const std::string& k : keys)
        if (text.compare(s, k.size(), k) == 0 && k.size() > best) best = k.size();
      if (best == 0 || s < chosenEnd) continue;
      want.emplace_back(static_cast<int>(s), static_cast<int>(best));
      chosenEnd = s + best;
    }
    std::vector<std::pair<int, int>> seen;
    for (const MatchWord& m : got) {
      seen.emplace_back(m.start, m.length);
      EXPECT_EQ(*m.replacement, text.substr(m.start, m.length));
    }
    EXPECT_EQ(seen, want) << "list " << list << " text " << text;
  }
}

TEST_F(ReplaceTest, LoaderLogsBadLinesWithTheirNumbers) {
  logtest::Capture err(2);
  Load("a:b\n:ignored\nx:y:z\n\nno colon\nc:\n");
  const std::string log = err.Get();
  EXPECT_NE(log.find("load smooth_res err, err line:3  x:y:z"), std::string::npos) << log;
  EXPECT_NE(log.find("load smooth_res err, err line:4"), std::string::npos) << log;
  EXPECT_NE(log.find("load smooth_res err, err line:5  no colon"), std::string::npos) << log;
  EXPECT_EQ(log.find("line:2"), std::string::npos) << log;
  EXPECT_EQ(log.find("line:6"), std::string::npos) << log;
}

TEST_F(ReplaceTest, ClashLogNamesLengthsNotWords) {
  Load("secret1:Hidden\n");
  logtest::Capture err(2);
  Run(Net({"secret", "=12@NumStr"}), PP_LANG_ENGLISH);
  const std::string log = err.Get();
  EXPECT_NE(log.find("2 bytes, has been num normalized"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("Hidden"), std::string::npos) << log;
}

TEST_F(ReplaceTest, ReadOnlyListLoadsAndMissingOneDoesNot) {
  dir_.write("ro.txt", "ab:X\n");
  ASSERT_EQ(chmod(dir_.file("ro.txt").c_str(), 0444), 0);
  EXPECT_EQ(CPostProcReplaceEngine::LoadResource(dir_.file("ro.txt").c_str()), 0);
  CPostProcReplaceEngine::replace_res_add_success = true;
  EXPECT_EQ(Run(Net({"ab"}), PP_LANG_ENGLISH), "<s>|X|</s>");
  CPostProcReplaceEngine::ReleaseResource();
  EXPECT_EQ(CPostProcReplaceEngine::LoadResource(dir_.file("none.txt").c_str()), 17009);
}

TEST_F(ReplaceTest, UnloadedListLeavesTheNetworkAsItIs) {
  Load("ab:X\n");
  CPostProcReplaceEngine::ReleaseResource();
  CPostProcReplaceEngine::replace_res_add_success = false;
  cn::CnNet net = Net({"ab"});
  const cn::CnNet before = net;
  CPostProcReplaceEngine engine;
  bool carry = false;
  std::string carryText;
  EXPECT_EQ(
      engine.GetProcessResult(net, ConfigInfo(), PP_LANG_ENGLISH, 1, carry, carryText, false, true),
      0);
  EXPECT_EQ(fake_pp::Dump(net), fake_pp::Dump(before));
  EXPECT_EQ(net[1][0].nEndPos, 10);
}

}  // namespace
