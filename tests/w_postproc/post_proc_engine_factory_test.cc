/*
 * Checks which language addition the built-in engine factory creates, then runs real additions
 * inside sessions whose other engines are fakes. For the second part a fixture installs its own
 * factory, sets global parameters, creates a session from them and passes text through ppProcess.
 * The global configuration, the session template and the installed factory are shared by the whole
 * process, so the fixture saves or resets them around each test.
 */
#include "post_proc_engine_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "additions/c_post_proc_addition_util_arabic.h"
#include "additions/c_post_proc_addition_util_cantonese.h"
#include "additions/c_post_proc_addition_util_chinese.h"
#include "additions/c_post_proc_addition_util_english.h"
#include "additions/c_post_proc_addition_util_korean.h"
#include "additions/c_post_proc_addition_util_russian.h"
#include "additions/c_post_proc_addition_util_thai.h"
#include "c_post_proc_session.h"
#include "fake_pp_engines.h"
#include "postproc/cfg_postproc.h"
#include "postproc/w_postproc_api.h"

namespace {

using namespace VELM_OXA;

TEST(EngineFactoryTest, AdditionsByLanguage) {
  IPostProcEngineFactory& builtIn = PostProcEngineFactory();
  struct Row {
    int language;
    const std::type_info* type;  // null: no addition
    // This can differ from the language asked for: 8 gets the Russian addition and records
    // Russian, 14 gets the English one and records English. Rows without an addition do not use
    // it.
    LanguageType recorded;
  };
  const Row rows[] = {
      {0, &typeid(CPostProcAdditionUtilChinese), PP_LANG_CHINESE},
      {1, &typeid(CPostProcAdditionUtilEnglish), PP_LANG_ENGLISH},
      {2, &typeid(CPostProcAdditionUtilCantonese), PP_LANG_CANTONESE},
      {3, nullptr, PP_LANG_CHINESE},
      {4, nullptr, PP_LANG_CHINESE},
      {5, &typeid(CPostProcAdditionUtilRussian), PP_LANG_RUSSIAN},
      {6, nullptr, PP_LANG_CHINESE},
      {7, &typeid(CPostProcAdditionUtilKorean), PP_LANG_KOREAN},
      {8, &typeid(CPostProcAdditionUtilRussian), PP_LANG_RUSSIAN},
      {9, nullptr, PP_LANG_CHINESE},
      {10, &typeid(CPostProcAdditionUtilArabic), PP_LANG_ARABIC},
      {11, &typeid(CPostProcAdditionUtilThai), PP_LANG_THAI},
      {12, nullptr, PP_LANG_CHINESE},
      {13, nullptr, PP_LANG_CHINESE},
      {14, &typeid(CPostProcAdditionUtilEnglish), PP_LANG_ENGLISH},
      {15, nullptr, PP_LANG_CHINESE},
      {-1, nullptr, PP_LANG_CHINESE},
  };
  for (const Row& r : rows) {
    // The numbers are cast without a check, so -1 and 15 also show that values without an addition
    // give null.
    std::unique_ptr<IPostProcAddition> a =
        builtIn.MakeAddition(static_cast<LanguageType>(r.language));
    if (r.type == nullptr) {
      EXPECT_EQ(a, nullptr) << r.language;
      continue;
    }
    ASSERT_NE(a, nullptr) << r.language;
    // Applied to the object behind the pointer, typeid yields its actual class, so a class derived
    // from the expected one would not match.
    EXPECT_EQ(typeid(*a), *r.type) << r.language;
    EXPECT_EQ(a->m_eLanguageType, r.recorded);
    EXPECT_EQ(a->m_engineType, pp_bit::kAddition);
  }
}

// Fake engines around the real additions, through the pp* interface.
class AdditionRequestTest : public ::testing::Test {
 protected:
  // The fakes' factory hands out the built-in additions.
  struct Factory : fake_pp::Factory {
    explicit Factory(IPostProcEngineFactory& additions) : additions_(additions) {}
    std::unique_ptr<IPostProcAddition> MakeAddition(LanguageType language) override {
      return additions_.MakeAddition(language);
    }
    IPostProcEngineFactory& additions_;
  };

