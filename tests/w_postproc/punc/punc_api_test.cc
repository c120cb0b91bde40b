// The punctuation model through post-processing's resource calls and whole
// requests through ppProcess, on the designed model.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "c_post_proc_session.h"
#include "postproc/w_postproc_api.h"
#include "punc_engine_test_util.h"
#include "w_oxa/test_util.h"
#include "w_postproc/fake_pp_engines.h"

namespace {

using namespace punc_engine_test;
using punctest::Stderr;
using VELM_OXA::CPostProcSession;

// Loads a model through the resource calls, makes sessions for a language and compares the text
// that whole requests return. Settings given with a null handle become defaults that later
// sessions start from, so the fixture saves the process-wide configuration and restores it after
// each test. Create keeps the handles for TearDown, and Process checks the return code and copies
// the output. A mark decided for the last word of a segment is held back until the next segment or
// the end.
class PuncApi : public testing::Test {
 protected:
  void SetUp() override {
    savedCfg_ = CFG_POSTPROC::get_inst();
    savedTemplate_ = CPostProcSession::INST_DEFAULT_CONFIGINFO;
    WriteModel("en.bin", false);
    WriteModel("zh.bin", true);
  }
  void TearDown() override {
    // Sessions go first, then the model. The saved settings come back last, because deleting the
    // model also changes the session template.
    for (void* h : handles_) ppDestroy(h);
    EXPECT_EQ(ppResourceDel("PPROC_PUNC"), 0);
    CFG_POSTPROC::get_inst() = savedCfg_;
    CPostProcSession::INST_DEFAULT_CONFIGINFO = savedTemplate_;
  }
  void WriteModel(const char* name, bool gbk) {
    const std::vector<uint8_t> b = punctest::Written(punc_writer::DesignedModel(gbk)).Bytes();
    dir_.write(name, std::string(b.begin(), b.end()));
  }
  std::string Path(const char* name) const { return dir_.file(name); }
  // A session of `language`.
  void* Create(int language) {
    // The language is set as a default, without a handle, and the ppCreate that follows picks it
    // up. It stays the default for later sessions too.
    EXPECT_EQ(
        ppSetParameter(nullptr, "wpostproc_param_languagetype", std::to_string(language).c_str()),
        0);
    void* h = nullptr;
    EXPECT_EQ(ppCreate(&h), 0);
    handles_.push_back(h);
    return h;
  }
  static std::string Process(void* h, const std::string& text, bool last = true, int want = 0) {
    const char* out = nullptr;
    EXPECT_EQ(ppProcess(h, text.c_str(), last, &out, true), want);
    // A call that sets no output shows up as "<null>" in the comparison instead of building a
    // string from a null pointer.
    return out != nullptr ? out : "<null>";
  }

