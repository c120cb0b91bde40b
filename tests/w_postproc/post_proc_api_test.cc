// The pp* function interface over the real engines: resources by type,
// sessions, parameters and whole requests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "c_post_proc_replace_engine.h"
#include "c_post_proc_session.h"
#include "c_post_proc_smooth_engine.h"
#include "core/log/log_test_util.h"
#include "fake_pp_engines.h"
#include "log/log_destination.h"
#include "postproc/c_post_proc_num_engine.h"
#include "postproc/c_post_proc_punc_engine.h"
#include "postproc/cfg_postproc.h"
#include "postproc/russian_table.h"
#include "postproc/w_postproc_api.h"
#include "scripted_num_parser.h"
#include "util/text_encoding.h"
#include "w_oxa/test_util.h"

namespace {

using VELM_OXA::CFG_POSTPROC;
using VELM_OXA::CPostProcNumEngine;
using VELM_OXA::CPostProcPuncEngine;
using VELM_OXA::CPostProcReplaceEngine;
using VELM_OXA::CPostProcSession;
using VELM_OXA::CPostProcSmoothEngine;

// The tests add resources by type name, create sessions, set parameters and send requests, and
// check both the returned codes and the static state of the engines. Resources, the configuration
// and the session template are shared by the whole process, so the fixture saves the last two,
// restores them afterwards and deletes each type listed here. Order matters in the tests: global
// parameters and resources come before ppCreate, because a new session takes its settings from
// them, and a number label list is read only when the grammar is added.
const char* const kTypes[] = {"PPROC_SMOOTH", "PPROC_REPLACE", "PPROC_PUNC",
                              "PPROC_NUMBER", "PPROC_NOT_REP", "PPROC_RUSLIST"};

using fake_pp::Json;

class PpApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCfg_ = CFG_POSTPROC::get_inst();
    savedTemplate_ = CPostProcSession::INST_DEFAULT_CONFIGINFO;
  }
  // Sessions go first, then the resources they use. Each type is deleted whether or not the test
  // loaded it, so a delete with nothing loaded has to return 0 as well. The configuration and
  // template come last because a delete also changes the template.
  void TearDown() override {
    for (void* h : handles_) ppDestroy(h);
    for (const char* t : kTypes) EXPECT_EQ(ppResourceDel(t), 0);
    CFG_POSTPROC::get_inst() = savedCfg_;
    CPostProcSession::INST_DEFAULT_CONFIGINFO = savedTemplate_;
  }
  // The handle is kept for TearDown, which destroys it. A test must not destroy a handle from here
  // itself, or it would be destroyed twice; a test that needs to do so calls ppCreate directly.
  void* Create() {
    void* h = nullptr;
    EXPECT_EQ(ppCreate(&h), 0);
    handles_.push_back(h);
    return h;
  }
  std::string File(const std::string& name, const std::string& text) {
    dir_.write(name, text);
    return dir_.file(name);
  }
  // The value is copied into a string, so a later call on the session cannot change what the test
  // compares. A null value becomes "<null>" to keep it apart from an empty one.
  std::string Get(void* h, const char* key) {
    const char* v = nullptr;
    EXPECT_EQ(ppGetParameter(h, key, &v), 0) << key;
    return v != nullptr ? v : "<null>";
  }
  // Checks that the request returns 0 and copies the result text. Pass last as false for a request
  // that is not the final one of its session.
  std::string Process(void* h, const char* text, bool last = true) {
    const char* out = nullptr;
    EXPECT_EQ(ppProcess(h, text, last, &out, true), 0);
    return out != nullptr ? out : "<null>";
  }

  oxa_test::TempDir dir_;
  std::vector<void*> handles_;
  CFG_POSTPROC savedCfg_;
  ConfigInfo savedTemplate_;
};

