/*
 * Exercises CPostProcApp from outside: single requests, the in-place text cleaning, the global
 * parameters and the creation of sessions. A request's text is cleaned, cut into sentences and
 * built into networks, which pass through fake engines and come back as JSON or plain text, while
 * the factory's journal records what the engines received. Global parameters sit in one
 * process-wide object, and creating a session carries them into a shared template. A test
 * therefore sets them before calling Create, since a later change does not reach a session that
 * already exists.
 */
#include "c_post_proc_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "c_post_proc_session.h"
#include "core/log/log_test_util.h"
#include "fake_pp_engines.h"
#include "log/log_destination.h"
#include "postproc/cfg_postproc.h"

namespace {

using VELM_OXA::CFG_POSTPROC;
using VELM_OXA::CPostProcApp;
using VELM_OXA::CPostProcSession;

using fake_pp::Json;

// Every test starts from the built-in global configuration and template,
// with fake engines, and puts them back afterwards.
class AppTest : public ::testing::Test {
 protected:
  // Both saved objects are process-wide and the tests write to them directly, so full copies are
  // taken before anything changes. A value left behind would alter the tests that run later.
  void SetUp() override {
    savedCfg_ = CFG_POSTPROC::get_inst();
    savedTemplate_ = CPostProcSession::INST_DEFAULT_CONFIGINFO;
    VELM_OXA::SetPostProcEngineFactory(&factory_);
  }
  // Sessions go first, while the fake factory is still installed; the factory is a member of this
  // fixture and must not stay registered after it is gone.
  void TearDown() override {
    for (void* h : handles_) app_.DestroyInst(h);
    CFG_POSTPROC::get_inst() = savedCfg_;
    CPostProcSession::INST_DEFAULT_CONFIGINFO = savedTemplate_;
    VELM_OXA::SetPostProcEngineFactory(nullptr);
  }
  // The handle has to start as null, because CreateInst refuses a filled slot with 17003. The
  // reference stays usable until TearDown, so a test may hold several sessions at once.
  CPostProcSession& Create() {
    void* h = nullptr;
    EXPECT_EQ(app_.CreateInst(h), 0);
    handles_.push_back(h);
    return *static_cast<CPostProcSession*>(h);
  }
  // One request; the code goes to `code`.
  std::string Run(CPostProcSession& s, const char* input, bool last = false, bool engines = true,
                  int* code = nullptr) {
    // Starting from null lets "<null>" stand for a call that delivered no pointer, which differs
    // from an empty result. Tests that expect "" thus also prove that the output was set.
    const char* out = nullptr;
    int ret = app_.Process(&s, input, last, &out, engines);
    if (code != nullptr) *code = ret;
    return out != nullptr ? out : "<null>";
  }

