/*
 * Loads whole containers through the resource manager and checks what it holds afterwards: the
 * network as the container's own inner resource, the tables as sub-resources under automatic ids,
 * and nothing at all when loading fails. add() writes bytes to a temporary file and registers it,
 * link() fetches the entry back, and next_id() has to be read before add(), because loading draws
 * ids downwards from there. Personal lists are added as dependents of a container, which ties the
 * order of deletion.
 */
#include "wfst/res_loader_wfst.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsa_writer/g2p_model_writer.h"
#include "personal/personal_res.h"
#include "res/cfg_oxa_res.h"
#include "res/res_mgr.h"
#include "res_loader/factroy_res_loader.h"
#include "wfst/tri_phone2_state_id_map.h"
#include "wfst/triphsyms_chinese_res.h"
#include "wfst/vowel2_pinyin_table.h"
#include "wfst_test_fixture.h"

using VELM_OXA::CFG_OXA_RES;
using VELM_OXA::GeneralResourceLink;
using VELM_OXA::make_res_set;
using VELM_OXA::Res;
using VELM_OXA::Res_mgr;
using wfst_writer::Section;
using wfst_writer::WfstWriter;

namespace {

// The container's sections with a letter-to-phone model the G2P loader takes.
std::vector<Section> sections() {
  // The letter-to-phone section is the last one in the fixture, so back() swaps in a model with
  // two rules that the real loader can parse.
  std::vector<Section> s = wfst_test::all_sections();
  s.back().data = write_g2p_model(g2p_model_from_rules({{"a", "aa", 1}, {"b", "bb", 1}}));
  return s;
}

class WfstLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { mgr_ = new Res_mgr(::testing::TempDir().c_str()); }
  // The digest switch sits in a process-wide object, so it is put back here; otherwise a test that
  // turned it on would change the tests after it.
  void TearDown() override {
    CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = false;
    delete mgr_;
  }

  // Returns the manager's code, 0 on success. The file name depends on the id alone, so adding the
  // same id again overwrites the earlier file.
  int add(int id, const std::string& bytes, const char* type = "WFST",
          std::vector<RES_SET> deps = {}) {
    std::string path = wfst_test::temp_file("res" + std::to_string(id), bytes);
    return mgr_->Res_add(make_res_set(id, type), path.c_str(), 0, bytes.size(),
                         deps.empty() ? nullptr : deps.data(), static_cast<int>(deps.size()));
  }
  // Gives null when the manager has no such entry, which the failure tests rely on.
  GeneralResourceLink* link(int id, const char* type = "WFST") {
    return dynamic_cast<GeneralResourceLink*>(mgr_->Res_query(make_res_set(id, type)));
  }
  // The next automatic id that a container will draw.
  int32_t next_id() { return VELM_OXA::Factroy_ResLoader::get_inst().next_sub_res_id() - 1; }

  Res_mgr* mgr_;
};

}  // namespace

TEST_F(WfstLoaderTest, SectionsBecomeSubResourcesInFileOrderAndGoWithTheContainer) {
  std::vector<Section> s = sections();
  // Taken before the add: the seven tables then get first, first - 1 and so on down to first - 6.
  int32_t first = next_id();
  ASSERT_EQ(add(1, WfstWriter::Container(s)), 0);
  GeneralResourceLink* w = link(1);
  ASSERT_NE(w, nullptr);
  // The digest is 32 characters at offset 62 of the container header, and the comparison takes
  // exactly that many.
  EXPECT_EQ(std::string(w->get_md5(), 32), WfstWriter::Container(s).substr(62, 32));
  const char* types[] = {"WORDSYMS",       "WORDSYMS_DIALECT", "TRIPHONESYMS", "TRIPHONESYMS",
                         "TRIPHO2STATEID", "VOWEL2PINYIN",     "G2P"};
  // The container has eight sections; the network becomes the inner resource of the container
  // itself, which leaves seven.
  ASSERT_EQ(w->nSubResCount, 7);
  std::vector<RES_SET> keys;
  for (int i = 0; i < 7; ++i) {
    const RES_SET& k = w->pSubResLinks[i]->get_res_set();
    EXPECT_STREQ(k.szResType_, types[i]);
    EXPECT_EQ(k.nResID, first - i);
    EXPECT_EQ(mgr_->Res_query(k), w->pSubResLinks[i]);
    EXPECT_NE(dynamic_cast<GeneralResourceLink*>(w->pSubResLinks[i])->pInnerRes, nullptr);
    // Keys are copied because they are queried again after the container and its sub-resources are
    // gone.
    keys.push_back(k);
  }
  auto inner = [&](int i) {
    return dynamic_cast<GeneralResourceLink*>(w->pSubResLinks[i])->pInnerRes;
  };
  WfstNet* net = static_cast<WfstNet*>(w->pInnerRes);
  EXPECT_EQ(net->nodeCount, 3);
  EXPECT_EQ(net->startWordId, 1);
  EXPECT_EQ(net->endWordId, 2);
  EXPECT_EQ(static_cast<WordSymsRes*>(inner(0))->get("world", 5), 4);
  EXPECT_NE(static_cast<WordSymsRes*>(inner(0))->splitDictionary, nullptr);
  EXPECT_EQ(static_cast<TriphoneSymsBase*>(inner(2))->get_triphoneID(0, 1, 4), 3);  // a-b+d
  // Both triphone forms are reached through their common base; the run-time type then shows that
  // the second section was loaded in its binary form.
  EXPECT_NE(dynamic_cast<TriphsymsChineseRes*>(static_cast<TriphoneSymsBase*>(inner(3))), nullptr);
  EXPECT_EQ(static_cast<TriPhone2StateIdMap*>(inner(4))->stateUnits[1], -1);
  EXPECT_EQ(static_cast<Vowel2PinyinTable*>(inner(5))->map.at("a"), "a1");

  ASSERT_EQ(mgr_->Res_delete(make_res_set(1, "WFST")), 0);
  for (const RES_SET& k : keys) EXPECT_EQ(mgr_->Res_query(k), nullptr);

  // A second container draws new ids.
  ASSERT_EQ(add(2, WfstWriter::Container(s)), 0);
  // Ids are not reused after a delete: the first container took seven, so the next one starts at
  // first - 7.
  EXPECT_EQ(link(2)->pSubResLinks[0]->get_res_set().nResID, first - 7);
  EXPECT_EQ(mgr_->Res_delete(make_res_set(2, "WFST")), 0);
}

