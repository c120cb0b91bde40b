/*
 * Checks the engine that removes listed filler words from a word network. A list file gives a
 * phrase and a class per line: 0 removes at the head, 1 at the tail, 2 anywhere. The loaded list
 * and the flag smooth_res_add_success are static, so they are shared by all engine objects and
 * outlive a test; the fixture loads and releases them around the checks. Fixed tables cover
 * matching and the file format, and a random test compares the engine with a simple removal
 * written out in the test.
 */
#include "c_post_proc_smooth_engine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/log/log_test_util.h"
#include "fake_pp_engines.h"
#include "util/text_encoding.h"
#include "w_oxa/test_util.h"

namespace {

using VELM_OXA::CPostProcSmoothEngine;
using VELM_OXA::DelWordInfo;

// Gives the tests a temporary directory for list files and releases the static list afterwards, so
// that no test sees the words of another.
class SmoothTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CPostProcSmoothEngine::ReleaseResource();
    CPostProcSmoothEngine::smooth_res_add_success = false;
  }
  void Load(const std::string& list, LanguageType language) {
    // Released first so that the words of an earlier list do not mix with the new ones, since
    // table rows load one list after another.
    CPostProcSmoothEngine::ReleaseResource();
    dir_.write("smooth.txt", list);
    ASSERT_EQ(CPostProcSmoothEngine::LoadResource(dir_.file("smooth.txt").c_str(), language), 0);
    // Reached only if the load succeeded, because a failed ASSERT_EQ leaves this function at once.
    CPostProcSmoothEngine::smooth_res_add_success = true;
  }
  // The words after smoothing, "|" between slots; every cell must be a
  // default one.
  std::string Run(const std::vector<std::string>& words, LanguageType language) {
    cn::CnNet net = fake_pp::MakeNet({"<s>"});
    for (const std::string& w : words) {
      // Positions, label, flag and attribute are given non-default values, and a second cell is
      // added, so the checks after Process can tell that kept words end up in a fresh slot of one
      // default cell.
      cn::PPSlotCell cell;
      cell.szWord = w;
      cell.nStartPos = 3;
      cell.nEndPos = 7;
      cell.szLabel = "L";
      cell.bNumNormalized = 1;
      cell.nAttribute = 2;
      cn::PPSlotCell alt = cell;
      alt.szWord = "alt";
      net.push_back(cn::CnSlot{cell, alt});
    }
    net.push_back(fake_pp::MakeNet({"</s>"})[0]);
    CPostProcSmoothEngine engine;
    bool carry = false;
    std::string carryText;
    EXPECT_EQ(engine.Process(net, ConfigInfo(), language, 1, carry, carryText, false, true), 0);
    for (const cn::CnSlot& slot : net) {
      EXPECT_EQ(slot.size(), 1u);
      EXPECT_EQ(slot[0].nStartPos + slot[0].nEndPos + slot[0].nAttribute + slot[0].bNumNormalized,
                0);
      EXPECT_EQ(slot[0].szLabel, "");
    }
    return fake_pp::Dump(net);
  }
  oxa_test::TempDir dir_;
};

