/*
 * Checks how the Korean addition joins word pieces marked by a hyphen, both on networks and on
 * plain word lists. A piece with a leading hyphen is appended to the word before it, and a word
 * ending in a hyphen loses it and starts a word of its own. The network tests also follow
 * positions, labels and alternative cells through the join, because slots are removed and later
 * ones move up.
 */
#include "additions/c_post_proc_addition_util_korean.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w_postproc/fake_pp_engines.h"

namespace {

using fake_pp::Dump;
using fake_pp::MakeNet;
using VELM_OXA::CPostProcAdditionUtilKorean;

// Slot k's first cell starts at 10k and ends at 10k + 5.
cn::CnNet Positioned(const std::vector<std::string>& words) {
  // Gives every slot its own span, so a joined cell's start and end show which slots they came
  // from; slot 3 spans 30 to 35.
  cn::CnNet net = MakeNet(words);
  for (size_t k = 0; k < net.size(); ++k) {
    net[k][0].nStartPos = static_cast<int32_t>(10 * k);
    net[k][0].nEndPos = static_cast<int32_t>(10 * k + 5);
  }
  return net;
}

TEST(KoreanAdditionTest, CombineNetwork) {
  struct Row {
    std::vector<std::string> words;
    std::string expect;
  };
  // In the second row "-ab" has only "<s>" before it, so it loses its hyphen and starts the word
  // that "-cd" then extends. A lone "-" in that place leaves an empty word, and a hyphen inside a
  // word has no effect.
  const Row rows[] = {
      {{"<s>", "ab", "-cd", "-e", "f", "</s>"}, "<s>|abcde|f|</s>"},
      {{"<s>", "-ab", "-cd", "</s>"}, "<s>|abcd|</s>"},
      {{"<s>", "sil-", "-ab", "</s>"}, "<s>|silab|</s>"},
      {{"<s>", "ab", "sil-", "sil-", "</s>"}, "<s>|ab|sil|sil|</s>"},
      {{"<s>", "ab", "-", "</s>"}, "<s>|ab|</s>"},
      {{"<s>", "-", "x", "</s>"}, "<s>||x|</s>"},
      {{"<s>", "a-b", "c", "</s>"}, "<s>|a-b|c|</s>"},
      {{"<s>", "</s>"}, "<s>|</s>"},
      {{"-x", "-y"}, "-xy"},  // slot 0 is never a piece
      {{"<s>"}, "<s>"},
  };
  CPostProcAdditionUtilKorean korean;
  for (const Row& r : rows) {
    cn::CnNet net = MakeNet(r.words);
    EXPECT_EQ(korean.Combine(net), 0);
    EXPECT_EQ(Dump(net), r.expect) << r.expect;
  }
  cn::CnNet empty;
  EXPECT_EQ(korean.Combine(empty), 0);
  EXPECT_TRUE(empty.empty());
}

TEST(KoreanAdditionTest, JoinedCellsKeepTheirFieldsAndAlternatives) {
  // Only first cells are joined: the alternative "ap" stays as it is, while "-ce" and the label of
  // "-e" disappear with their slots.
  cn::CnNet net = Positioned({"<s>", "ab", "-cd", "-e", "f", "</s>"});
  net[1][0].fScore = 0.5f;
  net[1][0].szLabel = "L";
  net[1].push_back(net[1][0]);
  net[1][1].szWord = "ap";
  net[2].push_back(net[2][0]);
  net[2][1].szWord = "-ce";
  net[3][0].szLabel = "lost";
  // The copy keeps the old numbering, since "f" moves from slot 4 to slot 2.
  const cn::CnNet before = net;
  CPostProcAdditionUtilKorean korean;
  bool carry = false;
  std::string text;
  EXPECT_EQ(korean.Pre_All_Proc(net, ConfigInfo(), carry, text, false, true), 0);
  ASSERT_EQ(Dump(net), "<s>|abcde%ap|f|</s>");
  const cn::PPSlotCell& joined = net[1][0];
  EXPECT_EQ(joined.nStartPos, 10);
  EXPECT_EQ(joined.nEndPos, 35);  // the end of "-e"
  EXPECT_EQ(joined.fScore, 0.5f);
  EXPECT_EQ(joined.szLabel, "L");
  EXPECT_EQ(net[1][1].szWord, "ap");
  EXPECT_EQ(net[2][0].nStartPos, before[4][0].nStartPos);  // "f" copied whole
  EXPECT_EQ(net[2][0].nEndPos, before[4][0].nEndPos);
  // "sil-" and a piece after "<s>" keep their slot's fields.
  cn::CnNet sil = Positioned({"<s>", "sil-", "-x", "</s>"});
  // The start 10 comes from "sil-" in slot 1 and the end 25 from "-x" in slot 2.
  korean.Combine(sil);
  EXPECT_EQ(Dump(sil), "<s>|silx|</s>");
  EXPECT_EQ(sil[1][0].nStartPos, 10);
  EXPECT_EQ(sil[1][0].nEndPos, 25);
  // A bare "-" adds nothing but moves the end.
  cn::CnNet dash = Positioned({"<s>", "ab", "-", "</s>"});
  korean.Combine(dash);
  EXPECT_EQ(dash[1][0].nEndPos, 25);
  // Without pieces nothing changes at all.
  cn::CnNet plain = Positioned({"<s>", "ab", "cd", "</s>"});
  // A second cell here makes the comparison cover alternatives too.
  plain[2].push_back(plain[1][0]);
  const cn::CnNet copy = plain;
  korean.Combine(plain);
  ASSERT_EQ(plain.size(), copy.size());
  for (size_t k = 0; k < plain.size(); ++k) {
    ASSERT_EQ(plain[k].size(), copy[k].size());
    for (size_t c = 0; c < plain[k].size(); ++c) {
      EXPECT_EQ(plain[k][c].szWord, copy[k][c].szWord);
      EXPECT_EQ(plain[k][c].nEndPos, copy[k][c].nEndPos);
    }
  }
}

TEST(KoreanAdditionTest, SlotsWithoutCellsAreDropped) {
  cn::CnNet net = MakeNet({"<s>", "ab", "-cd", "x", "-e", "</s>"});
  net[2].clear();  // no piece to join
  net[3].clear();  // "-e" then joins "ab"
  CPostProcAdditionUtilKorean korean;
  korean.Combine(net);
  EXPECT_EQ(Dump(net), "<s>|abe|</s>");
  // With the start slot empty, "-ab" still begins a word instead of being kept with its hyphen as
  // a piece in slot 0 would be.
  cn::CnNet noStart = MakeNet({"<s>", "-ab", "-cd", "</s>"});
  noStart[0].clear();
  korean.Combine(noStart);
  EXPECT_EQ(Dump(noStart), "abcd|</s>");
}

TEST(KoreanAdditionTest, CombinePlainList) {
  struct Row {
    std::vector<std::string> words;
    std::vector<std::string> expect;
  };
  // Unlike the network form, the list form writes "<s>" over the first item whatever it was, so
  // "x", "-ab" becomes "<s>ab" and "one" becomes "<s>".
  const Row rows[] = {
      {{"<s>", "ab", "-cd", "</s>"}, {"<s>", "abcd", "</s>"}},
      {{"x", "-ab"}, {"<s>ab"}},
      {{"one"}, {"<s>"}},
      {{}, {}},
      {{"<s>", "-ab", "-cd"}, {"<s>", "abcd"}},
      {{"<s>", "sil-", "-ab", "c"}, {"<s>", "silab", "c"}},
      {{"<s>", "a", "sil-", "-b"}, {"<s>", "a", "silb"}},
  };
  CPostProcAdditionUtilKorean korean;
  for (const Row& r : rows) {
    std::vector<std::string> words = r.words;
    EXPECT_EQ(korean.Combine(words), 0);
    EXPECT_EQ(words, r.expect);
  }
  EXPECT_TRUE(korean.isStartWithLine("-ab"));
  EXPECT_FALSE(korean.isStartWithLine("a-b"));
  EXPECT_FALSE(korean.isStartWithLine(""));
}

}  // namespace
