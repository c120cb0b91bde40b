// The merged maximum-match split: spans where the forward and backward splits
// disagree go to the better length score, ties to the backward split; GBK and
// UTF-8 character steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fb_spliter/fb_spliter.h"
#include "util/murmur_hash.h"
#include "wfst/word_split_dict.h"

namespace {

WordSplitDict dict_of(const std::vector<std::string>& words) {
  std::vector<uint64_t> hashes;
  uint64_t longest = 0;
  for (const std::string& w : words) {
    hashes.push_back(MurmurHash::MurmurHash64A(w.data(), w.size(), 0));
    if (w.size() > longest) longest = w.size();
  }
  WordSplitDict d;
  EXPECT_TRUE(d.build(hashes, longest));
  return d;
}

struct SplitCase {
  const char* name;
  int language;
  std::vector<std::string> words;
  std::string text;
  std::string split;
};

TEST(FbSpliterBuild, MergedSplits) {
  const std::string bei = "\xB1\xB1", jing = "\xBE\xA9";
  const std::vector<SplitCase> cases = {
      {"agreeing splits", 0, {"ab", "cd"}, "abcd", "ab/cd"},
      {"tie goes backward", 0, {"xy", "yz"}, "xyz", "x/yz"},
      {"fewer longer words win forward", 0, {"ab", "cd", "bcd"}, "abcd", "ab/cd"},
      {"nothing known: single characters", 0, {"qq"}, "ab" + bei + "c", "a/b/" + bei + "/c"},
      {"gbk words", 0, {bei + jing}, jing + bei + jing, jing + "/" + bei + jing},
      {"lone punctuation byte at the end", 0, {"ab"}, "ab,", "ab/,"},
      {"full-width digit steps one byte", 0, {"zz"}, "\xA3\xB1", "\xA3/\xB1"},
      {"empty text", 0, {"ab"}, "", ""},
      {"utf-8 three-byte characters",
       1,
       {"\xE4\xB8\x80\xE4\xBA\x8C"},
       "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89",
       "\xE4\xB8\x80\xE4\xBA\x8C/\xE4\xB8\x89"},
      {"broken utf-8 steps bytewise",
       1,
       {"zz"},
       "\xE4\xB8"
       "a",
       "\xE4/\xB8/a"},
      {"two-byte utf-8", 1, {"zz"}, "\xC3\xA9x", "\xC3\xA9/x"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    WordSplitDict d = dict_of(c.words);
    std::vector<char> work(1024), out(1024, 'X');
    FBSpliter s{&d, work.data(), c.language};
    EXPECT_EQ(s.BuildSpliter(c.text.c_str(), out.data(), 1024), 1);
    EXPECT_EQ(std::string(out.data()), c.split);
  }
}

TEST(FbSpliterBuild, LongTextsAndSmallOutputs) {
  WordSplitDict d = dict_of({"ab"});
  std::vector<char> work(1024), out(1024);
  FBSpliter s{&d, work.data(), 0};
  // A forward split of 512 bytes or more does not fit its half.
  std::string text(300, 'q');
  EXPECT_EQ(s.BuildSpliter(text.c_str(), out.data(), 1024), 0);
  EXPECT_EQ(out[0], 0);
  // So does a forward split that does not fit the caller's output.
  std::vector<char> small(9, 'X');
  EXPECT_EQ(s.BuildSpliter("ababab", small.data(), 8), 0);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(s.BuildSpliter("ababab", small.data(), 9), 1);
  EXPECT_EQ(std::string(small.data()), "ab/ab/ab");
}

// A split that does not fit says so through its length only: nothing reaches
// standard output, where the host program writes its own results (a 511-byte
// word, as a grammar may hold, each pass alone and both).
TEST(FbSpliterBuild, NothingOnStandardOutput) {
  WordSplitDict d = dict_of({"ab"});
  std::vector<char> work(1024), out(1024);
  FBSpliter s{&d, work.data(), 0};
  const std::string word(511, 'q');
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.BuildSpliter(word.c_str(), out.data(), 1024), 0);
  EXPECT_GT(s.ForMaxSplit(word.c_str(), out.data(), 512), 511);
  EXPECT_GT(s.BacMaxSplit(word.c_str(), out.data(), 512), 511);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