// Runs add, second add, delete and add again for two types. The flag must follow each step, and
// the last add must return 0 again, which shows that the delete really cleared the loaded state.
TEST_F(PpApiTest, AddDeleteCycle) {
  const std::string smooth = File("s.txt", "um\t2\n");
  const std::string rep = File("r.txt", "ab:X\n");
  struct Row {
    const char* type;
    const std::string* path;
    bool* flag;
    const char* exist;
  };
  const Row rows[] = {
      {"PPROC_SMOOTH", &smooth, &CPostProcSmoothEngine::smooth_res_add_success,
       "Smooth resource exist. Warning: ret = 17019"},
      {"PPROC_REPLACE", &rep, &CPostProcReplaceEngine::replace_res_add_success,
       "Replace resource exist. Warning: ret = 17019"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ppResourceAdd(r.type, r.path->c_str(), 1, 0), 0);
    EXPECT_TRUE(*r.flag);
    // Capturing starts after the first add, so the message searched for below comes from the
    // duplicate one.
    logtest::Capture err(2);
    LogDestination::SetLogDestination(1, "");
    EXPECT_EQ(ppResourceAdd(r.type, r.path->c_str(), 1, 0), 17019);
    LogDestination::SetLogDestination(2, "");
    EXPECT_NE(err.Get().find(r.exist), std::string::npos);
    EXPECT_EQ(ppResourceDel(r.type), 0);
    EXPECT_FALSE(*r.flag);
    EXPECT_EQ(ppResourceAdd(r.type, r.path->c_str(), 1, 0), 0);
    EXPECT_TRUE(*r.flag);
  }
}

TEST_F(PpApiTest, AddFailuresLeaveTheTypeUnloaded) {
  const std::string missing = dir_.file("missing.txt");
  const std::string good = File("good.txt", "a\t2\n");
  for (const char* type : {"PPROC_SMOOTH", "PPROC_REPLACE", "PPROC_RUSLIST"}) {
    // A missing file, a null path and an empty path give the same code, and the flags checked
    // after the loop show that none of them counts as a load.
    EXPECT_EQ(ppResourceAdd(type, missing.c_str(), 1, 0), 17009) << type;
    EXPECT_EQ(ppResourceAdd(type, nullptr, 1, 0), 17009) << type;
    EXPECT_EQ(ppResourceAdd(type, "", 1, 0), 17009) << type;
  }
  EXPECT_FALSE(CPostProcSmoothEngine::smooth_res_add_success);
  EXPECT_FALSE(CPostProcReplaceEngine::replace_res_add_success);
  EXPECT_TRUE(VELM_OXA::Rus_Info.empty());
  EXPECT_EQ(ppResourceAdd("PPROC_SMOOTH", good.c_str(), 1, 0), 0);
  // This list separates with a tab where a replacement line needs a colon, so no key comes out of
  // it, yet the add succeeds: a bad line does not fail the file.
  EXPECT_EQ(ppResourceAdd("PPROC_REPLACE", good.c_str(), 1, 0), 0);  // a line logged, 0 keys
  // An empty list loads nothing and still counts as loaded.
  EXPECT_EQ(ppResourceDel("PPROC_SMOOTH"), 0);
  EXPECT_EQ(ppResourceAdd("PPROC_SMOOTH", File("empty.txt", "").c_str(), 1, 0), 0);
  EXPECT_TRUE(CPostProcSmoothEngine::smooth_res_add_success);

  // Types by name: NULL refused, others ignored on add and refused on delete.
  EXPECT_EQ(ppResourceAdd(nullptr, good.c_str(), 1, 0), 17013);
  EXPECT_EQ(ppResourceDel(nullptr), 17013);
  EXPECT_EQ(ppResourceAdd("PPROC_OTHER", good.c_str(), 1, 0), 0);
  // Type names are compared with case. PPROC_SMOOTH is loaded at this point, so a match would
  // return 17019; the 0 shows that the lower-case name was ignored.
  EXPECT_EQ(ppResourceAdd("pproc_smooth", good.c_str(), 1, 0), 0);
  EXPECT_EQ(ppResourceDel("PPROC_OTHER"), 17013);
}

