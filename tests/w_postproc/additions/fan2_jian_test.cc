// The traditional/simplified character list on list files the tests write:
// what the first line loads, both conversions over GBK and UTF-8 networks,
// limits of the list, and the GBK walk against the UTF-8 walk.
#include "additions/fan2_jian.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "util/text_encoding.h"
#include "w_oxa/test_util.h"
#include "w_postproc/fake_pp_engines.h"

namespace {

using fake_pp::Dump;
using fake_pp::MakeNet;
using VELM_OXA::Fan2Jian;

// GBK forms of the characters the lists use.
const std::string kGuo = "\xB9\xFA";    // 国
const std::string kGuoT = "\x87\xF8";   // 國
const std::string kFa = "\xB7\xA2";     // 发
const std::string kFaT = "\xB0\x6C";    // 發, second byte "l"
const std::string kFaT2 = "\xF3\x8C";   // 髮
const std::string kMen = "\xC3\xC5";    // 门
const std::string kMenT = "\xE9\x54";   // 門, second byte "T"
const std::string kZhong = "\xD6\xD0";  // 中

class Fan2JianTest : public ::testing::Test {
 protected:
  // A list made of `text`, read into a fresh instance.
  Fan2Jian& Load(const std::string& text) {
    dir_.write("list.txt", text);
    EXPECT_EQ(list_.init(dir_.file("list.txt").c_str()), 0);
    return list_;
  }
  // The inner words after a conversion of "<s>", words..., "</s>".
  std::string Convert(const std::vector<std::string>& words, bool to_simplified,
                      LanguageType language = PP_LANG_CHINESE) {
    std::vector<std::string> all{"<s>"};
    all.insert(all.end(), words.begin(), words.end());
    all.push_back("</s>");
    cn::CnNet net = MakeNet(all);
    list_.ConvertNet(net, to_simplified, language);
    return Dump(net);
  }

