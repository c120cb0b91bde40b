// The number filter: its word lists and the rule per language.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "numbers/post_proc_num_filter_lists.h"
#include "postproc/c_post_proc_num_engine.h"

namespace {

using VELM_OXA::CPostProcNumEngine;

TEST(NumFilter, ByLanguage) {
  struct Row {
    int language;
    const wchar_t* text;
    int want;
  };
  const Row rows[] = {
      {1, L"-three-dogs-", 1},
      {1, L"-threefold-", 0},
      {1, L"three", 0},   // no word between two "-"
      {1, L"-plus-", 0},  // the entry is "-plus- "
      {1, L"-plus- two", 1},
      {1, L"-forth-", 1},
      {1, L"-eights-", 1},
      {1, L"-Three-", 0},
      {1, L"", 0},
      {0, L"我a", 1},  // a Latin letter
      {0, L"Z", 1},
      {0, L"我12个", 0},  // digits are no entry
      {0, L"号", 1},
      {0, L"万", 0},
      {6, L"万", 1},
      {6, L"億円", 1},
      {6, L"号", 0},
      {6, L"x", 1},
      {8, L"-dos-perros-", 1},
      {8, L"-séptimo-", 1},
      {8, L"-séis-", 1},
      {8, L"-dosis-", 0},
      {8, L"-three-", 0},
      // Russian passes nothing while its word list is empty (its own test
      // covers a loaded list). Arabic and Thai look for their parsers' words.
      {5, L"-два-", 0},
      {10, L"-نصف-", 1},
      {10, L"-مرحبا-", 0},
      {11, L"-สอง-", 1},
      {11, L"-สวัสดี-", 0},
      {2, L"-two-三-", 0},
      {7, L"-two-三-", 0},
      {14, L"-two-三-", 0},
      {3, L"-two-三-", 0},
  };
  CPostProcNumEngine engine;
  for (const Row& r : rows)
    EXPECT_EQ(engine.NeedDoNumProcess(r.text, static_cast<LanguageType>(r.language)), r.want)
        << r.language << " " << r.text;
}

// The filter finds what a plain search over the list finds: random texts
// of list entries, pieces of them, "-", blanks and other characters.
TEST(NumFilter, SameAsPlainSearch) {
  using namespace VELM_OXA;
  struct List {
    int language;
    const wchar_t* const* entries;
    size_t size;
  };
  const List lists[] = {{0, g_szNumFilterList, kNumFilterListSize},
                        {1, g_szEngNumFilterList, kEngNumFilterListSize},
                        {6, g_szJapNumFilterList, kJapNumFilterListSize},
                        {8, g_szSpanishNumFilterList, kSpanishNumFilterListSize}};
  std::mt19937 rng(3);
  CPostProcNumEngine engine;
  for (const List& l : lists) {
    int found = 0;
    for (int round = 0; round < 400; ++round) {
      std::wstring text;
      for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
        const std::wstring e = l.entries[rng() % l.size];
        switch (rng() % 4) {
          case 0:
            text += e;
            break;
          case 1:
            text += e.substr(rng() % e.size());
            break;
          case 2:
            text += e.substr(0, rng() % e.size());
            break;
          default:
            text += std::wstring(1, L"- x\u4E07"[rng() % 4]);
        }
      }
      const int want = FindAnyEntry(text, l.entries, l.size);
      found += want;
      ASSERT_EQ(engine.NeedDoNumProcess(text, static_cast<LanguageType>(l.language)), want)
          << l.language << " " << round;
    }
    EXPECT_GT(found, 100);
    EXPECT_LT(found, 390);
  }
}

TEST(NumFilter, Lists) {
  using namespace VELM_OXA;
  struct List {
    const wchar_t* const* entries;
    size_t size;
    size_t distinct;
  };
  const List lists[] = {{g_szNumFilterList, kNumFilterListSize, 88},
                        {g_szEngNumFilterList, kEngNumFilterListSize, 112},
                        {g_szJapNumFilterList, kJapNumFilterListSize, 72},
                        {g_szSpanishNumFilterList, kSpanishNumFilterListSize, 76},
                        {g_szArabicNumFilterList, kArabicNumFilterListSize, 38}};
  for (const List& l : lists) {
    std::set<std::wstring> seen(l.entries, l.entries + l.size);
    EXPECT_EQ(seen.size(), l.distinct) << l.entries[0];
    EXPECT_EQ(seen.count(L""), 0u);
  }
  // Every word-language entry stands between two "-" ("-plus- " aside).
  for (size_t i = 0; i < kEngNumFilterListSize; ++i) {
    const std::wstring e = g_szEngNumFilterList[i];
    EXPECT_TRUE(e.front() == L'-' && (e.back() == L'-' || e == L"-plus- ")) << i;
  }
  for (size_t i = 0; i < kSpanishNumFilterListSize; ++i) {
    const std::wstring e = g_szSpanishNumFilterList[i];
    EXPECT_TRUE(e.size() > 2 && e.front() == L'-' && e.back() == L'-') << i;
  }
  // The first and last entries, as a check on the order.
  EXPECT_EQ(std::wstring(g_szNumFilterList[0]), L"幺");
  EXPECT_EQ(std::wstring(g_szNumFilterList[35]), L"两");
  EXPECT_EQ(std::wstring(g_szNumFilterList[87]), L"Z");
  EXPECT_EQ(std::wstring(g_szEngNumFilterList[117]), L"-halves-");
  EXPECT_EQ(std::wstring(g_szJapNumFilterList[19]), L"两");
  EXPECT_EQ(std::wstring(g_szSpanishNumFilterList[75]), L"-séis-");
  EXPECT_EQ(std::wstring(g_szArabicNumFilterList[38]), L"مليونا");
}

}  // namespace