// A container whose later section fails leaves nothing in the manager.
TEST_F(WfstLoaderTest, FailedContainerLeavesNoSubResources) {
  // Damage comes in two kinds: sections changes the data before the container is written, so the
  // writer still lays out a well-formed file, while bytes changes the finished file.
  struct Case {
    const char* what;
    int code;
    bool checkMd5;
    void (*sections)(std::vector<Section>*);
    void (*bytes)(std::string*);
  };
  // A section's name stands 4 bytes into its header, so the found position minus 4 is the header
  // and plus 62 is the first digest character. The letter-to-phone digest is refused even with
  // checking off.
  const Case cases[] = {
      {"bad triphone list after the word tables", 15014, false,
       [](std::vector<Section>* s) { (*s)[3].data = "-\na-b+c+d\n"; }, nullptr},
      {"damaged pinyin digest with checking on", 15008, true, nullptr,
       [](std::string* f) { (*f)[f->rfind("VOWEL2PINYIN") - 4 + 62] ^= 1; }},
      {"letter-to-phone digest", -1, false, nullptr,
       [](std::string* f) { (*f)[f->rfind("G2P") - 4 + 62] ^= 1; }},
      {"cut in the last section", 15008, false, nullptr,
       [](std::string* f) { f->resize(f->size() - 8); }},
  };
  for (const Case& c : cases) {
    std::vector<Section> s = sections();
    if (c.sections != nullptr) c.sections(&s);
    std::string file = WfstWriter::Container(s);
    if (c.bytes != nullptr) c.bytes(&file);
    CFG_OXA_RES::get_inst().wres_param_is_calc_md5 = c.checkMd5;
    int32_t first = next_id();
    EXPECT_EQ(add(3, file), c.code) << c.what;
    EXPECT_EQ(link(3), nullptr) << c.what;
    // Sections before the failing one may already have drawn ids, so a stretch of eight ids from
    // first is searched under several types.
    for (int i = 0; i < 8; ++i)
      for (const char* t : {"WORDSYMS", "WORDSYMS_DIALECT", "TRIPHONESYMS", "TRIPHO2STATEID"})
        EXPECT_EQ(mgr_->Res_query(make_res_set(first - i, t)), nullptr) << c.what << " " << t;
  }
}

