// The engine manager over fakes: resource routing by type and option,
// parameter routing by id, sessions.
#include "oxa_interface_imp.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "engine_fixture.h"
#include "log/cfg_log.h"
#include "oxa_inst_handle.h"

// The largest heap request made while g_watch is set; requests above 64 MB
// then fail at once instead of being served.
static std::atomic<bool> g_watch{false};
static std::atomic<size_t> g_largest{0};
void* operator new(std::size_t n) {
  if (g_watch) {
    size_t seen = g_largest;
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
    if (n > (size_t(1) << 26)) throw std::bad_alloc();
  }
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using oxa_test::EngineTest;

TEST_F(EngineTest, ResourceAddRoutesByTypeAndOption) {
  OxaResSet k = key(3, "WFST");
  OxaResSet dep = key(1, "MLP_XN");
  fake::reset();
  EXPECT_EQ(0, oxa_->wOxaResourceAdd(k, "f.bin", "FromFile", 0, 10, nullptr, 0, 4));
  EXPECT_EQ(0, oxa_->wOxaResourceAdd(k, "f.bin", "FromFileNonLoad", 0, 10, &dep, 1, 0));
  EXPECT_EQ(0, oxa_->wOxaResourceAdd(k, "data", "FromMemory", 0, 10, nullptr, 0, 0));
  EXPECT_EQ(
      (std::vector<std::string>{"Res_add WFST 3 skip=4 deps=0", "Res_add WFST 3 skip=0 deps=1",
                                "Res_addM WFST 3 dialect=255"}),
      fake::calls());

  struct Refusal {
    const char* szRes;
    const char* option;
    uint32_t len;
    bool deps;
    int nDeps;
    int code;
  } refusals[] = {
      {nullptr, "FromFile", 10, false, 0, 10014}, {"f", "FromFile", 0, false, 0, 10014},
      {"f", "FromFile", 10, false, 1, 10014},     {"f", "FromFile", 10, true, 0, 10014},
      {"f", "fromfile", 10, false, 0, 10006},     {"f", nullptr, 10, false, 0, 10006},
  };
  for (const Refusal& r : refusals) {
    fake::reset();
    EXPECT_EQ(r.code, oxa_->wOxaResourceAdd(k, r.szRes, r.option, 0, r.len, r.deps ? &dep : nullptr,
                                            r.nDeps, 0));
    EXPECT_TRUE(fake::calls().empty());
  }
  // The resource manager's code comes back unchanged.
  fake::world().codes["Res_add WFST 3 skip=0 deps=0"] = 15008;
  EXPECT_EQ(15008, oxa_->wOxaResourceAdd(k, "f", "FromFile", 0, 10, nullptr, 0, 0));
}

TEST_F(EngineTest, PostProcessingResourcesWhateverTheOption) {
  OxaResSet k = key(9, "NUM_PPROC");
  fake::world().codes["ppValue wpostproc_param_languagetype"] = 0x1a;
  fake::reset();
  fake::world().codes["ppValue wpostproc_param_languagetype"] = 0x1a;
  EXPECT_EQ(0, oxa_->wOxaResourceAdd(k, "addr", "FromMemory", 0, 5, nullptr, 0, 2));
  EXPECT_EQ((std::vector<std::string>{"ppGetParameter wpostproc_param_languagetype",
                                      "ppResourceAdd NUM_PPROC addr lang=26 skip=2"}),
            fake::calls());
  // Two failing calls give the first code, not a mix of both.
  fake::world().codes["ppGetParameter wpostproc_param_languagetype"] = 17013;
  fake::world().codes["ppResourceAdd NUM_PPROC addr lang=0 skip=2"] = 17009;
  EXPECT_EQ(17013, oxa_->wOxaResourceAdd(k, "addr", "nonsense", 0, 5, nullptr, 0, 2));
  fake::reset();
  EXPECT_EQ(0, oxa_->wOxaResourceDelete(k));
  EXPECT_EQ((std::vector<std::string>{"ppResourceDel NUM_PPROC"}), fake::calls());
}

// The manager keeps every voice activity model it added; sessions start on
// the last one added that is still loaded.
TEST_F(EngineTest, VoiceActivityModels) {
  OxaResSet k5 = key(5, "MLP_VAD"), k6 = key(6, "MLP_VAD"), k7 = key(7, "MLP_VAD"),
            k8 = key(8, "MLP_VAD"), k9 = key(9, "MLP_VAD");
  auto kept = [&] {
    const VELM_OXA::OxaInterfaceImp::SessionView v = mgr_->session_view();
    EXPECT_TRUE(v.vadInit);
    return std::string(v.vadKey.szResType_) + " " + std::to_string(v.vadKey.nResID);
  };
  fake::reset();
  EXPECT_EQ(10006, oxa_->wOxaResourceAdd(k5, "v", "FromFileNonLoad", 0, 5, nullptr, 0, 0));
  EXPECT_EQ(0, oxa_->wOxaResourceAdd(k5, "v", "FromMemory", 0, 5, nullptr, 0, 0));
  EXPECT_EQ(std::vector<std::string>({"wVadResourceAdd MLP_VAD 5 mode=1 OXA"}), fake::calls());
  EXPECT_EQ("MLP_VAD 5", kept());
  // A key already loaded is refused: the model it names stays as it was.
  fake::reset();
  EXPECT_EQ(20002, oxa_->wOxaResourceAdd(k5, "w", "FromFile", 0, 5, nullptr, 0, 0));
  EXPECT_TRUE(fake::calls().empty());
  EXPECT_EQ(0, oxa_->wOxaResourceAdd(k6, "v", "FromFile", 0, 5, nullptr, 0, 0));
  EXPECT_EQ("MLP_VAD 6", kept());

  // A model that fails to load fails alone: it is taken out of the module
  // again, the kept model's settings are applied again, and voice activity
  // stays on for later sessions and models.
  fake::reset();
  fake::world().codes["wVadResourceAdd MLP_VAD 7 mode=0 OXA"] = 20016;
  EXPECT_EQ(20016, oxa_->wOxaResourceAdd(k7, "v", "FromFile", 0, 5, nullptr, 0, 0));
  EXPECT_EQ(
      std::vector<std::string>({"wVadResourceAdd MLP_VAD 7 mode=0 OXA", "wVadResourceDelete 7",
                                "wVadResourceAdd MLP_VAD 6 mode=1 OXA"}),
      fake::calls());
  EXPECT_EQ("MLP_VAD 6", kept());
  fake::reset();
  OxaInstBase* s = create();
  EXPECT_EQ(1, fake::count_calls("wVadCreateInst"));
  destroy(s);
  EXPECT_EQ(20001, oxa_->wOxaResourceDelete(k7));
  EXPECT_EQ(0, oxa_->wOxaResourceAdd(k8, "v", "FromFile", 0, 5, nullptr, 0, 0));
  EXPECT_EQ("MLP_VAD 8", kept());

  // Any loaded model can be deleted, once; deleting the kept one hands the
  // sessions the last one added before it, and its settings.
  fake::reset();
  EXPECT_EQ(0, oxa_->wOxaResourceDelete(k5));
  EXPECT_EQ(20001, oxa_->wOxaResourceDelete(k5));
  EXPECT_EQ(20001, oxa_->wOxaResourceDelete(k9));
  EXPECT_EQ(std::vector<std::string>({"wVadResourceDelete 5"}), fake::calls());
  EXPECT_EQ("MLP_VAD 8", kept());
  fake::reset();
  EXPECT_EQ(0, oxa_->wOxaResourceDelete(k8));
  EXPECT_EQ(
      std::vector<std::string>({"wVadResourceDelete 8", "wVadResourceAdd MLP_VAD 6 mode=1 OXA"}),
      fake::calls());
  EXPECT_EQ("MLP_VAD 6", kept());
  // A model in use stays, and stays kept.
  fake::world().codes["wVadResourceDelete 6"] = 20012;
  EXPECT_EQ(20012, oxa_->wOxaResourceDelete(k6));
  EXPECT_EQ("MLP_VAD 6", kept());
  fake::world().codes.erase("wVadResourceDelete 6");
  EXPECT_EQ(0, oxa_->wOxaResourceDelete(k6));
  EXPECT_EQ("undefined 0", kept());
  EXPECT_EQ(0, oxa_->wOxaResourceAdd(k6, "v", "FromFile", 0, 5, nullptr, 0, 0));
  EXPECT_EQ("MLP_VAD 6", kept());

  // With the voice activity module off, models are refused and deletes go
  // to the resource manager.
  mgr_->bVadInit_ = false;
  fake::reset();
  EXPECT_EQ(10011, oxa_->wOxaResourceAdd(k5, "v", "FromFile", 0, 5, nullptr, 0, 0));
  EXPECT_EQ(0, fake::count_calls("wVad"));
  EXPECT_EQ(15009, oxa_->wOxaResourceDelete(k5));
  EXPECT_EQ(std::vector<std::string>({"Res_delete MLP_VAD"}), fake::calls());
}

TEST_F(EngineTest, UpdateSaveAndResourceParameters) {
  OxaResSet k = key(1, "FSA");
  dir_.write("upd.txt", "0123456789");
  fake::reset();
  EXPECT_EQ(0, oxa_->wOxaResourceUpdate(k, dir_.file("upd.txt").c_str(), 2, 8, "FromFile"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, dir_.file("upd.txt").c_str(), 3, 8, "FromFile"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, dir_.file("upd.txt").c_str(), 100, 1, "FromFile"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, dir_.file("none").c_str(), 0, 1, "FromFile"));
  // Regions past the end of the file are refused before a buffer of their
  // length is made; lengths beyond a signed 32-bit count are refused too.
  const std::string upd = dir_.file("upd.txt");
  g_largest = 0;
  g_watch = true;
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, upd.c_str(), 0, 0xFFFFFFFFu, "FromFile"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, upd.c_str(), 0, 0x7FFFFFFFu, "FromFile"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, upd.c_str(), 0xFFFFFFF8u, 0x10, "FromFile"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, upd.c_str(), 0, 11, "FromFile"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, "mem", 0, 0x80000000u, "FromMemory"));
  g_watch = false;
  EXPECT_LT(g_largest.load(), 4096u);
  EXPECT_EQ(0, oxa_->wOxaResourceUpdate(k, "mem", 99, 3, "FromMemory"));
  EXPECT_EQ(10006, oxa_->wOxaResourceUpdate(k, "mem", 0, 3, "FromBlob"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, nullptr, 0, 3, "FromMemory"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, "mem", 0, 0, "FromMemory"));
  EXPECT_EQ((std::vector<std::string>{"Res_updateRes 8", "Res_updateRes 3"}), fake::calls());
  // A whole grammar in the place of the one in use: from a file region or
  // from memory, checked as an update is.
  fake::reset();
  EXPECT_EQ(0, oxa_->wOxaResourceUpdate(k, upd.c_str(), 2, 8, "ReplaceFromFile"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, upd.c_str(), 3, 8, "ReplaceFromFile"));
  EXPECT_EQ(0, oxa_->wOxaResourceUpdate(k, "mem", 0, 3, "ReplaceFromMemory"));
  EXPECT_EQ(10006, oxa_->wOxaResourceUpdate(k, "mem", 0, 3, "Replace"));
  EXPECT_EQ(10006, oxa_->wOxaResourceUpdate(k, "mem", 0, 3, "ReplaceFromBlob"));
  EXPECT_EQ(10014, oxa_->wOxaResourceUpdate(k, "mem", 0, 0, "ReplaceFromMemory"));
  EXPECT_EQ((std::vector<std::string>{"Res_replace 8", "Res_replace 3"}), fake::calls());

  char buf[8];
  int out = 5;
  EXPECT_EQ(10014, oxa_->wOxaResourceSave(k, buf, 0, out));
  EXPECT_EQ(10014, oxa_->wOxaResourceSave(k, nullptr, 8, out));
  EXPECT_EQ(0, oxa_->wOxaResourceSave(k, buf, 8, out));
  EXPECT_EQ(0, out);
  EXPECT_EQ(10013, oxa_->wOxaResourceSetParameter(k, nullptr, "v"));
  EXPECT_EQ(10014, oxa_->wOxaResourceSetParameter(k, "slot_name", nullptr));
  fake::world().codes["Res_setResParam slot_name"] = 15114;
  EXPECT_EQ(15114, oxa_->wOxaResourceSetParameter(k, "slot_name", "x"));
  EXPECT_EQ(0, oxa_->wOxaResourceGetParameter(k, "FSA_para_res_size", buf, 8));
}