TEST_F(PpApiTest, PunctuationModelIsChecked) {
  // A file that holds no model is refused with the module's own code.
  EXPECT_EQ(ppResourceAdd("PPROC_PUNC", File("p.bin", "x").c_str(), 0, 0), 17009);
  // The refused add must not leave the type marked as loaded.
  EXPECT_FALSE(CPostProcPuncEngine::punc_res_add_success);
}

TEST_F(PpApiTest, NumberGrammar) {
  std::string error;
  const std::vector<uint8_t> bytes =
      num_test::GrammarBytes(num_test::Fixture("english.txt"), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  const std::string path = dir_.file("n.bin");
  // The last argument puts three bytes before the grammar, so the adds that should work pass
  // offset 3. The file is bytes.size() + 3 long, which makes that sum the first offset past its
  // content.
  ASSERT_TRUE(num_test::WriteFile(path, bytes, 3));
  const std::string missing = dir_.file("none.bin");
  // Compared for equality with the labels in force after an add under the default configuration,
  // so one label too many fails as well as one missing. NumStrEng is not among them, which is why
  // tests with English labels set their own list.
  const std::set<std::string> defaults = {"NumStr",
                                          "NumSeq",
                                          "BigNum",
                                          "PersonalInformation",
                                          "Date",
                                          "Time",
                                          "Fraction",
                                          "LicensePlate",
                                          "NumberOverWan",
                                          "Delete",
                                          "MathSymbol",
                                          "SpecialWord",
                                          "WebSite",
                                          "NumstrUighur",
                                          "NumseqUighur",
                                          "MonthUighur",
                                          "NumsymbolUighur",
                                          "NumzeroUighur",
                                          "SpecialwordUighur",
                                          "SpecialnullUighur",
                                          "SpecialpointUighur",
                                          "CourtMeasure"};

  EXPECT_EQ(ppResourceAdd("PPROC_NUMBER", path.c_str(), 0, 3), 0);
  EXPECT_TRUE(CPostProcNumEngine::num_res_add_success);
  EXPECT_EQ(CPostProcNumEngine::s_setProcNumSemantic, defaults);
  EXPECT_EQ(ppResourceAdd("PPROC_NUMBER", path.c_str(), 0, 3), 17019);
  EXPECT_EQ(ppResourceDel("PPROC_NUMBER"), 0);
  // Deleting has to undo all three parts together: the flag, the grammar pointer and the label
  // set.
  EXPECT_FALSE(CPostProcNumEngine::num_res_add_success);
  EXPECT_EQ(CPostProcNumEngine::pNumRes, nullptr);
  EXPECT_TRUE(CPostProcNumEngine::s_setProcNumSemantic.empty());

  // A file that does not open, or an offset at or past its end: 17009
  // logged with the path, 17013 returned, nothing loaded.
  {
    logtest::Capture err(2);
    EXPECT_EQ(ppResourceAdd("PPROC_NUMBER", missing.c_str(), 0, 0), 17013);
    EXPECT_EQ(ppResourceAdd("PPROC_NUMBER", path.c_str(), 0, static_cast<int>(bytes.size()) + 3),
              17013);
    // A negative offset is refused just like one past the end. Offset 0 on the next line opens
    // fine but lands on the three leading bytes instead of the grammar.
    EXPECT_EQ(ppResourceAdd("PPROC_NUMBER", path.c_str(), 0, -1), 17013);
    EXPECT_EQ(ppResourceAdd("PPROC_NUMBER", path.c_str(), 0, 0), 17013);  // not a grammar there
    const std::string log = err.Get();
    EXPECT_NE(log.find(missing + " Error: ret = 17009"), std::string::npos) << log;
    EXPECT_NE(log.find(path + " Error: ret = 17009"), std::string::npos) << log;
  }
  EXPECT_FALSE(CPostProcNumEngine::num_res_add_success);
  EXPECT_EQ(CPostProcNumEngine::pNumRes, nullptr);
  EXPECT_TRUE(CPostProcNumEngine::s_setProcNumSemantic.empty());

  // A bad label list: 17017, no grammar, no labels. Each add holds exactly
  // the labels listed then.
  for (const char* list : {"NumStrEng=on,NumStr=off", "NumStrEng", "", "a=on,b=on=x"}) {
    // Setting the parameter returns 0 for any of these texts, since the list is checked only by
    // the add. Refused are an item with a value other than on, an item without an equals sign, an
    // empty list and an item with two equals signs. In the first and last lists a valid item comes
    // first, and it must not stay in the set either.
    ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_number_param_semantic", list), 0) << list;
    EXPECT_EQ(ppResourceAdd("PPROC_NUMBER", path.c_str(), 0, 3), 17017) << list;
    EXPECT_FALSE(CPostProcNumEngine::num_res_add_success);
    EXPECT_EQ(CPostProcNumEngine::pNumRes, nullptr);
    EXPECT_TRUE(CPostProcNumEngine::s_setProcNumSemantic.empty());
  }
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_number_param_semantic", "NumStrEng=on"), 0);
  EXPECT_EQ(ppResourceAdd("PPROC_NUMBER", path.c_str(), 0, 3), 0);
  // Only the listed label is on: the defaults are not merged in, and nothing is left from the
  // refused lists.
  EXPECT_EQ(CPostProcNumEngine::s_setProcNumSemantic, std::set<std::string>{"NumStrEng"});
}

TEST_F(PpApiTest, NumberExclusionList) {
  const std::string list = File("x.txt", "seven eleven\n");
  EXPECT_EQ(ppResourceAdd("PPROC_NOT_REP", dir_.file("none.txt").c_str(), 1, 0), 17009);
  EXPECT_FALSE(CPostProcNumEngine::not_rep_res_add_success);
  EXPECT_EQ(ppResourceAdd("PPROC_NOT_REP", list.c_str(), 1, 0), 0);
  EXPECT_TRUE(CPostProcNumEngine::not_rep_res_add_success);
  // One line of the file gives one entry, although it holds two words.
  EXPECT_EQ(CPostProcNumEngine::replace_hash.size(), 1u);
  EXPECT_EQ(ppResourceAdd("PPROC_NOT_REP", list.c_str(), 1, 0), 17019);
  EXPECT_EQ(ppResourceDel("PPROC_NOT_REP"), 0);
  EXPECT_FALSE(CPostProcNumEngine::not_rep_res_add_success);
  EXPECT_TRUE(CPostProcNumEngine::replace_hash.empty());
  // Returns 0 and not 17019, so the delete also reset the loaded state. TearDown removes this last
  // load.
  EXPECT_EQ(ppResourceAdd("PPROC_NOT_REP", list.c_str(), 1, 0), 0);
}

// Numbers through whole requests: the grammar, labels, the exclusion list
// and a scripted parser.
TEST_F(PpApiTest, NumberRequests) {
  // Replies are keyed by the span the engine hands to the parser: English words joined by hyphens,
  // Chinese ones with nothing between them. The factory is declared before the object that
  // installs it and is therefore destroyed after it.
  num_test::ScriptedFactory parsers;
  parsers.script.replies = {{"two-hundred", "200"}, {"seven-eleven", "711"}, {"三百", "300"}};
  num_test::UseFactory use(&parsers);
  const std::vector<uint8_t> en = num_test::GrammarBytes(num_test::Fixture("english.txt"));
  const std::vector<uint8_t> zh = num_test::GrammarBytes(num_test::Fixture("chinese.txt"));
  ASSERT_TRUE(num_test::WriteFile(dir_.file("en.bin"), en));
  ASSERT_TRUE(num_test::WriteFile(dir_.file("zh.bin"), zh));

  // Set before Create, because the session takes its language from the global value.
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_languagetype", "1"), 0);
  ASSERT_EQ(ppResourceAdd("PPROC_NUMBER", dir_.file("en.bin").c_str(), 1, 0), 0);
  void* h = Create();
  ASSERT_EQ(ppSetParameter(h, "pproc_param_outputtype", "1"), 0);
  // A request is a run of words between tildes, opened by <s> and closed by </s>.
  const char* text = "<s>~two~hundred~dogs~at~seven~eleven~</s>";
  // The default labels switch no English label on. The English addition
  // runs after the number engine: blanks between words, a capital first.
  EXPECT_EQ(Process(h, text), "Two hundred dogs at seven eleven");
  // New labels take effect only with a new add, and an add over a loaded grammar returns 17019, so
  // the order is delete, set, add. The session h stays the same and picks up the new grammar and
  // labels.
  ASSERT_EQ(ppResourceDel("PPROC_NUMBER"), 0);
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_number_param_semantic", "NumStrEng=on"), 0);
  ASSERT_EQ(ppResourceAdd("PPROC_NUMBER", dir_.file("en.bin").c_str(), 1, 0), 0);
  // "two" and "hundred" reach the parser as "two-hundred", which the script answers with 200;
  // "seven-eleven" gives 711 in the same way. The sentence now opens with a number, so no capital
  // appears.
  EXPECT_EQ(Process(h, text), "200[NumStrEng] dogs at 711[NumStrEng]");
  ASSERT_EQ(ppResourceAdd("PPROC_NOT_REP", File("x.txt", "seven eleven\n").c_str(), 1, 0), 0);
  // The exclusion list works on a session created before it was loaded. It protects only the
  // listed words: "seven eleven" stays while "two hundred" is still replaced.
  EXPECT_EQ(Process(h, text), "200[NumStrEng] dogs at seven eleven");
  // Deleted: the session keeps its engine, which changes nothing now.
  ASSERT_EQ(ppResourceDel("PPROC_NUMBER"), 0);
  EXPECT_EQ(Process(h, text), "Two hundred dogs at seven eleven");

  // Chinese, GBK, with the default labels.
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_number_param_semantic",
                           CFG_POSTPROC().wpostproc_number_param_semantic.c_str()),
            0);
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_languagetype", "0"), 0);
  ASSERT_EQ(ppResourceAdd("PPROC_NUMBER", dir_.file("zh.bin").c_str(), 0, 0), 0);
  // A second session is needed for GBK, since h was created with language 1.
  void* zhSession = Create();
  const std::string zhText = "<s>~" + utf8gbk("我有") + "~" + utf8gbk("三") + "~" + utf8gbk("百") +
                             "~" + utf8gbk("个") + "~</s>";
  const char* out = nullptr;
  ASSERT_EQ(ppProcess(zhSession, zhText.c_str(), true, &out, true), 0);
  // The output type is left at its default here, so the result is structured text and the test
  // looks for the item inside it. The words 三 and 百 arrive separately, are joined to 三百 and come
  // back as 300. The scripted key is UTF-8 although the request is GBK, so the span is converted
  // before the parser sees it.
  EXPECT_NE(std::string(out).find("\"w\":\"300\",\"label\":\"NumStr\""), std::string::npos) << out;
}