  oxa_test::TempDir dir_;
  Fan2Jian list_;
};

TEST_F(Fan2JianTest, EscapedFormsAreTheProjectsGbk) {
  EXPECT_EQ(utf8gbk("国國发發髮门門中"), kGuo + kGuoT + kFa + kFaT + kFaT2 + kMen + kMenT + kZhong);
}

// Each row: the list file, a direction, the inner words and what they become.
TEST_F(Fan2JianTest, ListLinesAndGbkConversion) {
  const std::string t2s = "t2s", s2t = "s2t";
  struct Row {
    std::string list;
    std::string dir;
    std::vector<std::string> words;
    std::string expect;
  };
  const Row rows[] = {
      // One pair both ways; a character in no pair and ASCII kept.
      {kGuo + "," + kGuoT,
       t2s,
       {kGuoT + kZhong, "a" + kGuoT + "b"},
       "<s>|" + kGuo + kZhong + "|a" + kGuo + "b|</s>"},
      {kGuo + "," + kGuoT,
       s2t,
       {kGuo, kGuoT, kZhong},
       "<s>|" + kGuoT + "|" + kGuoT + "|" + kZhong + "|</s>"},
      // Quoted and trimmed items, a line ended by CR LF.
      {"'" + kGuo + "', " + kGuoT + " \r\n", s2t, {kGuo}, "<s>|" + kGuoT + "|</s>"},
      // An odd last item joins no pair; a single item gives no pair.
      {kGuo + "," + kGuoT + "," + kMen, s2t, {kMen + kGuo}, "<s>|" + kMen + kGuoT + "|</s>"},
      {kGuo, s2t, {kGuo}, "<s>|" + kGuo + "|</s>"},
      // The first pair of a key wins, in either direction.
      {kFa + "," + kFaT + "," + kFa + "," + kFaT2, s2t, {kFa}, "<s>|" + kFaT + "|</s>"},
      {kFa + "," + kFaT + "," + kFa + "," + kFaT2,
       t2s,
       {kFaT2 + kFaT},
       "<s>|" + kFa + kFa + "|</s>"},
      {kFa + "," + kFaT + "," + kMen + "," + kFaT, t2s, {kFaT}, "<s>|" + kFa + "|</s>"},
      // Only the first line is read.
      {kGuo + "," + kGuoT + "\n" + kMen + "," + kMenT,
       t2s,
       {kMenT + kGuoT},
       "<s>|" + kMenT + kGuo + "|</s>"},
      // A second byte in the ASCII range belongs to its character.
      {kFa + "," + kFaT + "," + kMen + "," + kMenT,
       t2s,
       {"l" + kFaT + "l" + kMenT + "T"},
       "<s>|l" + kFa + "l" + kMen + "T|</s>"},
      // A replacement of another length: the walk goes on after the bytes read.
      {kGuo + ",ABCDEFGHIJKL," + kMen + "," + kMenT,
       s2t,
       {"x" + kGuo + kMen + "y"},
       "<s>|xABCDEFGHIJKL" + kMenT + "y|</s>"},
      // A high byte that ends a word is a key on its own; elsewhere it pairs.
      {"Z,\xB9", t2s, {"x\xB9", "\xB9x", "\xB9"}, "<s>|xZ|\xB9x|Z|</s>"},
      // ASCII is never looked up.
      {"a,b", t2s, {"ab"}, "<s>|ab|</s>"},
      // A pair with an empty item converts nothing.
      {kGuo + ",," + kMen + "," + kMenT, s2t, {kGuo + kMen}, "<s>|" + kGuo + kMenT + "|</s>"},
  };
  for (const Row& r : rows) {
    Load(r.list);
    EXPECT_EQ(Convert(r.words, r.dir == t2s), r.expect) << gbk2utf8(r.list.c_str());
  }
}

TEST_F(Fan2JianTest, EmptyAndMissingFiles) {
  EXPECT_TRUE(Load("").loaded());
  EXPECT_TRUE(list_.items().empty());
  EXPECT_EQ(Convert({kGuoT}, true), "<s>|" + kGuoT + "|</s>");
  EXPECT_TRUE(Load("\n" + kGuo + "," + kGuoT).loaded());
  EXPECT_EQ(Convert({kGuoT}, true), "<s>|" + kGuoT + "|</s>");
  // A missing file after a loaded one: nothing stays.
  Load(kGuo + "," + kGuoT);
  EXPECT_EQ(list_.init(dir_.file("missing.txt").c_str()), -1);
  EXPECT_FALSE(list_.loaded());
  EXPECT_TRUE(list_.items().empty());
  EXPECT_EQ(Convert({kGuoT}, true), "<s>|" + kGuoT + "|</s>");
}

TEST_F(Fan2JianTest, StartAndEndSlotsAndShortNetworks) {
  Load(kGuo + "," + kGuoT);
  cn::CnNet net = MakeNet({kGuoT, kGuoT, kGuoT});
  net[1].push_back(net[1][0]);
  net[1][1].szLabel = "L";
  list_.ConvertNet(net, true, PP_LANG_CHINESE);
  EXPECT_EQ(Dump(net), kGuoT + "|" + kGuo + "%" + kGuo + "|" + kGuoT);
  EXPECT_EQ(net[1][1].szLabel, "L");
  cn::CnNet two = MakeNet({kGuoT, kGuoT});
  list_.ConvertNet(two, true, PP_LANG_CHINESE);
  EXPECT_EQ(Dump(two), kGuoT + "|" + kGuoT);
}

// 2,500 pairs of consecutive GB2312 characters, one of them with a
// 12-byte replacement.
TEST_F(Fan2JianTest, LargeListAndLongItems) {
  std::vector<std::string> chars;
  for (int hi = 0xB0; hi <= 0xF7 && chars.size() < 5000; ++hi)
    for (int lo = 0xA1; lo <= 0xFE && chars.size() < 5000; ++lo)
      chars.push_back(std::string{static_cast<char>(hi), static_cast<char>(lo)});
  ASSERT_EQ(chars.size(), 5000u);
  std::string line, simplified, traditional;
  for (size_t p = 0; p < chars.size(); p += 2) {
    const std::string to = p == 2000 ? "ABCDEFGHIJKL" : chars[p + 1];
    line += (p ? "," : "") + chars[p] + "," + to;
    simplified += chars[p];
    traditional += to;
  }
  Load(line);
  EXPECT_EQ(list_.items().size(), 5000u);
  EXPECT_EQ(Convert({simplified}, false), "<s>|" + traditional + "|</s>");
}

TEST_F(Fan2JianTest, Utf8WordsByTheirGbkForms) {
  Load(kGuo + "," + kGuoT + "," + kFa + "," + kFaT + "," + kMen + ",ABCDEFGHIJKL");
  // Characters without a pair, without a GBK form or not well formed stay
  // byte for byte: é, an emoji, 0xFF, an overlong "/", a cut-off 國.
  const std::string others = "\xC3\xA9|\xF0\x9F\x98\x80|\xFF|\xC0\xAF|\xE5\x9C";
  EXPECT_EQ(Convert({"國發x中", others}, true, PP_LANG_CANTONESE),
            "<s>|国发x中|" + others + "|</s>");
  EXPECT_EQ(Convert({"国发门"}, false, PP_LANG_CANTONESE), "<s>|國發ABCDEFGHIJKL|</s>");
  // Language 0 reads the same bytes as GBK pairs.
  EXPECT_EQ(Convert({"國"}, true, PP_LANG_CHINESE), "<s>|國|</s>");
}

// The UTF-8 walk over a word gives the UTF-8 form of the GBK walk over the
// same word, for random words of paired, unpaired and ASCII characters.
TEST_F(Fan2JianTest, Utf8WalkMatchesGbkWalk) {
  Load(utf8gbk("国,國,发,發,门,門,简,簡,体,體,发,髮,中,x"));
  const std::vector<std::string> pool = {"国", "國", "发", "發", "髮", "门", "門", "简", "簡",
                                         "体", "體", "中", "文", "a",  "l",  "T",  "7"};
  std::mt19937 rng(29);
  for (int i = 0; i < 300; ++i) {
    std::string word;
    for (int n = 1 + rng() % 8; n > 0; --n) word += pool[rng() % pool.size()];
    for (bool to_simplified : {true, false}) {
      cn::CnNet gbk = MakeNet({"<s>", utf8gbk(word.c_str()), "</s>"});
      cn::CnNet utf8 = MakeNet({"<s>", word, "</s>"});
      list_.ConvertNet(gbk, to_simplified, PP_LANG_CHINESE);
      list_.ConvertNet(utf8, to_simplified, PP_LANG_ENGLISH);
      ASSERT_EQ(gbk2utf8(gbk[1][0].szWord.c_str()), utf8[1][0].szWord) << word;
    }
  }
}

}  // namespace
