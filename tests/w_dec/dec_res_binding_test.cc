// Binding a decoder's start entries: filtering by decoder kind, the last
// entry of a member winning, unknown names, hot-word tables, the check of
// a replacement list and of a complete binding.
#include "dec_res_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dec_res_parser.h"
#include "hottree/hot_tree.h"
#include "personal/personal_res.h"

namespace {

using VELM_OXA::DecRes_Parser;
using VELM_OXA::DecResBinding;

tagDecResSet entry(void* p, const char* type) {
  tagDecResSet e;
  e.pRes = p;
  std::memset(e.szResType, 0, sizeof e.szResType);
  std::strncpy(e.szResType, type, sizeof e.szResType);
  return e;
}

// Stand-ins: the binding never reads what the entries point to.
int g_wfst, g_fsa, g_dialect, g_map, g_words, g_wordsMain, g_triphones;

std::vector<tagDecResSet> full_list() {
  return {entry(&g_wfst, "WFST_NET"),         entry(&g_dialect, "FSA_DIALECT_NET"),
          entry(&g_fsa, "FSA_NET"),           entry(&g_map, "RES_MAP"),
          entry(&g_words, "WORDSYMS"),        entry(&g_wordsMain, "WORDSYMS_MAIN"),
          entry(&g_triphones, "TRIPHONESYMS")};
}

TEST(DecResParser, NamesAndKinds) {
  const DecRes_Parser& p = DecRes_Parser::get_inst();
  for (int k = 0; k < VELM_OXA::WDEC_RES_COUNT; ++k)
    EXPECT_EQ(k, p.find(VELM_OXA::res_str_table[k])) << VELM_OXA::res_str_table[k];
  EXPECT_EQ(-1, p.find("wfst_net"));
  EXPECT_EQ(-1, p.find("WFST"));
  EXPECT_EQ(-1, p.find(nullptr));
  // The hash: h ^= (h >> 2) + (h << 6) + byte + 0x9E3779B9 from 0.
  uint64_t h = 0;
  for (const char* s = "AB"; *s != '\0'; ++s) h ^= (h >> 2) + (h << 6) + uint64_t(*s) + 0x9E3779B9u;
  EXPECT_EQ(h, VELM_OXA::charHash()("AB"));
  EXPECT_EQ(0x9E3779B9u + 'A', VELM_OXA::charHash()("A"));
}

TEST(DecResBinding, FiltersByDecoderKind) {
  struct Case {
    const char* type;
    bool withDialect;
    void* net;
    int kept;
  } cases[] = {
      {"wfst", false, &g_wfst, 5},    // the network, not the grammar manager
      {"fsa", false, &g_fsa, 5},      // the grammar manager, not the network
      {"fsa", true, &g_fsa, 6},       // the main manager follows the dialect one
      {"wfst_fsa", true, &g_fsa, 7},  // a composite's list is kept whole
      {"", true, &g_fsa, 7},          // no kind text: nothing dropped
      {"wfst_long_name16", true, &g_fsa, 7},
  };
  for (const Case& c : cases) {
    std::vector<tagDecResSet> list = full_list();
    if (!c.withDialect) list.erase(list.begin() + 1);
    DecResBinding b;
    HotTree tree;
    ASSERT_EQ(0, b.wParseRes(list.data(), static_cast<int>(list.size()), c.type, &tree)) << c.type;
    EXPECT_EQ(c.kept, b.resCount) << c.type;
    EXPECT_EQ(c.net, b.net) << c.type;
    EXPECT_EQ(static_cast<void*>(&g_map), b.stateMap);
    EXPECT_EQ(static_cast<void*>(&g_wordsMain), b.wordSyms);  // WORDSYMS_MAIN after WORDSYMS
    EXPECT_EQ(static_cast<void*>(&g_triphones), b.triphoneSyms);
    EXPECT_EQ(0, b.check_complete());
    for (int i = 0; i < b.resCount; ++i) {
      const std::string name = b.resSet[i].szResType;
      EXPECT_FALSE(std::strcmp(c.type, "wfst") == 0 && name == "FSA_NET");
      EXPECT_FALSE(std::strcmp(c.type, "fsa") == 0 && name == "WFST_NET");
    }
  }
}

TEST(DecResBinding, UnknownNamesAndEmptyLists) {
  DecResBinding b;
  // An unknown name is kept by the filter and refused when bound; what came
  // before it stays bound.
  std::vector<tagDecResSet> list = {entry(&g_map, "RES_MAP"), entry(&g_wfst, "BOGUS"),
                                    entry(&g_words, "WORDSYMS")};
  EXPECT_EQ(12013, b.wParseRes(list.data(), 3, "wfst", nullptr));
  EXPECT_EQ(3, b.resCount);
  EXPECT_EQ(static_cast<void*>(&g_map), b.stateMap);
  EXPECT_EQ(nullptr, b.wordSyms);
  list[1] = entry(&g_wfst, "RES_UNDEDEFINE");
  EXPECT_EQ(12013, b.wParseRes(list.data(), 3, "wfst", nullptr));
  // A name that fills all 32 bytes without a NUL is read within them.
  tagDecResSet full = entry(&g_wfst, "");
  std::memset(full.szResType, 'W', sizeof full.szResType);
  EXPECT_EQ(12013, b.wParseRes(&full, 1, "wfst", nullptr));
  // No entries: nothing bound, success.
  std::vector<tagDecResSet> good = full_list();
  ASSERT_EQ(0, b.wParseRes(good.data(), 7, "wfst", nullptr));
  EXPECT_EQ(0, b.wParseRes(good.data(), 0, "wfst", nullptr));
  EXPECT_EQ(0, b.resCount);
  EXPECT_EQ(nullptr, b.net);
  EXPECT_EQ(nullptr, b.stateMap);
  EXPECT_EQ(12014, b.wParseRes(nullptr, 2, "wfst", nullptr));
  std::vector<tagDecResSet> many(20, entry(&g_words, "WORDSYMS"));
  EXPECT_EQ(12015, b.wParseRes(many.data(), 20, "wfst", nullptr));
  EXPECT_EQ(0, b.wParseRes(many.data(), 19, "wfst", nullptr));
}

TEST(DecResBinding, HotWordTablesUpToSixteen) {
  std::vector<PersonalRes> tables(17, PersonalRes(nullptr));
  std::vector<tagDecResSet> list = full_list();
  for (PersonalRes& t : tables) list.push_back(entry(&t, "RES_HOTWORD"));
  DecResBinding b;
  std::vector<tagDecResSet> tooLong = list;  // 24 entries
  HotTree tree;
  EXPECT_EQ(12015, b.wParseRes(tooLong.data(), static_cast<int>(tooLong.size()), "wfst", &tree));
  // Twelve tables beside the seven other entries fit in a list of 19.
  list.resize(19);
  ASSERT_EQ(0, b.wParseRes(list.data(), 19, "fsa", &tree));
  EXPECT_EQ(12, tree.nPersonalResNum);
  // The tree holds at most 16: a 17th table is ignored.
  for (int i = 12; i < 17; ++i) tree.set_personal_res(&tables[static_cast<size_t>(i)]);
  EXPECT_EQ(16, tree.nPersonalResNum);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(&tables[static_cast<size_t>(i)], tree.pPersonalRes[i]);
  std::vector<tagDecResSet> one = {entry(&tables[16], "RES_HOTWORD")};
  EXPECT_EQ(0, b.wParseRes(one.data(), 1, "wfst", &tree));
  EXPECT_EQ(16, tree.nPersonalResNum);
}

TEST(DecResBinding, EachMissingMemberIsRefused) {
  const char* members[] = {"WFST_NET", "RES_MAP", "WORDSYMS", "TRIPHONESYMS"};
  for (const char* missing : members) {
    std::vector<tagDecResSet> list;
    for (const tagDecResSet& e : full_list())
      if (std::strncmp(e.szResType, missing, sizeof e.szResType) != 0 &&
          std::strncmp(e.szResType, "WORDSYMS", 8) != 0 && std::strncmp(e.szResType, "FSA", 3) != 0)
        list.push_back(e);
    if (std::strcmp(missing, "WORDSYMS") != 0) list.push_back(entry(&g_words, "WORDSYMS"));
    DecResBinding b;
    ASSERT_EQ(0, b.wParseRes(list.data(), static_cast<int>(list.size()), "wfst", nullptr));
    EXPECT_EQ(12014, b.check_complete()) << missing;
  }
  // A null object counts as missing.
  std::vector<tagDecResSet> list = full_list();
  list[3] = entry(nullptr, "RES_MAP");
  DecResBinding b;
  ASSERT_EQ(0, b.wParseRes(list.data(), 7, "fsa", nullptr));
  EXPECT_EQ(12014, b.check_complete());
}

TEST(DecResBinding, ReplacementListCheck) {
  std::vector<tagDecResSet> ok = {entry(&g_map, "RES_MAP"), entry(&g_wfst, "WFST_NET"),
                                  entry(&g_fsa, "FSA_NET")};
  EXPECT_EQ(0, DecResBinding::wDecUpdateDecRes(ok.data(), 3, true));
  EXPECT_EQ(12011, DecResBinding::wDecUpdateDecRes(ok.data(), 3, false));
  EXPECT_EQ(0, DecResBinding::wDecUpdateDecRes(nullptr, 0, true));
  for (const char* bad : {"FSA_DIALECT_NET", "WORDSYMS", "RES_HOTWORD", "BOGUS"}) {
    std::vector<tagDecResSet> list = ok;
    list.push_back(entry(&g_words, bad));
    EXPECT_EQ(12013, DecResBinding::wDecUpdateDecRes(list.data(), 4, true)) << bad;
  }
}

}  // namespace