TEST_F(PpApiTest, DeleteClearsTheTemplateBit) {
  ASSERT_EQ(ppResourceAdd("PPROC_SMOOTH", File("s.txt", "um\t2\n").c_str(), 1, 0), 0);
  ASSERT_EQ(ppResourceAdd("PPROC_REPLACE", File("r.txt", "b:c\n").c_str(), 1, 0), 0);
  void* h = Create();
  EXPECT_EQ(Get(h, "smoothproc"), "true");
  EXPECT_EQ(Get(h, "replaceproc"), "true");
  EXPECT_EQ(ppResourceDel("PPROC_SMOOTH"), 0);
  EXPECT_EQ(ppResourceDel("PPROC_REPLACE"), 0);
  // 33 is 32 + 1, the two switch bits of smoothing and replacement; both must be off in the
  // template that new and reset sessions copy.
  EXPECT_EQ(CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch & 33u, 0u);
  // The engines still exist but find nothing loaded: the sentence is
  // unchanged (language 0 puts a blank between two Latin words).
  EXPECT_EQ(Process(h, "<s>~um~b~</s>", false), Json({"um", " b"}));
  // The reset copies the template into the session again, and its two bits are now clear, so both
  // switches read false. Engines already made are kept, as the count below shows.
  EXPECT_EQ(ppResetParameter(h), 0);
  EXPECT_EQ(Get(h, "smoothproc"), "false");
  EXPECT_EQ(Get(h, "replaceproc"), "false");
  // Smoothing, replacement and the Chinese addition.
  EXPECT_EQ(static_cast<CPostProcSession*>(h)->engines().size(), 3u);
  // The next creation sets the bits again from the global switches.
  ASSERT_EQ(ppResourceAdd("PPROC_SMOOTH", File("s.txt", "um\t2\n").c_str(), 1, 0), 0);
  // Only smoothing has been loaded again. In the request below "um" is therefore dropped, while
  // "b" is not turned into "c" and keeps the blank put before it.
  void* h2 = Create();
  EXPECT_EQ(Get(h2, "smoothproc"), "true");
  EXPECT_EQ(Process(h2, "<s>~um~b~</s>"), Json({" b"}));
}