// Phrases are matched against joined words, so "umah" covers the two slots "um" and "ah". With
// both "umah" and "um" at the head, the shorter wins and "ah" stays. For "ab" and "bc" anywhere in
// a, b, c, the first match uses up b, so c stays.
TEST_F(SmoothTest, Table) {
  const std::string zhong = "\xE4\xB8\xAD";  // 中, one 3-byte character
  // The Chinese row works on GBK text, so both its list and its words use the converted form.
  const std::string en = utf8gbk("嗯");
  struct Row {
    std::string list;
    LanguageType language;
    std::vector<std::string> words;
    std::string want;
  };
  const Row rows[] = {
      // Head: the shortest listed run, once; tail: only at the very end.
      {"um\t0\n", PP_LANG_ENGLISH, {"um", "um", "a"}, "<s>|um|a|</s>"},
      {"umah\t0\num\t0\n", PP_LANG_ENGLISH, {"um", "ah", "x"}, "<s>|ah|x|</s>"},
      {"umah\t0\n", PP_LANG_ENGLISH, {"um", "ah", "x"}, "<s>|x|</s>"},
      {"um\t0\n", PP_LANG_ENGLISH, {"a", "um"}, "<s>|a|um|</s>"},
      {"ok\t1\n", PP_LANG_ENGLISH, {"ok", "a", "ok", "ok"}, "<s>|ok|a|ok|</s>"},
      {"ok\t1\n", PP_LANG_ENGLISH, {"ok", "a"}, "<s>|ok|a|</s>"},
      {"aok\t1\nok\t1\n", PP_LANG_ENGLISH, {"x", "a", "ok"}, "<s>|x|a|</s>"},
      // Anywhere: the longest run at each place, never overlapping.
      {"ab\t2\na\t2\n", PP_LANG_ENGLISH, {"x", "a", "b", "y", "a"}, "<s>|x|y|</s>"},
      {"ab\t2\nbc\t2\n", PP_LANG_ENGLISH, {"a", "b", "c"}, "<s>|c|</s>"},
      {"um 0\nok 1\nx 2\n", PP_LANG_ENGLISH, {"um", "x", "a", "x", "ok"}, "<s>|a|</s>"},
      {"a\t2\n", PP_LANG_ENGLISH, {"a", "a"}, "<s>|</s>"},
      {"um\t0\n", PP_LANG_ENGLISH, {"um"}, "<s>|</s>"},
      {"a\t2\n", PP_LANG_ENGLISH, {}, "<s>|</s>"},
      {"", PP_LANG_ENGLISH, {"b", "c"}, "<s>|b|c|</s>"},
      // Loader lines: a space, a carriage return, padding; class 3, 00 or a
      // lone word are skipped; so is a line with a third piece.
      {"a 2\n", PP_LANG_ENGLISH, {"a", "b"}, "<s>|b|</s>"},
      {"a\t2\r\n", PP_LANG_ENGLISH, {"a", "b"}, "<s>|b|</s>"},
      {"  a \t 2  \n", PP_LANG_ENGLISH, {"a", "b"}, "<s>|b|</s>"},
      {"a\t3\na\t00\na\n", PP_LANG_ENGLISH, {"a", "b"}, "<s>|a|b|</s>"},
      {"a 2 x\n", PP_LANG_ENGLISH, {"a", "b"}, "<s>|a|b|</s>"},
      {"\"a b\" 2\n", PP_LANG_ENGLISH, {"a", " b", "c"}, "<s>|c|</s>"},
      // A UTF-8 filler of one 3-byte character loads; GBK pairs stay whole.
      {zhong + "\t2\n", PP_LANG_ENGLISH, {zhong, "a"}, "<s>|a|</s>"},
      {zhong + " 2\n", PP_LANG_JAPANESE, {"a", zhong}, "<s>|a|</s>"},
      {en + " 0\n", PP_LANG_CHINESE, {en, en}, "<s>|" + en + "|</s>"},
  };
  for (const Row& r : rows) {
    Load(r.list, r.language);
    EXPECT_EQ(Run(r.words, r.language), r.want) << "list " << r.list;
  }
}

TEST_F(SmoothTest, ThirdPieceIsLoggedOnceEach) {
  // Capturing has to begin before Load, which is where the messages are written.
  logtest::Capture err(2);
  Load("a\t2\nb 2 x\nc 2 y z\n", PP_LANG_ENGLISH);
  const std::string log = err.Get();
  auto count = [&log](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("load smooth_res err, err line:2  b 2 x\n"), 1u) << log;
  // One message for each piece after the second: y and z give two, both showing the whole line.
  // Lines are counted from 1.
  EXPECT_EQ(count("load smooth_res err, err line:3  c 2 y z\n"), 2u) << log;
  EXPECT_EQ(log.find("line:1"), std::string::npos) << log;
}

