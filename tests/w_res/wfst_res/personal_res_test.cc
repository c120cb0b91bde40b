/*
 * Turns personal word lists into items of word ids and checks which lines are kept, when loading
 * stops or fails, and how items sort. table() makes a small word table in memory, a PersonalRes
 * pointing at it loads a list, and paths() expands the items for comparison. The test holds the
 * table, so it outlives the lists that point to it. The last test runs the maximum-match splitter
 * on its own dictionary, without a list.
 */
#include "personal/personal_res.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fb_spliter/fb_spliter.h"
#include "util/murmur_hash.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

namespace {

const char kNi[] = "\xC4\xE3", kHao[] = "\xBA\xC3", kShi[] = "\xCA\xC0", kJie[] = "\xBD\xE7";

// Word ids: <eps> 0, a 1, ab 2, hello 3, world 4, ni 5, hao 6, nihao 7,
// shi 8, jie 9, then 32 letters "x..." 10.
std::unique_ptr<WordSymsRes> table() {
  // The 33-letter word is in the table too, as id 11, so the case with 33 letters is refused for
  // its length and not as an unknown word.
  std::vector<wfst_writer::Word> w;
  for (std::string t :
       std::vector<std::string>{"<eps>", "a", "ab", "hello", "world", std::string(kNi),
                                std::string(kHao), std::string(kNi) + kHao, std::string(kShi),
                                std::string(kJie), std::string(32, 'x'), std::string(33, 'x')})
    w.push_back({t, {}, {}});
  std::string plain, err;
  EXPECT_TRUE(wfst_writer::WfstWriter::WordsPlain(w, false, {}, &plain, &err));
  std::unique_ptr<WordSymsRes> t(new WordSymsRes());
  // Set before the load, which builds the dictionary used for the second split of a line.
  t->buildSplitDictionary = true;
  EXPECT_EQ(t->loadMemRes(plain.data(), plain.size()), 0);
  return t;
}

// An item is a slice of p.ids that starts at firstId and is idCount long; a count of 0 comes out
// as an empty vector.
std::vector<std::vector<uint32_t>> paths(const PersonalRes& p) {
  std::vector<std::vector<uint32_t>> out;
  for (const OneHotWordItem& it : p.items)
    out.emplace_back(p.ids.begin() + it.firstId, p.ids.begin() + it.firstId + it.idCount);
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(PersonalRes, LineRulesAndLimits) {
  std::unique_ptr<WordSymsRes> words = table();
  typedef std::vector<std::vector<uint32_t>> Paths;
  struct Case {
    const char* what;
    std::string list;
    int code;
    int lineCount;
    Paths items;
  };
  std::string ni(kNi), hao(kHao), shi(kShi), jie(kJie);
  // Bad lines leave the code at 0 until the 201st. In the 64-byte case 32 two-byte characters plus
  // 31 separators make a split of 95 bytes, more than 63, while the first item still holds all 32
  // ids.
  const Case cases[] = {
      {"empty list", "", 0, 0, {}},
      {"one letter and a line feed is skipped", "a\n", 0, 0, {}},
      {"one letter, CR, LF is a one-letter word", "a\r\n", 0, 1, {{1}}},
      {"last line of two bytes without a line feed", "hello\nab", 0, 2, {{3}, {2}}},
      {"last line's CR is kept (bad)", "ab\r", 0, 0, {}},
      {"letters and a space give two tokens", "hello world\n", 0, 1, {{3, 4}}},
      {"unknown token: bad without item", "hello there\nab\n", 0, 1, {{2}}},
      {"digit", "a1\n", 0, 0, {}},
      {"underscore", "a_b\n", 0, 0, {}},
      {"0xA1 first byte", "\xA1\xA1\n", 0, 0, {}},
      {"lone first byte at the end", "ab\xC4\n", 0, 0, {}},
      {"32 letters are read", std::string(32, 'x') + "\n", 0, 1, {{10}}},
      {"33 letters are too many characters", std::string(33, 'x') + "\n", 0, 0, {}},
      {"64 bytes: 32 two-byte characters",
       repeat(ni, 32) + "\n",
       0,
       1,
       {std::vector<uint32_t>(32, 5), {}}},  // forward split over 63 bytes: empty second item
      {"65 bytes", repeat(ni, 32) + "a\n", 0, 0, {}},
      {"characters all single words: one item", shi + jie + "\n", 0, 1, {{8, 9}}},
      {"split into fewer words: second item", ni + hao + "\n", 0, 1, {{5, 6}, {7}}},
      {"mixed letters and characters", "hello " + ni + hao + "\n", 0, 1, {{3, 5, 6}, {7}}},
      {"200 bad lines pass", repeat("zz\n", 200) + "ab\n", 0, 1, {{2}}},
      {"201st bad line fails", repeat("zz\n", 201) + "ab\n", 15008, 0, {}},
  };
  for (const Case& c : cases) {
    PersonalRes p(words.get());
    EXPECT_EQ(p.loadPersonalWord(c.list.data(), c.list.size()), c.code) << c.what;
    if (c.code != 0) continue;
    EXPECT_EQ(p.lineCount, c.lineCount) << c.what;
    EXPECT_EQ(paths(p), c.items) << c.what;
    for (const OneHotWordItem& it : p.items) EXPECT_EQ(it.weight, 1.0f) << c.what;
  }
}

TEST(PersonalRes, StopsAfter2000ValidLines) {
  std::unique_ptr<WordSymsRes> words = table();
  // The valid line after the 2000th is counted, giving 2001, but adds no item, and reading ends
  // there: neither ab's id 2 nor world's 4 reaches ids.
  std::string list = repeat("hello\n", 2000) + "ab\n" + "world\n";
  PersonalRes p(words.get());
  ASSERT_EQ(p.loadPersonalWord(list.data(), list.size()), 0);
  EXPECT_EQ(p.lineCount, 2001);
  ASSERT_EQ(p.items.size(), 2000u);
  EXPECT_EQ(p.ids.back(), 3u);
}

TEST(PersonalRes, SortIndexOrdersIdSequences) {
  PersonalRes p(nullptr);
  p.ids = {5, 7, 5, 5, 6, 9, 0xFFFFFFFFu, 4};
  // Fields are weight, firstId and idCount: item 0 is 5 7, item 2 is 5 6 9, item 3 is the id that
  // reads as -1, item 5 is empty. The sort index lists these positions.
  p.items = {{1, 0, 2}, {1, 2, 1}, {1, 3, 3}, {1, 6, 1}, {1, 7, 1}, {1, 0, 0}};
  p.buildSortIndex();
  // Empty first, then -1 (ids compare as signed), 4, 5, 5 6 9, 5 7.
  EXPECT_EQ(p.sortIndex, (std::vector<uint16_t>{5, 3, 4, 1, 2, 0}));
  // Many random items come out in order.
  PersonalRes q(nullptr);
  // The fixed seed repeats the same items on every run; zero to three ids out of five values give
  // many equal items and shared prefixes.
  uint32_t seed = 1;
  for (int i = 0; i < 3000; ++i) {
    int n = static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 4;
    q.items.push_back({1, static_cast<int32_t>(q.ids.size()), n});
    for (int k = 0; k < n; ++k) q.ids.push_back(((seed = seed * 1103515245 + 12345) >> 16) % 5);
  }
  q.buildSortIndex();
  for (size_t i = 1; i < q.sortIndex.size(); ++i)
    ASSERT_FALSE(q.itemBefore(q.sortIndex[i], q.sortIndex[i - 1])) << i;
}

TEST(FBSpliter, ForwardAndBackwardMaximumMatch) {
  WordSplitDict d;
  auto h = [](const char* w) { return MurmurHash::MurmurHash64A(w, std::strlen(w), 0); };
  // The dictionary gets word hashes and the longest word's length in bytes; both words need the y,
  // so the two directions cut xyz differently.
  ASSERT_TRUE(d.build({h("xy"), h("yz")}, 2));
  char work[1024];
  FBSpliter s{&d, work, 1};
  EXPECT_EQ(s.ForMaxSplit("xyz", work, 512), 4);
  EXPECT_STREQ(work, "xy/z");
  // The backward pass writes the words as it finds them, last word first; the returned length
  // leaves out the closing zero.
  EXPECT_EQ(s.BacMaxSplit("xyz", work + 512, 512), 4);
  EXPECT_STREQ(work + 512, "yz/x");
  EXPECT_EQ(s.ForMaxSplit("", work, 512), 0);
  EXPECT_STREQ(work, "");
  // GBK steps: letters one byte, other characters two, a last lone byte one.
  FBSpliter g{&d, work, 0};
  EXPECT_EQ(g.ForMaxSplit("ab\xC4\xE3!", work, 512), 8);
  EXPECT_STREQ(work, "a/b/\xC4\xE3/!");
  // UTF-8: a three-byte lead whose third byte is no continuation steps by one.
  FBSpliter u{&d, work, 1};
  EXPECT_EQ(u.charStep("\xE4\xBD\xA0", 0, 3), 3);
  EXPECT_EQ(u.charStep("\xE4\xBD"
                       "a",
                       0, 3),
            1);
  EXPECT_EQ(u.charStep("\xC3\xA9", 0, 2), 2);
}