TEST_F(PpApiTest, RussianWordList) {
  // Each line tests one reading rule. A line starting with #, a name with a tab inside, an empty
  // value, a line without an equals sign and an unknown class add nothing. A bar separates
  // alternatives, blanks around names and words are cut, quotes are removed but the blank inside
  // them stays, and an empty last alternative is dropped. Of two lines for number_7 the later one
  // wins.
  const std::string list = File("rus.txt",
                                "# number_2=comment\n"
                                "number_3\tx=y\n"
                                "number_4=\n"
                                "no equals sign\n"
                                "number_1=odin|odna\n"
                                " number_5 = pyat |'p y'|\n"
                                "number_7=sem\n"
                                "number_7=semь\n"
                                "unknown_class=bad\n");
  EXPECT_EQ(ppResourceAdd("PPROC_RUSLIST", list.c_str(), 5, 0), 0);
  using Words = std::set<std::string>;
  // The map goes from class index to words, and only classes 1, 5 and 7 had a usable line.
  EXPECT_EQ(VELM_OXA::Rus_Map,
            (std::map<int, Words>{{1, {"odin", "odna"}}, {5, {"pyat", "p y"}}, {7, {"semь"}}}));
  // The class table does not depend on the list: it holds 115 names, with number_0 at index 0 and
  // prefix_phone at index 114.
  EXPECT_EQ(VELM_OXA::Rus_Info.size(), 115u);
  EXPECT_EQ(VELM_OXA::Rus_Info.at("number_0"), 0);
  EXPECT_EQ(VELM_OXA::Rus_Info.at("quater"), 102);
  EXPECT_EQ(VELM_OXA::Rus_Info.at("prefix_phone"), 114);
  EXPECT_EQ(VELM_OXA::Rus_Info.count("unknown_class"), 0u);
  EXPECT_EQ(VELM_OXA::Rus_Num.size(), 89u);
  // Values are found in two steps, from class name to index and from index to digits. Indexes 40
  // and 88 below share one value, so the digits cannot be used to find the class again.
  EXPECT_EQ(VELM_OXA::Rus_Num.at(VELM_OXA::Rus_Info.at("number_90")), "90");
  EXPECT_EQ(VELM_OXA::Rus_Num.at(40), "1000000000000");
  EXPECT_EQ(VELM_OXA::Rus_Num.at(78), "2000");
  EXPECT_EQ(VELM_OXA::Rus_Num.at(88), "1000000000000");
  // A second add replaces the classes it names and keeps the others.
  EXPECT_EQ(ppResourceAdd("PPROC_RUSLIST", File("r2.txt", "number_1=adin\n").c_str(), 5, 0), 0);
  // Unlike the other types loaded twice in these tests, a second word list returns 0 and is merged
  // by class: the words of class 1 are replaced, not extended, and class 5 keeps its two.
  EXPECT_EQ(VELM_OXA::Rus_Map.at(1), Words{"adin"});
  EXPECT_EQ(VELM_OXA::Rus_Map.at(5).size(), 2u);
  // A byte 0xFF ends the text; a byte-order mark before the first line.
  EXPECT_EQ(ppResourceAdd(
                "PPROC_RUSLIST",
                File("r3.txt", "\xEF\xBB\xBFnumber_9=d\nnumber_2=x\xFFnumber_8=v\n").c_str(), 5, 0),
            0);
  // number_9 stands directly behind the byte-order mark. If the mark counted as part of the name,
  // the class would be unknown and the line skipped.
  EXPECT_EQ(VELM_OXA::Rus_Map.at(9), Words{"d"});
  EXPECT_EQ(VELM_OXA::Rus_Map.at(2), Words{"x"});
  // The text for number_8 lies behind the 0xFF byte and is never read, while number_2 keeps the
  // "x" before it.
  EXPECT_EQ(VELM_OXA::Rus_Map.count(8), 0u);
  EXPECT_EQ(ppResourceDel("PPROC_RUSLIST"), 0);
  EXPECT_TRUE(VELM_OXA::Rus_Map.empty());
  EXPECT_TRUE(VELM_OXA::Rus_Info.empty());
  EXPECT_TRUE(VELM_OXA::Rus_Num.empty());
}