TEST_F(WfstLoaderTest, SwitchesOfTheManager) {
  // Switching off fsa drops both triphone sections, 7 - 2 = 5. Switching off the network still
  // leaves a WfstNet object, but one without nodes.
  ASSERT_EQ(mgr_->Res_setParam("wres_param_need_add_fsa", "0"), 0);
  ASSERT_EQ(mgr_->Res_setParam("wres_param_need_add_wfstnet", "0"), 0);
  ASSERT_EQ(add(4, WfstWriter::Container(sections())), 0);
  GeneralResourceLink* w = link(4);
  EXPECT_EQ(w->nSubResCount, 5);
  EXPECT_EQ(w->find_sub_res("TRIPHONESYMS"), nullptr);
  EXPECT_EQ(static_cast<WfstNet*>(w->pInnerRes)->nodeCount, 0);
  // Without the triphone switch no split dictionary is built.
  auto* words = static_cast<WordSymsRes*>(
      dynamic_cast<GeneralResourceLink*>(w->find_sub_res("WORDSYMS"))->pInnerRes);
  EXPECT_EQ(words->splitDictionary, nullptr);
  EXPECT_EQ(mgr_->Res_delete(make_res_set(4, "WFST")), 0);
  // An empty container and a zero size.
  ASSERT_EQ(add(5, WfstWriter::Container({})), 0);
  EXPECT_EQ(link(5)->nSubResCount, 0);
  EXPECT_EQ(mgr_->Res_delete(make_res_set(5, "WFST")), 0);
  std::string path = wfst_test::temp_file("zero", "x");
  // The file has one byte, so the refusal comes from the stated size of 0.
  EXPECT_EQ(mgr_->Res_add(make_res_set(6, "WFST"), path.c_str(), 0, 0, nullptr, 0), 15014);
}

// The region the caller names lies in the file, or nothing is loaded.
TEST_F(WfstLoaderTest, RegionPastTheEndOfTheFileIsRefused) {
  const std::string file = std::string(40, 'x') + WfstWriter::Container(sections());
  const std::string path = wfst_test::temp_file("region", file);
  const uint64_t n = file.size();
  struct Case {
    uint64_t offset, size;
    // The container starts at offset 40 and is n - 40 bytes long. Two cases aim at wrap-around: 40
    // + UINT64_MAX comes to 39 in 64 bits and UINT64_MAX + 2 to 1, so a bare sum would look as if
    // it lay inside the file. The valid region comes last because the checks after the loop use
    // what it loaded.
    int code;
  } cases[] = {
      {40, n - 40 + 1, 15014}, {40, n, 15014},         {n + 1, 1, 15014},
      {40, UINT64_MAX, 15014}, {UINT64_MAX, 2, 15014}, {40, n - 40, 0},
  };
  for (const Case& c : cases) {
    const int32_t first = next_id();
    EXPECT_EQ(c.code,
              mgr_->Res_add(make_res_set(12, "WFST"), path.c_str(), c.offset, c.size, nullptr, 0))
        << c.offset << "+" << c.size;
    if (c.code != 0) {
      EXPECT_EQ(link(12), nullptr);
      // The word table would take the first id drawn, so finding nothing there shows that no table
      // was registered.
      EXPECT_EQ(mgr_->Res_query(make_res_set(first, "WORDSYMS")), nullptr);
    }
  }
  ASSERT_NE(link(12), nullptr);
  EXPECT_EQ(link(12)->nSubResCount, 7);
  EXPECT_EQ(mgr_->Res_delete(make_res_set(12, "WFST")), 0);
}

TEST_F(WfstLoaderTest, PersonalListDependsOnTheNetworkWords) {
  std::vector<Section> s = sections();
  ASSERT_EQ(add(7, WfstWriter::Container(s)), 0);
  RES_SET wfst = make_res_set(7, "WFST");
  ASSERT_EQ(add(8, "world\nhello world\n", "PERSONAL", {wfst}), 0);
  auto* list = static_cast<PersonalRes*>(link(8, "PERSONAL")->pInnerRes);
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->sortIndex, (std::vector<uint16_t>{1, 0}));  // (3 4) before (4)
  // The network cannot be deleted while the list depends on it; further down the list goes first
  // and then both deletes succeed.
  EXPECT_EQ(mgr_->Res_delete(wfst), 15011);
  EXPECT_EQ(add(9, "hello\n", "PERSONAL"), 15009);  // without its network
  EXPECT_EQ(add(9, std::string(1048576, 'a'), "PERSONAL", {wfst}), 15008);
  EXPECT_EQ(add(9, "", "PERSONAL", {wfst}), 15014);  // the manager refuses size 0 first
  EXPECT_EQ(mgr_->Res_delete(make_res_set(8, "PERSONAL")), 0);
  EXPECT_EQ(mgr_->Res_delete(wfst), 0);

  // Words only in WORDSYMS_MAIN do not serve a personal list.
  s[1].name = "WORDSYMS_MAIN";
  ASSERT_EQ(add(10, WfstWriter::Container(s)), 0);
  EXPECT_EQ(add(11, "hello\n", "PERSONAL", {make_res_set(10, "WFST")}), 15008);
  // The delete works at once, because the list that failed to load left no dependency on this
  // container.
  EXPECT_EQ(mgr_->Res_delete(make_res_set(10, "WFST")), 0);
}