  CPostProcApp app_;
  fake_pp::Factory factory_;
  std::vector<void*> handles_;
  CFG_POSTPROC savedCfg_;
  ConfigInfo savedTemplate_;
};

TEST_F(AppTest, InputLimits) {
  CPostProcSession& s = Create();
  const std::string sentence = "<s>~a~</s>";
  struct Case {
    size_t digits;  // after "_": removed by cleaning
    int want_code;
    bool processed;
  };
  // Leaves room for the sentence (10 bytes), the "_" and a closing zero byte: 40960 - 1 - 10 - 1 =
  // 40948 digits. One digit more makes the text as long as the buffer, with no place for the
  // terminator.
  const size_t fill = CPostProcSession::kInputBufSize - 1 - sentence.size() - 1;
  const Case cases[] = {
      {fill, 0, true},           // 40959 bytes: copied, cleaned down to the sentence
      {fill + 1, 17014, false},  // 40960 bytes: refused
  };
  for (const Case& c : cases) {
    std::string input = sentence + "_" + std::string(c.digits, '7');
    int code = -1;
    EXPECT_EQ(Run(s, input.c_str(), false, true, &code), c.processed ? Json({"a"}) : "");
    EXPECT_EQ(code, c.want_code) << input.size();
  }
  // After cleaning: 20480 bytes are processed, 20481 are not.
  for (size_t len : {CPostProcApp::kMaxCleanText, CPostProcApp::kMaxCleanText + 1}) {
    // "<s>~" takes 4 bytes, so the whole text is exactly len bytes, and with no "_" in it cleaning
    // removes nothing. The limit is therefore tested on its own, far below the input buffer's
    // size.
    std::string input = "<s>~" + std::string(len - 4, 'w');
    int code = -1;
    const std::string out = Run(s, input.c_str(), false, true, &code);
    EXPECT_EQ(code, len <= CPostProcApp::kMaxCleanText ? 0 : 17014);
    // The accepted word has 20476 bytes, so a result above 20000 shows that it came through; a
    // refused text gives a short result.
    EXPECT_EQ(out.size() > 20000, len <= CPostProcApp::kMaxCleanText);
  }
}

TEST_F(AppTest, PrefixesAndSentences) {
  factory_.loaded = {8};
  // Plain text output, set before Create so that the session picks it up.
  CFG_POSTPROC::get_inst().wpostproc_param_outputtype = 1;
  CPostProcSession& s = Create();
  struct Case {
    const char* input;
    std::string want;
    std::vector<std::string> sentences;  // as the engine saw them
  };
  // With bars, the text between the first and the second one is used: "a|b|c" gives "b". A bar at
  // the very start or with nothing after it cuts nothing, so "|text" and "pre|" stay whole.
  const Case cases[] = {
      {"pre|<s>~A~</s>", "A", {"<s>A</s>"}},
      {"a|b|c", "b", {"<s>b</s>"}},
      {"|text", "|text", {"<s>|text</s>"}},
      {"pre|", "pre|", {"<s>pre|</s>"}},
      {"<s>~a~</s><s>~b~</s>", "ab", {"<s>a</s>", "<s>b</s>"}},
      {"x<s>~a~</s>", "a", {"x<s>a</s>"}},  // "<s>" at index 1 does not cut
      // Hypotheses: one sentence, whatever "<s>" it holds; a merged cell's
      // label is its text.
      {"<s>~a~</s>`<s>~b~</s><s>~c~</s>", "a[a]b</s><s>c[b</s><s>c]", {"<s><s>ab</s><s>c</s></s>"}},
      // A back-quote at the start is no hypothesis separator.
      {"`<s>~a~</s><s>~b~</s>", "ab", {"<s>a</s>", "<s>b</s>"}},
  };
  for (const Case& c : cases) {
    // All rows share one session and one journal; without clearing, the networks of earlier rows
    // would be compared too.
    factory_.journal.nets.clear();
    EXPECT_EQ(Run(s, c.input), c.want) << c.input;
    EXPECT_EQ(factory_.journal.nets, c.sentences) << c.input;
  }
}

TEST_F(AppTest, Cleaning) {
  struct Case {
    std::string in;
    LanguageType language;
    std::string want;
  };
  // A "_" goes together with the digits directly behind it, while digits after another character
  // stay: "a_b1" becomes "ab1". Characters are stepped over by the language's encoding, GBK for
  // Chinese and UTF-8 for the others here. A broken UTF-8 lead byte counts as one byte, so
  // "\xE4_1" still loses its "_1".
  const Case cases[] = {
      {"word_12", PP_LANG_CHINESE, "word"},
      {"7_8_9", PP_LANG_CHINESE, "7"},
      {"a_b1", PP_LANG_CHINESE, "ab1"},
      {"abc_12def", PP_LANG_CHINESE, "abcdef"},
      {"x_7", PP_LANG_CHINESE, "x"},
      {"_", PP_LANG_CHINESE, ""},
      {"\xD6\xD0_12", PP_LANG_CHINESE, "\xD6\xD0"},
      {"\x81_1", PP_LANG_CHINESE, "\x81_1"},  // "_" as the second byte of a GBK pair
      {"\x81", PP_LANG_CHINESE, "\x81"},
      {"\xE4\xB8\xAD_12", PP_LANG_ENGLISH, "\xE4\xB8\xAD"},  // after a 3-byte character
      {"\xE4\xB8\xAD_12", PP_LANG_KOREAN, "\xE4\xB8\xAD"},
      {"\xC3\xA9_1x", PP_LANG_ENGLISH, "\xC3\xA9x"},
      {"\xFF_1", PP_LANG_ENGLISH, "\xFF"},
      {"\xE4_1", PP_LANG_ENGLISH, "\xE4"},
  };
  for (const Case& c : cases) {
    // Cleaning shortens the text inside the caller's buffer, so it needs a writable,
    // zero-terminated copy and not the row's own string.
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back('\0');
    EXPECT_EQ(CPostProcApp::Process_Inputdata(buf.data(), c.language), 0);
    EXPECT_EQ(std::string(buf.data()), c.want) << c.in;
  }
}

TEST_F(AppTest, Codes) {
  CPostProcSession& s = Create();
  // A marker value: a null session must be refused before the output pointer is written.
  const char* out = "untouched";
  EXPECT_EQ(app_.Process(nullptr, "a", true, &out, true), 17012);
  EXPECT_STREQ(out, "untouched");
  // The caller may pass no place for the result; the request still succeeds.
  EXPECT_EQ(app_.Process(&s, "a", true, nullptr, true), 0);

  int code = -1;
  EXPECT_EQ(Run(s, "", false, true, &code), "");  // empty, not the last
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Run(s, " ", false, true, &code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Run(s, nullptr, true, true, &code), "");  // empty last text opening an utterance
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(s.first_proc());

  // A sentence that does not build: its code, the finished sentences kept.
  CPostProcSession::INST_DEFAULT_CONFIGINFO.languagetype = PP_LANG_KOREAN;
  CPostProcSession& ko = s;
  // In this language each sentence is written as soon as it is done, so "a" is already in the
  // output when the second sentence, which lacks its end, fails.
  ASSERT_EQ(ko.SetParam("languagetype", "7"), 0);
  EXPECT_EQ(Run(ko, "<s>~a~</s><s>y", false, true, &code), "a");
  EXPECT_EQ(code, 17014);
  // In JSON nothing is finished before the last sentence; the collected
  // first sentence does not come back in the next request.
  ASSERT_EQ(s.SetParam("languagetype", "0"), 0);
  EXPECT_EQ(Run(s, "<s>~a~</s><s>y", false, true, &code), "");
  EXPECT_EQ(code, 17014);
  EXPECT_EQ(Run(s, "<s>~b~</s>", false, true, &code), Json({"b"}));

  // Every engine fails: 17011.
  factory_.loaded = {4};
  // The engine's own code, 17055, is not what the caller gets; when no engine succeeds the request
  // reports 17011.
  factory_.scripts[4].processResult = 17055;
  CPostProcSession& failing = Create();
  EXPECT_EQ(Run(failing, "<s>~a~</s>", false, true, &code), "");
  EXPECT_EQ(code, 17011);
  // The same session and the same failing engine: switching engines off for this request goes
  // around the failure, and the words are written as they came.
  EXPECT_EQ(Run(failing, "<s>~a~</s>", false, false, &code), Json({"a"}));  // engines off
  EXPECT_EQ(code, 0);
}

TEST_F(AppTest, EndOfStreamReachesTheEngines) {
  factory_.loaded = {4};
  factory_.scripts[4].action = fake_pp::PunctuationAction(",");
  CFG_POSTPROC::get_inst().wpostproc_param_outputtype = 1;
  CPostProcSession& s = Create();
  EXPECT_EQ(Run(s, "<s>~a~b~</s>", false), "ab,");
  // The utterance is still open after a request that is not the last, so the engines must not be
  // told that the next one is a first.
  EXPECT_FALSE(s.first_proc());
  EXPECT_EQ(Run(s, nullptr, true), ",");  // NULL last text: an empty last sentence
  EXPECT_EQ(factory_.journal.nets.back(), "<s></s>");
  EXPECT_TRUE(factory_.journal.lastFlags.back());
  EXPECT_FALSE(factory_.journal.firstFlags.back());
  EXPECT_TRUE(s.first_proc());
}

// An end of stream that finds nothing held (no engine adds a word) gives no
// text, in either output form, and still ends the utterance.
TEST_F(AppTest, EndOfStreamWithNothingHeldGivesNoText) {
  // Both forms are tried because JSON could easily give a non-empty text here: the converter
  // writes an empty "ws" list for a network that has only its two end markers.
  for (int type : {0, 1}) {
    CFG_POSTPROC::get_inst().wpostproc_param_outputtype = type;
    CPostProcSession& s = Create();
    EXPECT_EQ(Run(s, "<s>~a~</s>", false), type == 0 ? Json({"a"}) : "a");
    EXPECT_EQ(Run(s, nullptr, true), "") << type;
    EXPECT_TRUE(s.first_proc());
  }
}

TEST_F(AppTest, NumberAndPunctuationFakesThroughARequest) {
  factory_.loaded = {4, 8};
  // Positions count characters of "go-twenty-", with the end exclusive: g is 0, the first "-" is
  // 2, "twenty" fills 3 to 8 and the next "-" is 9. The range 3 to 9 thus covers just that word.
  factory_.scripts[8].action = fake_pp::NumberAction(PP_LANG_ENGLISH, {[] {
                                                       cn::CnUpdateItem item;
                                                       item.nBegin = 3;
                                                       item.nEnd = 9;
                                                       item.szSemantic = "NumStr";
                                                       item.szReplace = "20";
                                                       return item;
                                                     }()});
  factory_.scripts[4].action = fake_pp::PunctuationAction(".");
  CFG_POSTPROC::get_inst().wpostproc_param_languagetype = PP_LANG_ENGLISH;
  CFG_POSTPROC::get_inst().wpostproc_param_outputtype = 1;
  CPostProcSession& s = Create();
  ASSERT_EQ(s.SetParam("pproc_param_reserveAllAttribute", "true"), 0);
  // "go-twenty-" is the character view; "twenty" is replaced by 20.
  EXPECT_EQ(Run(s, "<s>~go~twenty~</s>"), "go20[NumStr].");
}

TEST_F(AppTest, LogsNeverQuoteRecognisedText) {
  // Engine 8 fails and engine 4 works, so the first request goes on past a failing engine and also
  // reaches the log lines of the later steps.
  factory_.loaded = {4, 8};
  factory_.scripts[8].processResult = 17001;
  CPostProcSession& s = Create();
  logtest::Capture err(2);
  // Lets INFO lines out while the requests run; the level goes back to 2 before the captured text
  // is read.
  LogDestination::SetLogDestination(0, "");
  Run(s, "pre|<s>~Secret~</s><s>~Words~</s>");  // every INFO line of a request
  Run(s, "<s>~Secret~</s><s>Words");            // a sentence that does not build
  // Now both loaded engines fail, which leads to the error path for a request without any
  // successful engine.
  factory_.scripts[4].processResult = 17001;
  CPostProcSession& failing = Create();
  Run(failing, "<s>~Secret~Words~</s>", true);  // every engine fails
  LogDestination::SetLogDestination(2, "");
  const std::string log = err.Get();
  // Guards the two checks below, which an empty log would pass. The 4 slots are those of the third
  // request: "<s>", "Secret", "Words" and "</s>".
  EXPECT_NE(log.find("after BuildCnNet: 4 slots"), std::string::npos) << log;  // INFO lines came
  EXPECT_EQ(log.find("Secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("Words"), std::string::npos) << log;
}

TEST_F(AppTest, GlobalParameters) {
  struct Row {
    const char* key;
    const char* value;  // nullptr: read only
    int set_code;
    int get_code;
    const char* answer;
  };
  // The rows run in order on one configuration, so a refused value must leave the answer of the
  // row before: "12" is stored, "1.5" gives 17013 and "12" is read again. A switch takes a single
  // 0 or 1 with an optional sign and reads back without it, so "-0" gives "0" while "01" and "-1"
  // are refused. Numbers must fit a 32-bit int, and key names are case-sensitive.
  const Row rows[] = {
      {"wpostproc_param_smoothproc", nullptr, 0, 0, "1"},
      {"wpostproc_param_smoothproc", "0", 0, 0, "0"},
      {"wpostproc_param_smoothproc", "+1", 0, 0, "1"},
      {"wpostproc_param_smoothproc", "-0", 0, 0, "0"},
      {"wpostproc_param_smoothproc", "+0", 0, 0, "0"},
      {"wpostproc_param_smoothproc", "true", 17013, 0, "0"},
      {"wpostproc_param_smoothproc", "01", 17013, 0, "0"},
      {"wpostproc_param_smoothproc", "-1", 17013, 0, "0"},
      {"wpostproc_param_smoothproc", "", 17013, 0, "0"},
      {"wpostproc_param_outputtype", "12", 0, 0, "12"},
      {"wpostproc_param_outputtype", "1.5", 17013, 0, "12"},
      {"wpostproc_param_outputtype", " 1", 17013, 0, "12"},
      {"wpostproc_param_outputtype", "-2147483648", 0, 0, "-2147483648"},
      {"wpostproc_param_outputtype", "2147483648", 17013, 0, "-2147483648"},
      {"wpostproc_param_outputtype", "+", 17013, 0, "-2147483648"},
      {"wpostproc_param_languagetype", nullptr, 0, 0, "0"},
      {"wpostproc_punc_param_prior_rate", nullptr, 0, 0, "0.3"},
      {"wpostproc_punc_param_prior_rate", "", 0, 0, ""},
      {"wpostproc_punc_param_prior_value_en", nullptr, 0, 0, "0.87,0.069,0.055,0.0002,0.0055"},
      {"wpostproc_param_pproc_test", "1", 0, 0, "1"},
      {"wpostproc_param_normal_none", "1", 17013, 17013, nullptr},
      {"wpostproc_param_normal_count", "1", 17017, 17017, nullptr},
      {"wpostproc_param_special_none", "1", 17017, 17017, nullptr},
      {"wpostproc_param_special_count", "1", 17017, 17017, nullptr},
      {"WPOSTPROC_PARAM_SMOOTHPROC", "1", 17017, 17017, nullptr},
      {"pproc_param_numproc", "true", 17017, 17017, nullptr},
  };
  for (const Row& r : rows) {
    if (r.value != nullptr) {
      EXPECT_EQ(app_.SetParam(r.key, r.value), r.set_code) << r.key << "=" << r.value;
    }
    const char* answer = nullptr;
    EXPECT_EQ(app_.GetParam(r.key, &answer), r.get_code) << r.key;
    if (r.answer != nullptr && answer != nullptr) {
      EXPECT_STREQ(answer, r.answer) << r.key;
    }
  }
  const char* answer = nullptr;
  EXPECT_EQ(app_.SetParam(nullptr, "1"), 17013);
  EXPECT_EQ(app_.SetParam("wpostproc_param_smoothproc", nullptr), 17013);
  EXPECT_EQ(app_.GetParam(nullptr, &answer), 17013);
  EXPECT_EQ(app_.GetParam("wpostproc_param_smoothproc", nullptr), 17013);
  // Each key's text stays while other keys are read.
  const char* rate = nullptr;
  ASSERT_EQ(app_.GetParam("wpostproc_punc_param_vad_punc_threshold", &rate), 0);
  ASSERT_EQ(app_.GetParam("wpostproc_param_pproc_test", &answer), 0);
  EXPECT_STREQ(rate, "0.9");
  // The default label list, read whole.
  ASSERT_EQ(app_.GetParam("wpostproc_number_param_semantic", &answer), 0);
  // The length catches a list cut short on its way out, and parsing it then shows that the default
  // is itself a valid list.
  EXPECT_EQ(std::strlen(answer), 326u);
  std::set<std::string> labels;
  EXPECT_EQ(app_.ParseNumSemantic(answer, labels), 0);
  EXPECT_EQ(labels.size(), 22u);
  EXPECT_EQ(labels.count("CourtMeasure"), 1u);
}

TEST_F(AppTest, TemplateIsRebuiltAtEveryCreate) {
  // A reference to the shared template, not a copy, so the checks below see each rebuild.
  const ConfigInfo& t = CPostProcSession::INST_DEFAULT_CONFIGINFO;
  CPostProcSession::INST_DEFAULT_CONFIGINFO.interfacetype = 9;  // left alone
  CPostProcSession::INST_DEFAULT_CONFIGINFO.needJianToFan = 1;
  // 61 is 1 + 4 + 8 + 16 + 32. Turning smoothproc off below takes away the 1 and leaves 60.
  EXPECT_EQ(Create().config().procSwitch, 61u);
  EXPECT_EQ(t.interfacetype, 9);
  EXPECT_EQ(t.needJianToFan, 1u);

  ASSERT_EQ(app_.SetParam("wpostproc_param_smoothproc", "0"), 0);
  EXPECT_EQ(t.procSwitch, 61u);  // not before the next create
  EXPECT_EQ(Create().config().procSwitch, 60u);
  ASSERT_EQ(app_.SetParam("wpostproc_param_smoothproc", "1"), 0);
  ASSERT_EQ(app_.SetParam("wpostproc_param_puncCacheMoudle", "0"), 0);
  ASSERT_EQ(app_.SetParam("wpostproc_param_languagetype", "11"), 0);
  ASSERT_EQ(app_.SetParam("wpostproc_param_outputtype", "1"), 0);
  CPostProcSession& a = Create();
  EXPECT_EQ(a.config().procSwitch, 61u);
  EXPECT_EQ(a.config().puncCacheModule, 0);
  EXPECT_EQ(a.config().languagetype, 11);
  EXPECT_EQ(a.config().outputtype, 1);

  // A negative output type stays out of the template.
  ASSERT_EQ(app_.SetParam("wpostproc_param_outputtype", "-1"), 0);
  const char* v = nullptr;
  ASSERT_EQ(app_.GetParam("wpostproc_param_outputtype", &v), 0);
  EXPECT_STREQ(v, "-1");
  // The global value is stored and read back as -1, but the template keeps the 1 from the create
  // before.
  EXPECT_EQ(Create().config().outputtype, 1);

  // Closing all processing clears every engine bit and the conversion switch.
  ASSERT_EQ(app_.SetParam("wpostproc_param_closeallproc", "1"), 0);
  // Makes the switch 61 + 64 + 128 = 253 before the create. Only 128 is left afterwards, so 64 is
  // cleared with the engine bits and 128 is not.
  CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch |= 64 | 128;
  CPostProcSession& closed = Create();
  EXPECT_EQ(closed.config().procSwitch, 128u);
  EXPECT_EQ(closed.config().needJianToFan, 0u);

  // A slot that is not NULL: 17003 and the slot cleared.
  void* slot = &a;
  EXPECT_EQ(app_.CreateInst(slot), 17003);
  EXPECT_EQ(slot, nullptr);
  void* none = nullptr;
  EXPECT_EQ(app_.DestroyInst(none), 17012);
}

TEST_F(AppTest, NumberLabelLists) {
  struct Case {
    const char* list;
    int want_code;
    std::set<std::string> want;
  };
  // Items are separated by commas and empty items are skipped. Each needs a name and "on";
  // repeated "=" count as one, so "NumStr==on" passes, but "NumStr=on=on" has a part too many.
  // Labels read before a bad item stay in the set.
  const Case cases[] = {
      {"NumStr=on,,Date=on", 0, {"NumStr", "Date"}},
      {"NumStr=on,Date", 17017, {"NumStr"}},
      {"NumStr=off", 17017, {}},
      {"NumStr=on=on", 17017, {}},
      {"=on", 17017, {}},
      {"NumStr==on", 0, {"NumStr"}},
      {",,,", 0, {}},
      {"", 17017, {"kept"}},
  };
  for (const Case& c : cases) {
    // The starting label shows whether the set was emptied: each list except the empty one drops
    // it, even ",,,", which adds nothing.
    std::set<std::string> labels{"kept"};
    EXPECT_EQ(app_.ParseNumSemantic(c.list, labels), c.want_code) << c.list;
    EXPECT_EQ(labels, c.want) << c.list;
  }
}

}  // namespace