// The codes checked here tell the kinds of misuse apart: 17012 for a null handle or a null slot,
// 17013 for a null name or a null result pointer, 17014 for a null value. An unknown name gives
// 17013 on a session but 17017 on the global configuration.
TEST_F(PpApiTest, InterfaceCodes) {
  void* h = Create();
  const char* v = nullptr;
  EXPECT_EQ(ppInitialize(nullptr, nullptr), 0);
  EXPECT_EQ(ppInitialize(nullptr, "/nowhere"), 0);
  EXPECT_EQ(ppUninitialize(), 0);
  for (int (*fn)(void*) : {&ppDestroy, &ppStart, &ppStop, &ppResetParameter})
    EXPECT_EQ(fn(nullptr), 17012);
  EXPECT_EQ(ppProcess(nullptr, "<s>~a~</s>", true, &v, true), 17012);
  EXPECT_EQ(ppCreate(nullptr), 17012);
  EXPECT_EQ(ppSetParameter(nullptr, nullptr, "1"), 17013);
  EXPECT_EQ(ppSetParameter(h, nullptr, "1"), 17013);
  EXPECT_EQ(ppSetParameter(nullptr, "wpostproc_param_outputtype", nullptr), 17014);
  EXPECT_EQ(ppSetParameter(h, "pproc_param_outputtype", nullptr), 17014);
  EXPECT_EQ(ppGetParameter(nullptr, nullptr, &v), 17013);
  EXPECT_EQ(ppGetParameter(h, nullptr, &v), 17013);
  EXPECT_EQ(ppGetParameter(h, "pproc_param_outputtype", nullptr), 17013);
  EXPECT_EQ(ppGetParameter(nullptr, "wpostproc_param_outputtype", nullptr), 17013);
  EXPECT_EQ(ppSetParameter(h, "pproc_param_nothing", "1"), 17013);
  EXPECT_EQ(ppSetParameter(nullptr, "wpostproc_param_nothing", "1"), 17017);

  // A slot that already holds a session: 17003 and the slot emptied.
  void* slot = h;
  // slot is only a copy of h. The call empties the copy and does not destroy the session, which
  // the steps below go on using and TearDown destroys.
  EXPECT_EQ(ppCreate(&slot), 17003);
  EXPECT_EQ(slot, nullptr);

  // Start changes nothing; stop and reset return to the template.
  ASSERT_EQ(ppSetParameter(h, "pproc_param_outputtype", "1"), 0);
  ASSERT_EQ(ppSetParameter(h, "smoothproc", "false"), 0);
  EXPECT_EQ(ppStart(h), 0);
  EXPECT_EQ(Get(h, "pproc_param_outputtype"), "1");
  EXPECT_EQ(Get(h, "smoothproc"), "false");
  EXPECT_EQ(ppStop(h), 0);
  // 0 and true are the template's values, so stopping throws away both settings made above.
  EXPECT_EQ(Get(h, "pproc_param_outputtype"), "0");
  EXPECT_EQ(Get(h, "smoothproc"), "true");

  // Destroy takes a copy of the handle.
  void* h2 = nullptr;
  // Created without the helper because the test destroys it here, and TearDown must not do so
  // again.
  ASSERT_EQ(ppCreate(&h2), 0);
  void* copy = h2;
  EXPECT_EQ(ppDestroy(h2), 0);
  // The handle is passed by value, so the caller's variable keeps the old address and must not be
  // used any more.
  EXPECT_EQ(h2, copy);
}