  void SetUp() override {
    // Parameters set with a null handle change these process-wide objects, so copies are kept for
    // TearDown to restore.
    savedCfg_ = CFG_POSTPROC::get_inst();
    savedTemplate_ = CPostProcSession::INST_DEFAULT_CONFIGINFO;
    SetPostProcEngineFactory(&factory_);
  }
  void TearDown() override {
    // The session goes first, while the factory it was created with is still installed and alive.
    if (handle_ != nullptr) ppDestroy(handle_);
    CFG_POSTPROC::get_inst() = savedCfg_;
    CPostProcSession::INST_DEFAULT_CONFIGINFO = savedTemplate_;
    // The factory is a member of the fixture and is destroyed soon after this, so the global
    // pointer to it must be cleared here.
    SetPostProcEngineFactory(nullptr);
  }
  // A session of `language` with plain output.
  void Create(int language) {
    // With a null handle the setting is global and is taken up by sessions created afterwards, so
    // both parameters have to be set before ppCreate.
    ASSERT_EQ(
        ppSetParameter(nullptr, "wpostproc_param_languagetype", std::to_string(language).c_str()),
        0);
    ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_outputtype", "1"), 0);
    ASSERT_EQ(ppCreate(&handle_), 0);
  }
  std::string Process(const char* text, bool last) {
    const char* out = nullptr;
    EXPECT_EQ(ppProcess(handle_, text, last, &out, true), 0);
    // A null result becomes a visible marker, because building a std::string from a null pointer
    // is undefined.
    return out != nullptr ? out : "<null>";
  }

  // The reference to the built-in factory is fetched while the fixture is constructed, before
  // SetUp installs this object in its place.
  Factory factory_{PostProcEngineFactory()};
  void* handle_ = nullptr;
  CFG_POSTPROC savedCfg_;
  ConfigInfo savedTemplate_;
};

// Punctuation ends every sentence with "."; under interface type 0 the
// sentence after one that ended so begins with a capital. The utterance's
// first sentence neither reads nor writes the carried mark.
TEST_F(AdditionRequestTest, EnglishCapitalAfterPunctuation) {
  factory_.loaded = {pp_bit::kPunc};
  factory_.scripts[pp_bit::kPunc].action = fake_pp::PunctuationAction(".");
  Create(PP_LANG_ENGLISH);
  // This one is set on the session itself, after its creation.
  ASSERT_EQ(ppSetParameter(handle_, "pproc_param_interfacetype", "0"), 0);
  EXPECT_EQ(Process("<s>~hello~world~</s><s>~how~are~you~</s>", false),
            "Hello world. how are you.");
  // "how" stayed small because the first sentence carried no mark forward. The second sentence did
  // leave its ".", so "fine" gets a capital although it arrives in a later request. Passing true
  // ends the utterance.
  EXPECT_EQ(Process("<s>~fine~i'm~ok~</s>", true), " Fine I'm ok.");
  // A new utterance starts again with a capital and no carried mark.
  EXPECT_EQ(Process("<s>~again~</s>", true), "Again.");
}

TEST_F(AdditionRequestTest, KoreanPiecesJoinedBeforeTheEngines) {
  factory_.loaded = {pp_bit::kSmooth};
  Create(PP_LANG_KOREAN);
  // A hyphen at either side of a word boundary joins the two pieces: "ab" and "-cd" give "abcd",
  // "sil-" and "-e" give "sile". "f" has none and stays a word.
  EXPECT_EQ(Process("<s>~ab~-cd~sil-~-e~f~</s>", true), "abcd~sile~f");
  ASSERT_EQ(factory_.journal.nets.size(), 1u);
  // The fake engine recorded its input without hyphens, so the joining took place before it ran.
  EXPECT_EQ(factory_.journal.nets[0], "<s>abcdsilef</s>");
}

}  // namespace