TEST_F(EngineTest, EngineParametersRouteById) {
  struct Case {
    const char* name;
    int code;
    const char* call;  // the call it reaches, or "" for none
  } cases[] = {
      {"wdec_param_decoderNetType", 0, "wOxaDecSetParameter wdec_param_decoderNetType"},
      {"wdec_param_sid", 0, "wOxaDecSetParameter wdec_param_sid"},
      {"wres_param_is_calc_md5", 0, "Res_setParam wres_param_is_calc_md5"},
      {"wres_param_vadLoad", 0, "Res_setParam wres_param_vadLoad"},
      {"wpostproc_param_numproc", 0, "ppSetParameter wpostproc_param_numproc=1"},
      {"wpostproc_number_param_semantic", 0, "ppSetParameter wpostproc_number_param_semantic=1"},
      {"woxa_param_bVadOn", 10006, ""},
      {"wfea_param_feaType", 10006, ""},
      {"fsalevel1", 10006, ""},
      {"woxa_param_engine_version", 10006, ""},
      {"woxa_param_special_count", 10013, ""},
      {"no_such_param", 10013, ""},
  };
  for (const Case& k : cases) {
    fake::reset();
    EXPECT_EQ(k.code, oxa_->wOxaSetParameter(k.name, "1")) << k.name;
    std::vector<std::string> expect;
    if (*k.call) expect.push_back(k.call);
    EXPECT_EQ(expect, fake::calls()) << k.name;
  }
  EXPECT_EQ(10013, oxa_->wOxaSetParameter(nullptr, "1"));
  EXPECT_EQ(10014, oxa_->wOxaSetParameter("wdec_param_sid", nullptr));
  fake::world().codes["wOxaDecSetParameter wdec_param_BeamThreshold"] = 12014;
  EXPECT_EQ(12014, oxa_->wOxaSetParameter("wdec_param_BeamThreshold", "x"));
  // The log level is stored for the next set-up.
  EXPECT_EQ(0, oxa_->wOxaSetParameter("wlog_param_log_level", "3"));
  EXPECT_EQ(3, CFG_LOG::get_inst().log_level);
  EXPECT_EQ(10013, oxa_->wOxaSetParameter("wlog_param_log_level", "high"));
  // Only the levels the logger knows, -1 to 3, are kept.
  for (const char* bad : {"99", "-7", "4", "-2"}) {
    EXPECT_EQ(10014, oxa_->wOxaSetParameter("wlog_param_log_level", bad)) << bad;
    EXPECT_EQ(3, CFG_LOG::get_inst().log_level) << bad;
  }
  EXPECT_EQ(0, oxa_->wOxaSetParameter("wlog_param_log_level", "-1"));
  EXPECT_EQ(-1, CFG_LOG::get_inst().log_level);
  EXPECT_EQ(0, oxa_->wOxaSetParameter("wlog_param_log_level", "2"));
}