// A whole request with both engines on a GBK (language 0) and a UTF-8
// (language 1) session.
TEST_F(PpApiTest, EndToEndRequests) {
  // A session with language 0 works on GBK text, so the resources, the request and the expected
  // result are all converted from UTF-8.
  const std::string en = utf8gbk("嗯");
  const std::string ni = utf8gbk("你好"), nin = utf8gbk("您好");
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_languagetype", "0"), 0);
  ASSERT_EQ(ppResourceAdd("PPROC_SMOOTH", File("s0.txt", en + "\t0\n").c_str(), 0, 0), 0);
  ASSERT_EQ(ppResourceAdd("PPROC_REPLACE", File("r0.txt", ni + ":" + nin + "\r\n").c_str(), 0, 0),
            0);
  void* zh = Create();
  const std::string zhText = "<s>~" + en + "~" + ni + "~" + utf8gbk("世界") + "~</s>";
  // 嗯 is dropped by smoothing and 你好 becomes 您好. The replaced text stays one item, while the
  // untouched 世界 is split into its two characters.
  EXPECT_EQ(Process(zh, zhText.c_str()), Json({nin, utf8gbk("世"), utf8gbk("界")}));
  // Output type 1 returns the same result as plain joined text instead of separate items.
  ASSERT_EQ(ppSetParameter(zh, "pproc_param_outputtype", "1"), 0);
  EXPECT_EQ(Process(zh, zhText.c_str()), nin + utf8gbk("世界"));

  // Both types have to be deleted first, as an add over a loaded resource returns 17019 and keeps
  // the GBK lists.
  ASSERT_EQ(ppResourceDel("PPROC_SMOOTH"), 0);
  ASSERT_EQ(ppResourceDel("PPROC_REPLACE"), 0);
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_languagetype", "1"), 0);
  // Without the English addition, whose capital would keep "hello" from
  // being replaced (its own tests are elsewhere).
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_additionproc", "0"), 0);
  // This list separates word and number with a blank where the one above uses a tab; both forms
  // are read.
  ASSERT_EQ(ppResourceAdd("PPROC_SMOOTH", File("s1.txt", "um 0\n\xE3\x81\x88 2\n").c_str(), 1, 0),
            0);
  ASSERT_EQ(ppResourceAdd("PPROC_REPLACE", File("r1.txt", "hello:hi\n").c_str(), 1, 0), 0);
  void* en1 = Create();
  EXPECT_EQ(Get(en1, "pproc_param_languagetype"), "1");
  // "um" and え are dropped and "hello" becomes "hi", kept as one item. The last word is split into
  // the blank, "w" and "é", whose two bytes stay together as one character.
  EXPECT_EQ(Process(en1, "<s>~um~hello~\xE3\x81\x88~ w\xC3\xA9~</s>"),
            Json({"hi", " ", "w", "\xC3\xA9"}));
}

}  // namespace
