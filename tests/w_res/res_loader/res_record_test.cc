// Keys and their order, the type table, the record's counts and sub-resource
// links, the gnrlResBase defaults and the factory's registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "res/general_resource_link.h"
#include "res/gnrl_res_base.h"
#include "res/res_info_table.h"
#include "res/res_set.h"
#include "res_loader/factroy_res_loader.h"
#include "res_loader/res_loader_creater.h"

using namespace VELM_OXA;

namespace {

// Each case is asked both ways round. False both times means the two are one key to a map, as with
// the pair that differs only in its last two values. Ids compare as signed numbers, and the
// INT32_MIN case would go wrong if the order were taken from a subtraction, which overflows. A
// name that begins another sorts before it.
TEST(ResSetCmp, OrdersByIdThenTypeName) {
  ResSetCmp less;
  struct Case {
    RES_SET a, b;
    bool a_before_b, b_before_a;
  };
  const std::vector<Case> cases = {
      {make_res_set(1, "WFST"), make_res_set(1, "LM"), false, true},
      {make_res_set(1, "LM"), make_res_set(2, "AAA"), true, false},
      {make_res_set(-5, "WFST"), make_res_set(0, "AAA"), true, false},
      {make_res_set(-1001, "G2P"), make_res_set(-1000, "G2P"), true, false},
      {make_res_set(3, "LM", 0, 0), make_res_set(3, "LM", 16, 7), false, false},
      {make_res_set(3, "WORDSYMS"), make_res_set(3, "WORDSYMS_MAIN"), true, false},
      {make_res_set(INT32_MIN, "X"), make_res_set(INT32_MAX, "X"), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a_before_b, less(c.a, c.b)) << c.a.nResID << c.a.szResType_;
    EXPECT_EQ(c.b_before_a, less(c.b, c.a)) << c.b.nResID << c.b.szResType_;
  }
  // Type names compare as unsigned bytes, whatever the sign of char.
  RES_SET hi = make_res_set(1, "\xC4\xE3"), lo = make_res_set(1, "z");
  EXPECT_TRUE(less(lo, hi));
}

// 21 ids and 6 types allow at most 126 different keys, so 300 draws are bound to repeat some. The
// last two values vary freely and must not keep such repeats apart. The reference sorts pairs of
// id and std::string, which also compares characters as unsigned, and drops duplicates.
TEST(ResSetCmp, MatchesReferenceOrderOnRandomKeys) {
  std::mt19937 rng(7);
  const char* types[] = {"LM", "WFST", "RLM", "FSA", "FSABIN", "G2P"};
  std::vector<RES_SET> keys;
  for (int i = 0; i < 300; ++i) {
    keys.push_back(make_res_set(static_cast<int>(rng() % 21) - 10, types[rng() % 6],
                                static_cast<int>(rng() % 5), rng()));
  }
  std::map<RES_SET, int, ResSetCmp> table;
  for (const RES_SET& k : keys) table[k] = 0;
  std::vector<std::pair<int, std::string>> ref;
  for (const RES_SET& k : keys) ref.emplace_back(k.nResID, k.szResType_);
  std::sort(ref.begin(), ref.end());
  ref.erase(std::unique(ref.begin(), ref.end()), ref.end());
  // Stops the test when the sizes differ, because the loop below indexes ref by position in the
  // map.
  ASSERT_EQ(ref.size(), table.size());
  size_t i = 0;
  for (const auto& e : table) {
    EXPECT_EQ(ref[i].first, e.first.nResID);
    EXPECT_EQ(ref[i].second, e.first.szResType_);
    ++i;
  }
}

TEST(ResInfoTable, RowsAreNumberedAndNamedUniquely) {
  std::map<std::string, int> names;
  for (int i = 0; i < kResTypeCount; ++i) {
    // Each row's type equals its index, so a type number can be used directly to index the table.
    EXPECT_EQ(i, res_info_table[i].type);
    names[res_info_table[i].name] = i;
  }
  // Two rows with the same name would fall into one map entry and make this smaller than 41.
  EXPECT_EQ(41u, names.size());
  EXPECT_EQ(6, res_type_of("WFST"));
  EXPECT_EQ(40, res_type_of("MLP_WAKEUP"));
  // Lookup by name is case-sensitive, and an unknown or null name gives -1 rather than a row.
  EXPECT_EQ(-1, res_type_of("wfst"));
  EXPECT_EQ(-1, res_type_of(nullptr));
}

// Both counters return their new value and stop at 0, so one release too many does not make them
// negative. The URL is cut to 1023 characters and the digest to 32. A shorter digest text replaces
// the old one completely, with nothing of the longer one left behind it.
TEST(Res, CountsAndDigestText) {
  GeneralResourceLink r(make_res_set(7, "WFST"), std::string(2000, 'p').c_str());
  EXPECT_EQ(1023u, std::string(r.get_url()).size());
  EXPECT_EQ(std::string(), r.get_md5());
  EXPECT_EQ(0, r.getRefCount());
  EXPECT_EQ(1, r.incRefCount());
  EXPECT_EQ(2, r.incRefCount());
  EXPECT_EQ(1, r.decRefCount());
  EXPECT_EQ(0, r.decRefCount());
  EXPECT_EQ(0, r.decRefCount());  // clamped, logged
  EXPECT_EQ(0, r.getRefCount());
  EXPECT_EQ(1, r.incDependCount());
  EXPECT_EQ(0, r.decDependCount());
  EXPECT_EQ(0, r.decDependCount());
  r.set_md5("0123456789abcdef0123456789abcdefTAIL");
  EXPECT_STREQ("0123456789abcdef0123456789abcdef", r.get_md5());
  r.set_md5("NULLWFST7");
  EXPECT_STREQ("NULLWFST7", r.get_md5());
  EXPECT_EQ(7, r.get_res_set().nResID);
  EXPECT_EQ(nullptr, r.pInnerRes);
}

// Fills a link to its limit: two WORDSYMS first, then G2P up to the end. A lookup by type returns
// the link added first, so index 0 and index 2 are expected. One link more is refused and leaves
// the count as it was.
TEST(GeneralResourceLink, SubResourceLinks) {
  GeneralResourceLink box(make_res_set(1, "WFST"), "f");
  EXPECT_EQ(nullptr, box.find_sub_res("WORDSYMS"));
  std::vector<GeneralResourceLink*> subs;
  for (int i = 0; i < kMaxSubResLinks; ++i) {
    subs.push_back(
        new GeneralResourceLink(make_res_set(-1001 - i, i < 2 ? "WORDSYMS" : "G2P"), "memres"));
    EXPECT_TRUE(box.add_sub_res(subs.back()));
  }
  GeneralResourceLink extra(make_res_set(-2000, "G2P"), "memres");
  EXPECT_FALSE(box.add_sub_res(&extra));
  EXPECT_EQ(kMaxSubResLinks, box.nSubResCount);
  EXPECT_EQ(subs[0], box.find_sub_res("WORDSYMS"));  // the first of two wins
  EXPECT_EQ(subs[2], box.find_sub_res("G2P"));
  EXPECT_EQ(nullptr, box.find_sub_res("WORDSYMS_MAIN"));
  // The box does not own its links, so the test deletes them. The box still holds their addresses
  // until it goes out of scope and must not follow them.
  for (auto* s : subs) delete s;
}

// The four calls are stubs that return 0. getInnerRes and getResLanguageType are left alone, so
// the test sees the answers of the base class.
class BareRes : public gnrlResBase {
 public:
  int set_ResParam(const char*, const char*) override { return 0; }
  int get_ResParam(const char*, char*, int) override { return 0; }
  int updateRes(const void*, int) override { return 0; }
  int saveRes(char*, int, int&) override { return 0; }
};

TEST(GnrlResBase, Defaults) {
  BareRes b;
  EXPECT_EQ(nullptr, b.getInnerRes());
  EXPECT_EQ(-1, b.getResLanguageType());
}

// Reports success without putting anything into the link. There is no inner object to free, so
// unload only deletes the link.
class NullLoader : public ResLoader {
 public:
  explicit NullLoader(Res_mgr* m) : ResLoader(m) {}
  int load_imp(Res*&, const char*, uint64_t, RES_SET const&, Res const**, int, int, char*,
               SV_DIALECT) override {
    return 0;
  }
  void unload(Res* r) override { delete r; }
};
// Adds nothing but a type of its own, so that a dynamic_cast can tell which of two registered
// creators made a loader.
class OtherLoader : public NullLoader {
 public:
  using NullLoader::NullLoader;
};

// The factory is shared by the whole process and a registration stays in it after the test. The
// check for an unused type therefore has to come first, and the test relies on nobody else
// registering SEMANTIC.
TEST(Factroy_ResLoader, FirstRegistrationWins) {
  Factroy_ResLoader& f = Factroy_ResLoader::get_inst();
  // "SEMANTIC" has no loader of its own.
  ASSERT_FALSE(f.has_creator(WREC_RES_SEMANTIC));
  EXPECT_EQ(nullptr, f.create_loader(WREC_RES_SEMANTIC, nullptr));
  EXPECT_TRUE(f.register_creator(WREC_RES_SEMANTIC, new ConcreateResLoaderCreate<NullLoader>));
  EXPECT_FALSE(f.register_creator(WREC_RES_SEMANTIC, new ConcreateResLoaderCreate<OtherLoader>));
  ResLoader* l = f.create_loader(WREC_RES_SEMANTIC, nullptr);
  ASSERT_NE(nullptr, l);
  // OtherLoader derives from NullLoader, so a cast to NullLoader would succeed for both. Only the
  // failed cast to OtherLoader shows that the second registration was ignored.
  EXPECT_EQ(nullptr, dynamic_cast<OtherLoader*>(l));
  EXPECT_EQ(nullptr, l->pResCfg);
  Res* r = nullptr;
  // NullLoader does not define create_res, so this runs the base version, which makes a
  // GeneralResourceLink. The loader must live until unload has deleted that link.
  l->create_res(r, make_res_set(3, "SEMANTIC"), "url");
  ASSERT_NE(nullptr, dynamic_cast<GeneralResourceLink*>(r));
  EXPECT_STREQ("url", r->get_url());
  l->unload(r);
  delete l;
  EXPECT_EQ(nullptr, f.query_inter("anything"));
}

}  // namespace