// The log level set on the running engine while another caller starts it
// (which reads the level from oxa.cfg again): the thread checker's leg shows
// the two writes do not race.
TEST_F(EngineTest, LogLevelSetWhileAnotherCallerStartsTheEngine) {
  std::thread setter([this] {
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(0, oxa_->wOxaSetParameter("wlog_param_log_level", i % 2 ? "2" : "1"));
  });
  for (int i = 0; i < 200; ++i) {
    void* h = nullptr;
    EXPECT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
    EXPECT_EQ(oxa_, h);
    EXPECT_EQ(0, wOxaUninitialize(h));
  }
  setter.join();
}

TEST_F(EngineTest, EngineParameterReads) {
  char buf[64];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(10010, oxa_->wOxaGetParameter("woxa_param_engine_version", buf, 11));
  EXPECT_EQ('z', buf[0]);
  EXPECT_EQ(0, oxa_->wOxaGetParameter("woxa_param_engine_version", buf, 12));
  EXPECT_STREQ("ver_1.0.9.2", buf);
  EXPECT_EQ(0, oxa_->wOxaGetParameter("wdec_param_state_count", buf, 64));
  EXPECT_STREQ("dec", buf);
  // A decoder answering 0 without writing still leaves a terminated text.
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(0, oxa_->wOxaGetParameter("wdec_param_sid", buf, 3));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(0, oxa_->wOxaGetParameter("wres_param_save_path", buf, 64));
  EXPECT_STREQ("r", buf);
  EXPECT_EQ(10006, oxa_->wOxaGetParameter("woxa_param_sid", buf, 64));
  EXPECT_EQ(10013, oxa_->wOxaGetParameter("bogus", buf, 64));
  EXPECT_EQ(10014, oxa_->wOxaGetParameter("woxa_param_sid", nullptr, 64));
  // Post-processing's text is copied only when it fits: never past the buffer.
  fake::world().codes["ppValue wpostproc_param_outputtype"] = 123456;
  char small[8];
  std::memset(small, 'z', sizeof small);
  EXPECT_EQ(10010, oxa_->wOxaGetParameter("wpostproc_param_outputtype", small, 6));
  EXPECT_EQ('z', small[0]);
  EXPECT_EQ(0, oxa_->wOxaGetParameter("wpostproc_param_outputtype", small, 7));
  EXPECT_STREQ("123456", small);
}