// Removal against a plain version written here that keeps the words instead
// of their hashes and tries every run, on random lists and sentences over a
// small vocabulary (empty words included).
TEST_F(SmoothTest, AgreesWithPlainRemoval) {
  // The empty word makes different runs join to the same text: "" followed by "a" matches the
  // phrase "a" just as "a" alone does, but covers two slots.
  const char* const vocab[] = {"a", "bb", "c", "", "dd", "e"};
  uint32_t seed = 99;
  // A fixed seed gives the same rounds on each run, so a failure can be repeated. The high bits
  // are used because the low bits of such a generator repeat quickly.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  auto phrase = [&] {
    std::string p;
    for (uint32_t k = 1 + next(3); k > 0; --k) p += vocab[next(6)];
    // A phrase of only empty words would leave its list line without a word, so "a" stands in. It
    // also means the plain version cannot match an empty run.
    return p.empty() ? std::string("a") : p;
  };
  for (int round = 0; round < 80; ++round) {
    std::set<std::string> sets[3];
    std::string list;
    for (int k = 0; k < 6; ++k) {
      const int cls = static_cast<int>(next(3));
      const std::string p = phrase();
      sets[cls].insert(p);
      list += p + "\t" + std::to_string(cls) + "\n";
    }
    Load(list, PP_LANG_ENGLISH);
    std::vector<std::string> words;
    for (uint32_t k = next(9); k > 0; --k) words.push_back(vocab[next(6)]);

    auto join = [&](size_t from, size_t to) {
      std::string s;
      for (size_t i = from; i < to; ++i) s += words[i];
      return s;
    };
    // The words from lo up to but not including hi remain. The head is cut first, and the tail
    // search is limited to what the head left, so the two cannot overlap.
    size_t lo = 0, hi = words.size();
    for (size_t k = 1; k <= hi; ++k)
      if (sets[0].count(join(0, k))) {
        lo = k;
        break;
      }
    for (size_t k = 1; lo + k <= hi; ++k)
      if (sets[1].count(join(hi - k, hi))) {
        hi -= k;
        break;
      }
    std::string want = "<s>";
    // Tries the longest run at i and shortens it until one is listed. If c reaches 0 the word is
    // kept and i moves by one; otherwise the whole run is skipped.
    for (size_t i = lo; i < hi;) {
      size_t c = hi - i;
      while (c > 0 && !sets[2].count(join(i, i + c))) --c;
      if (c == 0) want += "|" + words[i++];
      i += c;
    }
    want += "|</s>";
    EXPECT_EQ(Run(words, PP_LANG_ENGLISH), want) << "list " << list;
  }
}

TEST_F(SmoothTest, ReserveWords) {
  std::vector<int> keep;
  // A removal is a start index and a count: {1, 2} takes out 1 and 2, {4, 1} takes out 4, and 0, 3
  // and 5 of the six remain.
  CPostProcSmoothEngine::GetReserveWord({DelWordInfo{1, 2}, DelWordInfo{4, 1}}, 6, keep);
  EXPECT_EQ(keep, (std::vector<int>{0, 3, 5}));
  // The vector still holds three entries from the call above, so this also shows that the result
  // replaces old content instead of being appended.
  CPostProcSmoothEngine::GetReserveWord({}, 2, keep);
  EXPECT_EQ(keep, (std::vector<int>{0, 1}));
}

TEST_F(SmoothTest, MissingListDoesNotLoadAndUnloadedListChangesNothing) {
  EXPECT_EQ(CPostProcSmoothEngine::LoadResource(dir_.file("none").c_str(), PP_LANG_ENGLISH), 17009);
  Load("a\t2\n", PP_LANG_ENGLISH);
  CPostProcSmoothEngine::ReleaseResource();
  CPostProcSmoothEngine::smooth_res_add_success = false;
  cn::CnNet net = fake_pp::MakeNet({"<s>", "a", "b", "</s>"});
  // Without a list the network must come back untouched. Processing with a loaded list resets
  // positions to 0, so a surviving 4 shows that the cells were not rebuilt.
  net[1][0].nEndPos = 4;
  CPostProcSmoothEngine engine;
  bool carry = false;
  std::string carryText;
  EXPECT_EQ(
      engine.GetProcessResult(net, ConfigInfo(), PP_LANG_ENGLISH, 1, carry, carryText, false, true),
      0);
  EXPECT_EQ(fake_pp::Dump(net), "<s>|a|b|</s>");
  EXPECT_EQ(net[1][0].nEndPos, 4);
}

}  // namespace