  oxa_test::TempDir dir_;
  std::vector<void*> handles_;
  CFG_POSTPROC savedCfg_;
  ConfigInfo savedTemplate_;
};

// Five words, one more than the four up to which only the last word gets a decided mark.
const char kEnglish[] = "<s>~we~you~today~weather~good~</s>";

TEST_F(PuncApi, ResourcePath) {
  // Refused adds load nothing.
  for (const char* path : {static_cast<const char*>(nullptr), "", "/nonexistent/punc.bin"}) {
    Stderr([&] { EXPECT_EQ(ppResourceAdd("PPROC_PUNC", path, 1, 0), 17009); });
    EXPECT_FALSE(CPostProcPuncEngine::punc_res_add_success);
  }
  ASSERT_EQ(ppResourceAdd("PPROC_PUNC", Path("en.bin").c_str(), 1, 0), 0);
  EXPECT_TRUE(CPostProcPuncEngine::punc_res_add_success);
  // While a model is loaded a second add is refused, even for another language and another file.
  EXPECT_EQ(ppResourceAdd("PPROC_PUNC", Path("zh.bin").c_str(), 0, 0), 17019);

  // A session made while the model is loaded keeps it after the delete.
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_additionproc", "0"), 0);
  void* before = Create(1);
  // The segment is not the last, so the question mark of "good" is missing here and opens the next
  // output of this session.
  EXPECT_EQ(Process(before, kEnglish, false),
            fake_pp::Json({"we", "you", "today", ",", "weather", ".", "good"}));
  ASSERT_EQ(ppResourceDel("PPROC_PUNC"), 0);
  EXPECT_FALSE(CPostProcPuncEngine::punc_res_add_success);
  // The delete also clears this bit in the template that new sessions are made from.
  EXPECT_EQ(CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch & 4u, 0u);
  EXPECT_EQ(ppSetParameter(before, "pproc_param_puncproc", "true"), 0);
  // The held "?" comes first. The comma of "is" turns into a full stop because the segment is the
  // last.
  EXPECT_EQ(Process(before, "<s>~is~</s>"), fake_pp::Json({"?", "is", "."}));

  // Added again for language 0 only: an English session has no model, a
  // Chinese one is punctuated.
  ASSERT_EQ(ppResourceAdd("PPROC_PUNC", Path("zh.bin").c_str(), 0, 0), 0);
  void* en = Create(1);
  std::string out;
  // Language 1 has no model now, so the call fails with 17011; the log it writes is captured.
  Stderr([&] { out = Process(en, kEnglish, true, 17011); });
  void* zhJson = Create(0);
  const std::string zhText0 =
      "<s>~\xce\xd2\xc3\xc7~\xc4\xe3~\xbd\xf1\xcc\xec~\xcc\xec\xc6\xf8~"
      "\xba\xc3~</s>";
  const std::string json = Process(zhJson, zhText0);
  for (const char* mark : {"\"w\":\"\xa3\xac\"", "\"w\":\"\xa1\xa3\"", "\"w\":\"\xa3\xbf\""}) {
    EXPECT_NE(json.find(mark), std::string::npos) << json;
  }
  void* zh = Create(0);
  ASSERT_EQ(ppSetParameter(zh, "pproc_param_outputtype", "1"), 0);
  const std::string zhText =
      "<s>~\xce\xd2\xc3\xc7~\xc4\xe3~\xbd\xf1\xcc\xec~\xcc\xec\xc6\xf8~"
      "\xba\xc3~</s>";
  EXPECT_EQ(Process(zh, zhText),
            "\xce\xd2\xc3\xc7\xc4\xe3\xbd\xf1\xcc\xec\xa3\xac\xcc\xec\xc6\xf8\xa1\xa3"
            "\xba\xc3\xa3\xbf");
}

// Whole requests with the additions on: the JSON and plain outputs carry the
// designed marks (the English addition puts blanks and capitals around them).
TEST_F(PuncApi, EndToEnd) {
  ASSERT_EQ(ppResourceAdd("PPROC_PUNC", Path("en.bin").c_str(), 1, 0), 0);
  void* en = Create(1);
  std::string json = Process(en, kEnglish, false);
  // The output type changes in the middle of the session, and the mark held from the first request
  // must survive that.
  ASSERT_EQ(ppSetParameter(en, "pproc_param_outputtype", "1"), 0);
  const std::string plain = Process(en, "<s>~is~what~very~you~</s>");
  EXPECT_NE(json.find("\"w\":\",\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"w\":\".\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"w\":\"?\""), std::string::npos) << json;  // held
  // "?" is the held mark of "good"; "is", "what" and "very" bring their own marks, and "you",
  // which has none, gets the closing full stop.
  EXPECT_EQ(plain, "? Is, what. Very! You.") << plain;
}

// Sessions of their own on several threads share the one model.
TEST_F(PuncApi, SessionsOnThreads) {
  ASSERT_EQ(ppResourceAdd("PPROC_PUNC", Path("en.bin").c_str(), 1, 0), 0);
  ASSERT_EQ(ppSetParameter(nullptr, "wpostproc_param_additionproc", "0"), 0);
  std::vector<void*> sessions;
  // All sessions are made on this thread before the others start, since Create goes through the
  // process-wide defaults.
  for (int i = 0; i < 3; ++i) sessions.push_back(Create(1));
  // Sized in advance so that each thread writes only its own element and no lock is needed.
  std::vector<std::string> outs(sessions.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sessions.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        const char* out = nullptr;
        // Failures are not reported from the thread: if no call succeeds the element stays empty,
        // and the comparison after the join fails.
        if (ppProcess(sessions[i], kEnglish, true, &out, true) == 0 && out != nullptr)
          outs[i] = out;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& o : outs) {
    EXPECT_EQ(o, fake_pp::Json({"we", "you", "today", ",", "weather", ".", "good", "?"}));
  }
}

}  // namespace