TEST_F(EngineTest, CreateAndDestroySessions) {
  EXPECT_EQ(10012, oxa_->wOxaCreate(nullptr));
  EXPECT_EQ(10011, oxa_->wOxaDestroy(nullptr));
  OxaInstBase* s = create();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1u, VELM_OXA::g_OxaInst.count(s));
  destroy(s);
  EXPECT_EQ(0u, VELM_OXA::g_OxaInst.count(s));
  // Unknown and already destroyed pointers are refused, never dereferenced.
  EXPECT_EQ(10012, oxa_->wOxaDestroy(s));
  int local = 0;
  EXPECT_EQ(10012, oxa_->wOxaDestroy(reinterpret_cast<OxaInstBase*>(&local)));
}

// A start-up that fails after its manager was begun (a manager that memory
// ran out for, a module that did not start) answers the code, installs no
// engine and stops what it started; the next start-up makes a whole engine.
TEST(FailedStartUp, InstallsNoEngineAndStopsWhatItStarted) {
  const struct {
    const char* what;
    bool resMgr;
    const char* failing;  // a call answering `code`
    int code;
    int expected;
  } cases[] = {
      {"no resource manager", false, "", 0, 10011},
      {"decoder manager refused", true, "wOxaDecInitialize", 12011, 10011},
      {"voice activity refused", true, "wVadInitialize", 10001, 10001},
  };
  oxa_test::TempDir dir;
  dir.write(
      "oxa.cfg",
      "[oxa]\nwoxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\n[log]\nwlog_param_log_level=2\n");
  dir.write("Kestrum.cfg", "[vad]\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    fake::clear_resources();
    fake::world().createResMgr = c.resMgr;
    if (*c.failing != '\0') fake::world().codes[c.failing] = c.code;
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.expected, wOxaInitialize(&h, dir.path().c_str()));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(0, fake::live_res_mgrs());
    EXPECT_EQ(1, fake::count_calls("wOxaFeaUninitialize"));
    EXPECT_EQ(1, fake::count_calls("wRescoreUninitialize"));

    fake::reset();
    h = nullptr;
    ASSERT_EQ(0, wOxaInitialize(&h, dir.path().c_str()));
    EXPECT_EQ(1, fake::count_calls("wOxaFeaInitialize"));
    OxaInterface* oxa = static_cast<OxaInterface*>(h);
    OxaInstBase* s = nullptr;
    EXPECT_EQ(0, oxa->wOxaCreate(&s));
    EXPECT_EQ(0, oxa->wOxaDestroy(s));
    EXPECT_EQ(0, wOxaUninitialize(h));
    EXPECT_EQ(0, fake::live_res_mgrs());
  }
  fake::clear_resources();
  CFG_OXA::get_inst() = CFG_OXA();
}

}  // namespace
