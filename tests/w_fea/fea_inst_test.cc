// Feature instance and the wOxaFea* entry points, driven against a fake
// network: codes and log-free refusals, parameter routing, the [fea] file and
// its dump, score pruning, buffer ownership and allocation-free steady state.
#include "fea_inst.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cfg_oxa_fea.h"
#include "fake_mlp.h"
#include "fea/w_oxa_fea.h"
#include "fea_front.h"

// Counts heap allocations made while g_counting is set.
static std::atomic<bool> g_counting{false};
// Atomic because the replaced operator new serves every thread of the test program. A test zeroes
// it itself before it sets g_counting.
static std::atomic<long> g_allocs{0};
// Replaces the global allocator for the whole test program. The array form below calls this one,
// so an array counts once. Direct malloc calls and the forms for over-aligned types do not pass
// here and are not counted.
void* operator new(std::size_t n) {
  if (g_counting) ++g_allocs;
  // operator new must return a distinct non-null pointer even for a size of 0, while malloc(0) may
  // return null; asking for 1 byte keeps null as the sign of a real failure.
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
// The deletes are replaced together with the news: memory taken from malloc must go back through
// free, whichever form, sized or not, the compiler picks.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace VELM_OXA {
namespace {

// Compared as a whole string, so the order of the fields, the form of the numbers (1 for a true
// flag, 0.8 without trailing zeros) and the comma after the last entry all count. A new field or a
// changed default in the record has to be entered here too.
const char* kDefaultDump =
    "wfea_param_normal_none:0,wftr_param_mlp_in:4,wftr_param_ac_prune_beam:256,wftr_param_ac_prune_"
    "hist:2048,"
    "wfea_param_feaType:1,wfea_param_cmn_type:1,wmlp_param_normal_none:0,wmlp_param_mlp_inst_"
    "executor_type:1,"
    "wmlp_param_nmax_inst:128,wmlp_param_acmodel_prior_factor:0.8,wmlp_param_acmodel_scale:1.3,"
    "wmlp_is_need_add_pri:1,wmlp_param_relu_scale:0,wmlp_param_relu_layer:1,"
    "wmlp_param_multi_thread_matrix_multiple_num:1,wmlp_encldnn:0,wmlp_param_ubbwd_window:10,"
    "wmlp_param_ubbwd_step:4,wmlp_param_normal_count:0,wmlp_param_do_intent:0,wfea_param_normal_"
    "count:0,wfea_param_warp_factor:1,wfea_param_edge_pad:0,wfea_param_warp_type:0,";

// Noise of up to 6000 around a sine of up to 4000, so a sample stays within 10000 and the cast to
// int16_t loses nothing. The same seed repeats the same samples within one build; the
// distribution's mapping may differ between standard libraries, so tests should not rest on exact
// sample values.
std::vector<int16_t> noise(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-6000, 6000);
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; ++i) s[i] = (int16_t)(d(rng) + (int)(4000 * std::sin(i * 0.03)));
  return s;
}

// Gives each test a fresh fake and a default configuration. Both are process-wide, so whatever one
// test sets in them would otherwise leak into the next.
class FeaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake is reset before the module is initialised, because wOxaFeaInitialize calls into it:
    // an init_ret left over from the test before would make the assertion below fail.
    fake_mlp::reset_state();
    CFG_OXA_FEA::get_inst() = CFG_OXA_FEA();
    ASSERT_EQ(wOxaFeaInitialize(nullptr), 0);
  }
  // Expects creation to succeed, which holds even when the network's own creation fails. The
  // caller destroys the instance.
  void* make() {
    void* inst = nullptr;
    EXPECT_EQ(wOxaFeaCreateInst(&inst), 0);
    return inst;
  }
  // The address is a mere marker: the fake copies it into start_set without reading through it,
  // and EntryPointCodes checks that it arrives unchanged.
  tagOXA_FEA_SET set_{reinterpret_cast<void*>(0x1234), "MLP_XN", 7};
  std::string dir_;
  // Writes `text` as oxa.cfg in a new directory and makes that the current dir_, so a test can
  // load several files one after another without one overwriting the other.
  std::string write_cfg(const std::string& text) {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/fea_cfg_XXXXXX";
    dir_ = mkdtemp(tmpl);
    FILE* f = std::fopen((dir_ + "/oxa.cfg").c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return dir_;
  }
  void TearDown() override {
    if (!dir_.empty()) {
      std::remove((dir_ + "/oxa.cfg").c_str());
      std::remove(dir_.c_str());
    }
  }
};

// Loads a series of files into the one shared record and checks it after each. Later steps rely on
// what earlier ones left there, so they cannot be reordered freely.
TEST_F(FeaTest, ConfigurationFileAndDump) {
  EXPECT_EQ(CFG_OXA_FEA::get_inst().dump(), kDefaultDump);

  // No [fea], or empty values: every default stays.
  write_cfg("[mlp]\nwftr_param_mlp_in=9\n[fea]\nwftr_param_ac_prune_beam=\n");
  // The file names a stacking count of 9, but under [mlp]; the unchanged dump shows that keys
  // outside [fea] are ignored and that an empty value does not turn into 0.
  ASSERT_EQ(wOxaFeaInitialize(dir_.c_str()), 0);
  EXPECT_EQ(CFG_OXA_FEA::get_inst().dump(), kDefaultDump);
  EXPECT_EQ(fake_mlp::state().init_dir, dir_);

  // Section and key names match in any case and blanks around the value are dropped. Numbers
  // follow their C prefixes: 0x400 is 1024 and 010 is 8. A flag is false for FALSE and true for 7.
  // The stacking count under [other] must not be taken, so it stays 4.
  write_cfg(
      "# comment\n[FEA]\n  WFTR_PARAM_AC_PRUNE_HIST = 0x400 \nwfea_param_cmn_type=010\n"
      "wmlp_param_acmodel_scale=2.5\nwmlp_is_need_add_pri=FALSE\nwmlp_encldnn=7\n"
      "wfea_param_warp_factor=1.125\n[other]\nwftr_"
      "param_mlp_in=2\n");
  ASSERT_EQ(wOxaFeaInitialize((dir_ + "/").c_str()), 0);  // with and without the separator
  // A reference to the shared record, not a copy: the checks after each later wOxaFeaInitialize
  // see the new values through it.
  const CFG_OXA_FEA& c = CFG_OXA_FEA::get_inst();
  EXPECT_EQ(c.wftr_param_ac_prune_hist, 1024);
  EXPECT_EQ(c.wfea_param_cmn_type, 8);  // octal
  EXPECT_EQ(c.wftr_param_mlp_in, 4);
  EXPECT_FALSE(c.wmlp_is_need_add_pri);
  EXPECT_TRUE(c.wmlp_encldnn);
  EXPECT_EQ(c.wfea_param_warp_factor, 1.125f);
  EXPECT_NE(c.dump().find("wftr_param_ac_prune_hist:1024,"), std::string::npos);
  EXPECT_NE(c.dump().find("wfea_param_warp_factor:1.125,"), std::string::npos);
  EXPECT_NE(c.dump().find("wmlp_param_acmodel_scale:2.5,"), std::string::npos);

  // A second reading starts from the defaults, as the first: a key it leaves
  // out takes its default.
  write_cfg("[fea]\nwfea_param_cmn_type=0\n");
  ASSERT_EQ(wOxaFeaInitialize(dir_.c_str()), 0);
  EXPECT_EQ(c.wftr_param_ac_prune_hist, CFG_OXA_FEA().wftr_param_ac_prune_hist);
  EXPECT_EQ(c.wfea_param_cmn_type, 0);

  // An edge pad outside 0..300 is taken as the nearer end.
  for (const auto& pad :
       {std::make_pair("400", 300), std::make_pair("-20", 0), std::make_pair("250", 250)}) {
    // Only the pad is in the file, so each round starts from the defaults and no value carries
    // over from the round before.
    write_cfg(std::string("[fea]\nwfea_param_edge_pad=") + pad.first + "\n");
    ASSERT_EQ(wOxaFeaInitialize(dir_.c_str()), 0);
    EXPECT_EQ(c.wfea_param_edge_pad, pad.second) << pad.first;
  }

  // A warp type other than 0 or 1 is taken as 0, the bands.
  for (const auto& type :
       {std::make_pair("1", 1), std::make_pair("2", 0), std::make_pair("-1", 0)}) {
    write_cfg(std::string("[fea]\nwfea_param_warp_type=") + type.first + "\n");
    ASSERT_EQ(wOxaFeaInitialize(dir_.c_str()), 0);
    EXPECT_EQ(c.wfea_param_warp_type, type.second) << type.first;
  }

  // A warp factor a session would refuse is taken as the nearer end, one that
  // is no number as 1.
  for (const auto& warp :
       {std::make_pair("5", 1.2f), std::make_pair("0.01", 0.8f), std::make_pair("1e30", 1.2f),
        std::make_pair("1e-40", 0.8f), std::make_pair("nan", 1.0f), std::make_pair("0.9", 0.9f)}) {
    // 1e-40 is below the smallest normal float but still a number, so it must go to the lower end,
    // 0.8, and not to the 1 that stands in for nan.
    write_cfg(std::string("[fea]\nwfea_param_warp_factor=") + warp.first + "\n");
    ASSERT_EQ(wOxaFeaInitialize(dir_.c_str()), 0);
    EXPECT_EQ(c.wfea_param_warp_factor, warp.second) << warp.first;
  }

  // A failing network initialisation leaves the record alone.
  write_cfg("[fea]\nwfea_param_cmn_type=0\n");
  // The record is first brought to 0, which differs both from the default 1 and from the 4 of the
  // next file. A value of 0 after the failed call can then only mean that the record was not
  // touched.
  ASSERT_EQ(wOxaFeaInitialize(dir_.c_str()), 0);
  write_cfg("[fea]\nwfea_param_cmn_type=4\n");
  fake_mlp::state().init_ret = 14002;
  EXPECT_EQ(wOxaFeaInitialize(dir_.c_str()), 14002);
  EXPECT_EQ(c.wfea_param_cmn_type, 0);
  // A missing file leaves the defaults.
  fake_mlp::state().init_ret = 0;
  // The record still holds 0 here, so its return to the default shows that a missing file resets
  // the record and does not merely leave it as it was.
  EXPECT_EQ(wOxaFeaInitialize("/nonexistent/dir"), 0);
  EXPECT_EQ(c.wfea_param_cmn_type, CFG_OXA_FEA().wfea_param_cmn_type);
}

// Checks the codes by kind: 11012 for a null instance, 11014 for a null or out-of-range argument,
// 11013 for a null parameter name, and 11005 for a start or stop in the wrong state.
TEST_F(FeaTest, EntryPointCodes) {
  void* inst = make();
  char buf[16];
  short* frames[4];
  int* intents[4];
  // Both start at values that differ from what the calls should store (0 for the lead-in, -1 for
  // the spread), so a call that returned 0 without writing would show.
  int lead = -1;
  int spread = 0;
  // The calls run while the table is built, in the order written, since a braced list is evaluated
  // left to right. The rows are therefore one call sequence on one instance: the refused starts
  // must leave it stopped for "stop unstarted", and "start again" needs the "start" above it. The
  // loop afterwards just compares stored codes.
  struct {
    const char* what;
    int got;
    int want;
  } cases[] = {
      {"create NULL", wOxaFeaCreateInst(nullptr), 11012},
      {"destroy NULL", wOxaFeaDestroyInst(nullptr), 11012},
      {"start NULL", wOxaFeaStart(nullptr, &set_, 1), 11012},
      {"start NULL set", wOxaFeaStart(inst, nullptr, 1), 11014},
      {"start count 0", wOxaFeaStart(inst, &set_, 0), 11014},
      {"start count 33", wOxaFeaStart(inst, &set_, 33), 11014},
      {"stop NULL", wOxaFeaStop(nullptr), 11012},
      {"stop unstarted", wOxaFeaStop(inst), 11005},
      {"flush NULL", wOxaFeaFlush(nullptr), 11012},
      {"reset NULL", wOxaFeaReset(nullptr), 11012},
      {"write NULL", wOxaFeaAudioWrite(nullptr, "ab", 2), 11012},
      {"write NULL pcm", wOxaFeaAudioWrite(inst, nullptr, 2), 11014},
      {"read NULL", wOxaFeaFeatureRead(nullptr, frames, 4), 11012},
      {"intent NULL", wOxaFeaFeatureReadIntent(nullptr, intents, 4), 11012},
      {"intent", wOxaFeaFeatureReadIntent(inst, intents, 4), 3},
      {"set NULL", wOxaFeaSetParameter(nullptr, "a", "b"), 11012},
      {"set NULL name", wOxaFeaSetParameter(inst, nullptr, "b"), 11013},
      {"set NULL value", wOxaFeaSetParameter(inst, "wftr_param_mlp_in", nullptr), 11014},
      {"get NULL", wOxaFeaGetParameter(nullptr, "a", buf, 16), 11012},
      {"get NULL name", wOxaFeaGetParameter(inst, nullptr, buf, 16), 11013},
      {"get NULL value", wOxaFeaGetParameter(inst, "wfea_param_sid", nullptr, 16), 11014},
      {"lead-in NULL", wOxaFeaLeadInFrames(nullptr, &lead), 11012},
      {"lead-in NULL frames", wOxaFeaLeadInFrames(inst, nullptr), 11014},
      {"lead-in", wOxaFeaLeadInFrames(inst, &lead), 0},
      {"level spread NULL", wOxaFeaLevelSpread(nullptr, &spread), 11012},
      {"level spread NULL tenths", wOxaFeaLevelSpread(inst, nullptr), 11014},
      {"level spread", wOxaFeaLevelSpread(inst, &spread), 0},
      {"start", wOxaFeaStart(inst, &set_, 1), 0},
      {"start again", wOxaFeaStart(inst, &set_, 1), 11005},
      {"stop", wOxaFeaStop(inst), 0},
      {"stop again", wOxaFeaStop(inst), 11005},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(lead, 0);
  EXPECT_EQ(spread, -1);  // no audio yet

  // The start table: the acoustic model gets its network type name.
  tagOXA_FEA_SET two[2] = {set_, {reinterpret_cast<void*>(0x99), "MLP_WAKEUP", 3}};
  // Also shows that the instance can be started again after a stop. Type names are translated on
  // the way: MLP_XN becomes MLP_RES_UBRNN, and MLP_WAKEUP, for which there is no network name, is
  // passed as MLP_RES_UNKNOWN with its id kept.
  ASSERT_EQ(wOxaFeaStart(inst, two, 2), 0);
  const fake_mlp::State& s = fake_mlp::state();
  EXPECT_EQ(s.start_count, 2);
  EXPECT_STREQ(s.start_set[0].szResType, "MLP_RES_UBRNN");
  EXPECT_EQ(s.start_set[0].nResID, 7);
  EXPECT_EQ(s.start_set[0].pRes, reinterpret_cast<void*>(0x1234));
  EXPECT_STREQ(s.start_set[1].szResType, "MLP_RES_UNKNOWN");
  EXPECT_EQ(s.start_set[1].nResID, 3);
  ASSERT_EQ(wOxaFeaStop(inst), 0);

  // A network that refuses to start leaves the instance stopped.
  fake_mlp::state().start_ret = 14008;
  EXPECT_EQ(wOxaFeaStart(inst, &set_, 1), 14008);
  EXPECT_EQ(wOxaFeaStop(inst), 11005);
  fake_mlp::state().start_ret = 0;
  fake_mlp::state().stop_ret = 14012;
  ASSERT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
  EXPECT_EQ(wOxaFeaStop(inst), 14012);
  EXPECT_EQ(wOxaFeaStart(inst, &set_, 1), 0);  // stopped all the same
  // Destroyed while started, without a stop. The fake's count of live instances must still come
  // back to 0, so the network instance is released on this path too.
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
  EXPECT_EQ(fake_mlp::state().live, 0);
}

// An instance lacking either part can be created and destroyed, but start, write, flush and reset
// give 11012. The reads give 0, meaning no vectors, and stop gives 11005 because no start
// succeeded.
TEST_F(FeaTest, InstanceWithoutNetworkOrFrontEndRefusesWork) {
  fake_mlp::state().create_ret = 14002;
  void* no_net = make();  // made all the same
  ASSERT_NE(no_net, nullptr);
  fake_mlp::state().create_ret = 0;
  // Feature type 2 is what leaves the second instance without a front end. It is set in the shared
  // record because an instance takes its configuration from there when it is created.
  CFG_OXA_FEA::get_inst().wfea_param_feaType = 2;
  void* no_front = make();
  for (void* inst : {no_net, no_front}) {
    short* frames[4];
    int* intents[4];
    std::vector<int16_t> pcm = noise(2000, 1);
    EXPECT_EQ(wOxaFeaStart(inst, &set_, 1), 11012);
    EXPECT_EQ(wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data()), 4000), 11012);
    EXPECT_EQ(wOxaFeaFlush(inst), 11012);
    EXPECT_EQ(wOxaFeaReset(inst), 11012);
    EXPECT_EQ(wOxaFeaFeatureRead(inst, frames, 4), 0);
    EXPECT_EQ(wOxaFeaFeatureReadIntent(inst, intents, 4), 0);
    EXPECT_EQ(wOxaFeaStop(inst), 11005);
  }
  // Tried on no_net alone: a wmlp_ parameter belongs to the network, and there is none to forward
  // it to.
  EXPECT_EQ(wOxaFeaSetParameter(no_net, "wmlp_param_ubbwd_step", "4"), 11012);
  EXPECT_EQ(fake_mlp::state().pushes, 0);
  EXPECT_EQ(wOxaFeaDestroyInst(no_net), 0);
  EXPECT_EQ(wOxaFeaDestroyInst(no_front), 0);
}

// The sparse network takes one frame per vector: an instance that stacks
// more is refused at start before the network is started.
TEST_F(FeaTest, SparseNetworkNeedsOneFramePerVector) {
  // The instance learns the kind of network by asking it for wmlp_param_mlp_inst_executor_type,
  // which the fake answers from this field.
  fake_mlp::state().executor_type = 2;
  // The accepted count comes last. The fake's start count is not reset between rounds, so it must
  // read 0 through both refusals and reach 1 with the last instance.
  for (int m : {4, 2, 1}) {
    CFG_OXA_FEA::get_inst().wftr_param_mlp_in = m;
    void* inst = make();
    EXPECT_EQ(wOxaFeaStart(inst, &set_, 1), m == 1 ? 0 : 11014) << m;
    EXPECT_EQ(fake_mlp::state().starts, m == 1 ? 1 : 0) << m;
    EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
  }
  // The counterpart: with the other executor type the stacking count of 4, refused above, starts
  // normally. The limit belongs to the network kind and not to the count itself.
  fake_mlp::state().executor_type = 1;
  CFG_OXA_FEA::get_inst().wftr_param_mlp_in = 4;
  void* inst = make();
  EXPECT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
}

TEST_F(FeaTest, InvalidStackingCountInTheFileRefusesInstances) {
  void* inst = nullptr;
  // These values are put straight into the record, as a file could do, past the range check of
  // wOxaFeaSetParameter; creation is then the place that has to refuse them. With the default
  // normalisation type the largest count is 256, so 257 is the first one too many.
  for (int m : {0, -3, 257}) {
    CFG_OXA_FEA::get_inst().wftr_param_mlp_in = m;
    EXPECT_EQ(wOxaFeaCreateInst(&inst), 11014) << m;
  }
  CFG_OXA_FEA::get_inst().wfea_param_cmn_type = 4;
  CFG_OXA_FEA::get_inst().wftr_param_mlp_in = 257;  // fits the larger capacity
  ASSERT_EQ(wOxaFeaCreateInst(&inst), 0);
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
}

// Sends names and values through one instance and checks the code of the set, the code of the get
// and whether the network saw the call. Text that is no number gives 11013 and a number out of
// range 11014, so "abc" and "nan" fail differently. Unlike the file, this path refuses "0x400" and
// a leading blank.
TEST_F(FeaTest, ParameterRouting) {
  void* inst = make();
  fake_mlp::State& s = fake_mlp::state();
  struct {
    const char* name;
    const char* value;
    int set;
    int get;
    bool to_network;
  } cases[] = {
      {"wftr_param_mlp_in", "8", 0, 11013, false},
      {"wftr_param_mlp_in", "0", 11014, 11013, false},
      {"wftr_param_mlp_in", "257", 11014, 11013, false},
      {"wftr_param_mlp_in", "256", 0, 11013, false},
      {"wftr_param_ac_prune_beam", "12", 0, 11013, false},
      {"wftr_param_ac_prune_hist", "0x400", 11013, 11013, false},
      {"wftr_param_ac_prune_hist", " 5", 11013, 11013, false},
      {"wftr_param_ac_prune_hist", "-5", 0, 11013, false},
      {"wfea_param_feaType", "2", 0, 11013, false},
      {"wfea_param_feaType", "-99999", 11014, 11013, false},
      {"wfea_param_feaType", "3", 11014, 11013, false},
      {"wfea_param_cmn_type", "5", 0, 11013, false},
      {"wfea_param_cmn_type", "4", 0, 11013, false},
      {"wfea_param_cmn_type", "6", 11014, 11013, false},
      {"wfea_param_cmn_type", "-1", 11014, 11013, false},
      {"wfea_param_cmn_type", "abc", 11013, 11013, false},
      {"wfea_param_warp_factor", "0.8", 0, 11013, false},
      {"wfea_param_warp_factor", "1.2", 0, 11013, false},
      {"wfea_param_warp_factor", "0.79", 11014, 11013, false},
      {"wfea_param_warp_factor", "1.21", 11014, 11013, false},
      {"wfea_param_warp_factor", "nan", 11014, 11013, false},
      {"wfea_param_warp_factor", "1,1", 11013, 11013, false},
      {"wfea_param_warp_factor", "1.06", 0, 11013, false},
      {"wfea_param_edge_pad", "300", 0, 11013, false},
      {"wfea_param_edge_pad", "301", 11014, 11013, false},
      {"wfea_param_edge_pad", "-1", 11014, 11013, false},
      {"wfea_param_edge_pad", "1e2", 11013, 11013, false},
      {"wfea_param_edge_pad", "0", 0, 11013, false},
      {"wfea_param_edge_pad", "120", 0, 11013, false},
      {"wfea_param_warp_type", "2", 11014, 11013, false},
      {"wfea_param_warp_type", "-1", 11014, 11013, false},
      {"wfea_param_warp_type", "hertz", 11013, 11013, false},
      {"wfea_param_warp_type", "0", 0, 11013, false},
      {"wfea_param_warp_type", "1", 0, 11013, false},
      {"wmlp_param_mlp_inst_executor_type", "0", 0, 0, true},
      {"wmlp_param_acmodel_scale", "1.5", 0, 0, true},
      {"wmlp_param_ubbwd_step", "4", 0, 0, true},
      {"wmlp_param_sid", "x", 0, 0, true},
      {"wmlp_param_output_size", "3", 0, 0, true},
      {"wfea_param_normal_none", "1", 11013, 11013, false},
      {"wmlp_param_normal_none", "1", 11013, 11013, false},
      {"wmlp_param_normal_count", "1", 11013, 11013, false},
      {"wmlp_param_do_intent", "1", 11013, 11013, false},
      {"wfea_param_normal_count", "1", 11013, 11013, false},
      {"wfea_param_special_none", "1", 11013, 11013, false},
      {"wmlp_param_special_none", "1", 11013, 11013, false},
      {"wmlp_param_special_count", "1", 11013, 11013, false},
      {"wfea_param_special_count", "1", 11013, 11013, false},
      {"WFTR_PARAM_MLP_IN", "4", 11013, 11013, false},
      {"no_such_name", "4", 11013, 11013, false},
  };
  // The rows share one instance, so the last accepted value of each parameter is what the checks
  // after the loop expect. The recorded names are cleared each time; otherwise a name left by the
  // row before could pass for a forwarded call.
  for (auto& c : cases) {
    s.last_set_name.clear();
    s.last_get_name.clear();
    EXPECT_EQ(wOxaFeaSetParameter(inst, c.name, c.value), c.set) << c.name << "=" << c.value;
    char buf[32] = "";
    EXPECT_EQ(wOxaFeaGetParameter(inst, c.name, buf, sizeof(buf)), c.get) << c.name;
    EXPECT_EQ(s.last_set_name == c.name, c.to_network) << c.name;
    EXPECT_EQ(s.last_get_name == c.name, c.to_network) << c.name;
  }
  const CFG_OXA_FEA& cfg = static_cast<FeaInst*>(inst)->config();
  // Refused values must leave the accepted one in place. The stacking count went 8, then 0 and 257
  // were refused, then 256 was taken; the feature type stayed 2 through -99999 and 3.
  EXPECT_EQ(cfg.wftr_param_mlp_in, 256);
  EXPECT_EQ(cfg.wftr_param_ac_prune_beam, 12);
  EXPECT_EQ(cfg.wftr_param_ac_prune_hist, -5);
  EXPECT_EQ(cfg.wfea_param_cmn_type, 4);
  EXPECT_EQ(cfg.wfea_param_warp_factor, 1.06f);
  EXPECT_EQ(cfg.wfea_param_edge_pad, 120);
  EXPECT_EQ(cfg.wfea_param_warp_type, 1);
  EXPECT_EQ(cfg.wfea_param_feaType, 2);

  // Network codes pass through; a forwarded get fails only on a size of 0.
  s.set_ret = 14013;
  EXPECT_EQ(wOxaFeaSetParameter(inst, "wmlp_param_relu_scale", "x"), 14013);
  s.get_ret = 14010;
  char buf[32];
  EXPECT_EQ(wOxaFeaGetParameter(inst, "wmlp_param_relu_scale", buf, 32), 14010);
  s.set_ret = s.get_ret = 0;
  EXPECT_EQ(wOxaFeaGetParameter(inst, "wmlp_param_relu_scale", buf, 0), 11010);

  // A refused value's line names the parameter and ends in its code, written once.
  struct Refusal {
    const char* name;
    const char* value;
    int ret;
    const char* line;
  } refusals[] = {
      {"wmlp_param_relu_scale", "x", 14013,
       "Set mlp parameter failed, para = wmlp_param_relu_scale Error: ret = 14013\n"},
      {"wfea_param_cmn_type", "6", 11014,
       "Set fea parameter failed, para = wfea_param_cmn_type, value out of range Error: ret = "
       "11014\n"},
  };
  // The second refusal comes from the instance's own range check and does not reach the fake, so
  // the set_ret given for it has no effect; its 11014 is the instance's code.
  for (const Refusal& r : refusals) {
    s.set_ret = r.ret;
    // The log is captured around the single call, so that the expected line can have come from no
    // other refusal.
    testing::internal::CaptureStderr();
    EXPECT_EQ(wOxaFeaSetParameter(inst, r.name, r.value), r.ret) << r.name;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(r.line), std::string::npos) << log;
  }
  s.set_ret = 0;

  // The session id: kept (at most 255 characters) and passed on.
  EXPECT_EQ(wOxaFeaSetParameter(inst, "wfea_param_sid", "0123456789"), 0);
  EXPECT_EQ(s.last_set_name, "wmlp_param_sid");
  EXPECT_EQ(s.sid, "0123456789");
  // Ten characters need 11 bytes with the terminating zero: a buffer of 10 is refused with 11010
  // and one of 11 is just enough.
  EXPECT_EQ(wOxaFeaGetParameter(inst, "wfea_param_sid", buf, 10), 11010);
  EXPECT_EQ(wOxaFeaGetParameter(inst, "wfea_param_sid", buf, 11), 0);
  EXPECT_STREQ(buf, "0123456789");
  // The network refuses this id, yet the instance keeps its own copy: the code is passed back and
  // get_sid() still returns the first 255 of the 300 characters.
  s.set_ret = 14002;
  EXPECT_EQ(wOxaFeaSetParameter(inst, "wfea_param_sid", std::string(300, 'a').c_str()), 14002);
  EXPECT_EQ(std::strlen(static_cast<FeaInst*>(inst)->get_sid()), 255u);

  // A stop restores the instance's configuration from the module's record.
  s.set_ret = 0;
  // cfg refers to the instance's live configuration, so the stop shows through it: the prune count
  // goes from -5 back to 2048 and the normalisation type from 4 back to 1. Values set on an
  // instance last until its next stop.
  ASSERT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
  ASSERT_EQ(wOxaFeaStop(inst), 0);
  EXPECT_EQ(cfg.wftr_param_ac_prune_hist, 2048);
  EXPECT_EQ(cfg.wfea_param_cmn_type, 1);
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
}

// The expected results follow from bins 256 scores wide, kept or dropped whole. 1100 and 1024 lie
// in 1024..1279 while 1000 and 1023 lie one bin lower, so a beam of 0 keeps the first two. A count
// of 1 still keeps 500 beside 1000, because one score in the top bin does not yet exceed the
// limit. Dropped scores become -32768.
TEST(PruneAcScore, Cases) {
  struct {
    const char* what;
    std::vector<int16_t> in;
    int beam, hist;
    std::vector<int16_t> out;
  } cases[] = {
      {"count limit", {1000, 500, -200, -30000}, 256, 1, {1000, 500, -32768, -32768}},
      {"width limit", {1000, 500, -200, -30000}, 2, 2048, {1000, 500, -32768, -32768}},
      {"defaults keep all", {1000, 500, -200, -30000}, 256, 2048, {1000, 500, -200, -30000}},
      {"beam 0 keeps top bin",
       {1000, 1100, 1023, 1024, -5},
       0,
       2048,
       {-32768, 1100, -32768, 1024, -32768}},
      {"hist 0 keeps top bin",
       {1000, 1100, 1023, 1024, -5},
       256,
       0,
       {-32768, 1100, -32768, 1024, -32768}},
      {"negative beam", {32767, 32512, 32511, 0}, -1, 2048, {32767, 32512, -32768, -32768}},
      {"one bin untouched", {256, 300, 511, 400}, 0, 0, {256, 300, 511, 400}},
      {"one bin, tight limits", {256, 300, 511, 400}, 0, 1, {256, 300, 511, 400}},
      {"bin 0 and extremes", {-32768, -32513, 32767}, 300, 2, {-32768, -32513, 32767}},
  };
  for (auto& c : cases) {
    std::vector<int16_t> v = c.in;
    // With both limits below 1 there is no pruning at all, so such a row must come back as given.
    // A single limit of 0 or -1 still prunes, which is why the test asks for either one to be at
    // least 1.
    if (c.beam >= 1 || c.hist >= 1) FeaInst::pruneAcScore(v.data(), (int)v.size(), c.beam, c.hist);
    EXPECT_EQ(v, c.out) << c.what;
  }
  // Limits applied on the read path, with the values in force at the read.
  fake_mlp::reset_state();
  // This test does not use the FeaTest fixture, so it resets the shared record and initialises the
  // module itself.
  CFG_OXA_FEA::get_inst() = CFG_OXA_FEA();
  ASSERT_EQ(wOxaFeaInitialize(nullptr), 0);
  fake_mlp::State& s = fake_mlp::state();
  s.output_size = 4;
  // Fixed scores make every vector the same, so a difference between the two reads below can only
  // come from the limits.
  s.set_scores = true;
  const int16_t base[4] = {1000, 500, -200, -30000};
  std::memcpy(s.score_base, base, sizeof(base));
  void* inst = nullptr;
  ASSERT_EQ(wOxaFeaCreateInst(&inst), 0);
  ASSERT_EQ(wOxaFeaSetParameter(inst, "wftr_param_ac_prune_hist", "1"), 0);
  tagOXA_FEA_SET set = {nullptr, "MLP_XN", 1};
  ASSERT_EQ(wOxaFeaStart(inst, &set, 1), 0);
  std::vector<int16_t> pcm = noise(4000, 3);
  wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data()), 8000);
  short* frames[20];
  ASSERT_GE(wOxaFeaFeatureRead(inst, frames, 1), 1);
  EXPECT_EQ(std::vector<int16_t>(frames[0], frames[0] + 4),
            std::vector<int16_t>({1000, 500, -32768, -32768}));
  // Changed between two reads of vectors that were pushed under the old limits. The second one
  // coming back whole shows that the limits are applied when scores are read, not when audio is
  // written.
  ASSERT_EQ(wOxaFeaSetParameter(inst, "wftr_param_ac_prune_hist", "0"), 0);
  ASSERT_EQ(wOxaFeaSetParameter(inst, "wftr_param_ac_prune_beam", "0"), 0);
  ASSERT_GE(wOxaFeaFeatureRead(inst, frames, 1), 1);
  EXPECT_EQ(std::vector<int16_t>(frames[0], frames[0] + 4),
            std::vector<int16_t>({1000, 500, -200, -30000}));
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
}

// The edge pad set on an instance is taken at its next start: an utterance
// that starts loud gets 100 ms of quiet before it (10 frames, pushed to the
// network with the audio's), which the lead-in reports until a reset.
TEST_F(FeaTest, EdgePadTakenAtTheStartAndReported) {
  // One loud sample at the very start and silence after it: the beginning qualifies for a lead-in,
  // while the quiet end gets no lead-out that would add to the push count.
  std::vector<int16_t> pcm(8000, 0);
  pcm[0] = 1200;
  int pushes[2] = {0, 0};
  // `pad` is a switch and the index into pushes, not a length; the length of 100 ms is set below.
  for (int pad : {0, 1}) {
    // The push count has to start at 0 in each round to be comparable. No instance is alive at
    // this point, as the round before destroyed its own.
    fake_mlp::reset_state();
    void* inst = make();
    if (pad) {
      ASSERT_EQ(wOxaFeaSetParameter(inst, "wfea_param_edge_pad", "100"), 0);
    }
    ASSERT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
    ASSERT_EQ(wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data()), 16000), 0);
    ASSERT_EQ(wOxaFeaFlush(inst), 0);
    int lead = -1;
    ASSERT_EQ(wOxaFeaLeadInFrames(inst, &lead), 0);
    EXPECT_EQ(lead, pad ? 10 : 0);
    pushes[pad] = fake_mlp::state().pushes;
    ASSERT_EQ(wOxaFeaReset(inst), 0);
    ASSERT_EQ(wOxaFeaLeadInFrames(inst, &lead), 0);
    EXPECT_EQ(lead, 0);
    EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
  }
  // 48 frames of audio, 58 with the lead-in: 12 and 15 vectors of 4 frames.
  EXPECT_EQ(pushes[0], 12);
  EXPECT_EQ(pushes[1], 15);
}

// A code of the network's read (its catch-all's 14011, a refusal's 14012)
// is passed on as it is, never taken for a count: no vector is read,
// pruned or given back.
TEST_F(FeaTest, NetworkReadCodesAreNotCounts) {
  void* inst = make();
  ASSERT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
  std::vector<int16_t> pcm = noise(4000, 5);
  ASSERT_EQ(wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data()), 8000), 0);
  for (int code : {14011, 14012}) {
    fake_mlp::state().read_ret = code;
    short* frames[20];
    // Cleared first, so that a pointer stored by a failing read would be seen. Taken for a count,
    // 14011 would also send the caller far beyond the 20 entries.
    for (short*& f : frames) f = nullptr;
    EXPECT_EQ(code, wOxaFeaFeatureRead(inst, frames, 20));
    for (short* f : frames) EXPECT_EQ(nullptr, f);
  }
  // The vectors are still there, and their buffers untouched.
  fake_mlp::state().read_ret = 0;
  short* frames[20];
  EXPECT_GE(wOxaFeaFeatureRead(inst, frames, 20), 1);
  EXPECT_FALSE(fake_mlp::state().buffer_changed);
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
}

// Compares what the network receives with a separate front end fed the same audio, while reads lag
// behind writes at random. The fake compares each buffer with its copy at the read, so a buffer
// reused too early sets buffer_changed.
TEST_F(FeaTest, VectorsReachTheNetworkAndBuffersStayUntilRead) {
  void* inst = make();
  ASSERT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
  FeaInst* fi = static_cast<FeaInst*>(inst);
  EXPECT_EQ(fi->output_size(), 8);
  std::vector<int16_t> pcm = noise(16000 * 3 + 77, 4);

  // The same vectors as a bare front end gives, in order.
  CFG_OXA_FEA cfg;
  FeaFront front(&cfg);
  std::vector<float> want;
  float buf[160];
  // Blocks of 1600 samples here against random ones of 1 to 3000 below: the vectors must not
  // depend on how the audio is cut.
  for (size_t pos = 0; pos < pcm.size(); pos += 1600) {
    const int len = (int)std::min((size_t)1600, pcm.size() - pos);
    front.push_wav_build_fea(reinterpret_cast<const char*>(pcm.data() + pos), 2 * len, false);
    while (front.read_front_fea(buf, false) == 1) want.insert(want.end(), buf, buf + 160);
  }
  front.push_wav_build_fea(nullptr, 0, true);
  while (front.read_front_fea(buf, true) == 1) want.insert(want.end(), buf, buf + 160);

  // A reference to the fake's live record, so the counts read through it below are current at each
  // check.
  const fake_mlp::State& s = fake_mlp::state();
  size_t pos = 0;
  int read = 0;
  std::mt19937 rng(1);
  while (pos < pcm.size()) {
    size_t len =
        std::min(pcm.size() - pos, (size_t)std::uniform_int_distribution<int>(1, 3000)(rng));
    const int ret =
        wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data() + pos), 2 * (int)len);
    EXPECT_EQ(ret, 0);
    pos += len;
    // Read only now and then, so many buffers are in flight at once.
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
      short* frames[20];
      int n;
      while ((n = wOxaFeaFeatureRead(inst, frames, 20)) > 0) read += n;
    }
    // Each pushed vector holds its buffer until its scores are read, so the instance's own count
    // must equal pushes minus reads after every step, whether or not this round read.
    EXPECT_EQ(fi->frames_in_flight(), s.pushes - read);
  }
  EXPECT_EQ(wOxaFeaFlush(inst), 0);
  EXPECT_EQ(s.flushes, 1);
  short* frames[20];
  int n;
  while ((n = wOxaFeaFeatureRead(inst, frames, 20)) > 0) read += n;
  EXPECT_EQ(read, s.pushes);
  EXPECT_FALSE(s.buffer_changed);
  EXPECT_EQ(s.last_dim, 160);
  // The sizes are compared first, and fatally, since the loop below would read past the end of
  // `want` if the network had received more vectors than the front end made. 640 is the 160 floats
  // of a vector in bytes.
  ASSERT_EQ((size_t)s.pushes * 160, want.size());
  for (int i = 0; i < s.pushes; ++i)
    ASSERT_EQ(0, std::memcmp(s.log[i], want.data() + 160 * i, 640)) << i;

  // The last push's code comes back from the write.
  fake_mlp::state().push_ret = 14012;
  // 1040 samples are enough to complete at least one vector of 4 frames, so the failing push does
  // happen.
  EXPECT_EQ(wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data()), 2 * 1040), 14012);
  // A single sample completes no vector here. The write returns 0 although push_ret is still set,
  // so the code of an earlier push is not remembered.
  EXPECT_EQ(wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data()), 2), 0);
  // And from the flush: the push of its padded last vector, else the
  // network's flush.
  const int pushes = s.pushes;
  EXPECT_EQ(wOxaFeaFlush(inst), 14012);
  EXPECT_GT(s.pushes, pushes);
  // The push has to succeed again first, because its code takes precedence over the one of the
  // network's flush.
  fake_mlp::state().push_ret = 0;
  fake_mlp::state().flush_ret = 14013;
  EXPECT_EQ(wOxaFeaFlush(inst), 14013);
  fake_mlp::state().flush_ret = 0;
  // The vectors pushed since the last read are still in flight. The reset gives their buffers back
  // unread and the fake drops its queue at the same time, so both sides agree on 0.
  EXPECT_EQ(wOxaFeaReset(inst), 0);
  EXPECT_EQ(fi->frames_in_flight(), 0);
  EXPECT_EQ(wOxaFeaStop(inst), 0);
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
}

TEST_F(FeaTest, OutputSizeIsReadAtEveryStart) {
  void* inst = make();
  // 64 is the most scores the fake can fill for a vector. Going from the large size to a small one
  // shows a stale size best.
  fake_mlp::state().output_size = 64;
  ASSERT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
  EXPECT_EQ(static_cast<FeaInst*>(inst)->output_size(), 64);
  ASSERT_EQ(wOxaFeaStop(inst), 0);
  fake_mlp::state().output_size = 5;
  ASSERT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
  EXPECT_EQ(static_cast<FeaInst*>(inst)->output_size(), 5);
  std::vector<int16_t> pcm = noise(3000, 5);
  // Set after the second start, because the stop in between would have put the limit back to its
  // default.
  ASSERT_EQ(wOxaFeaSetParameter(inst, "wftr_param_ac_prune_hist", "1"), 0);
  wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data()), 6000);
  short* frames[20];
  EXPECT_GE(wOxaFeaFeatureRead(inst, frames, 20), 1);  // prunes 5 scores, not 64
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
}

TEST_F(FeaTest, SteadyStateAllocatesNothing) {
  void* inst = make();
  ASSERT_EQ(wOxaFeaStart(inst, &set_, 1), 0);
  std::vector<int16_t> pcm = noise(16000 * 6, 6);
  short* frames[20];
  // Feeds samples `from` to `to` and reads until nothing is left after each block. This keeps few
  // vectors in flight, so the pools stop growing early.
  auto run = [&](size_t from, size_t to) {
    for (size_t pos = from; pos < to; pos += 320) {  // 20 ms blocks
      wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data() + pos), 640);
      while (wOxaFeaFeatureRead(inst, frames, 20) > 0) {
      }
    }
  };
  // Warm-up: the first pool blocks fill (256 frames) and the free lists
  // reach their working size.
  run(0, 16000 * 3);
  // Zeroed before counting is switched on, and counting is switched off before the checks, since
  // the test framework may allocate for its own use.
  g_allocs = 0;
  g_counting = true;
  run(16000 * 3, pcm.size());
  g_counting = false;
  EXPECT_EQ(g_allocs.load(), 0);
  // Guards against a test that passes because nothing ran: 96000 samples make (96000 - 400) / 160
  // + 1 = 598 frames, about 149 vectors, while the warm-up half alone stays near 75.
  EXPECT_GT(fake_mlp::state().pushes, 140);
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
}

// Random sequences of calls: no overrun (ASan), no buffer reused while the
// network holds it, and the in-flight count always matches the network's.
TEST_F(FeaTest, RandomCallSequencesKeepBuffersIntact) {
  // A fixed seed, so a failing sequence can be run again; the `op` printed with a mismatch tells
  // how far it got. Codes are ignored below, because starts, stops and resets in the wrong state
  // are part of what is tried.
  std::mt19937 rng(42);
  std::vector<int16_t> pcm = noise(16000, 8);
  const char* types[] = {"0", "1", "4"};
  for (int round = 0; round < 4; ++round) {
    // A round may end with vectors in flight. The fake's queue outlives the instance, but the next
    // successful start empties it, and the counts are compared only on a started instance.
    void* inst = make();
    FeaInst* fi = static_cast<FeaInst*>(inst);
    for (int op = 0; op < 400; ++op) {
      short* frames[20];
      switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0:
          wOxaFeaStart(inst, &set_, 1);
          break;
        case 1:
          wOxaFeaStop(inst);
          break;
        case 2:
          wOxaFeaFlush(inst);
          break;
        case 3:
          wOxaFeaReset(inst);
          break;
        case 4:
          wOxaFeaSetParameter(inst, "wfea_param_cmn_type", types[op % 3]);
          break;
        case 5:
        case 6: {
          // A length in bytes, odd ones included, while `from` counts samples. Its bound keeps the
          // block inside the 32000 bytes: at n = 31999, n / 2 is 15999 and `from` can only be 0.
          const int n = std::uniform_int_distribution<int>(0, 2 * 16000 - 1)(rng);
          const int from = std::uniform_int_distribution<int>(0, 16000 - n / 2 - 1)(rng);
          wOxaFeaAudioWrite(inst, reinterpret_cast<const char*>(pcm.data() + from), n);
          break;
        }
        default:
          // Reads are tried on a started instance only, with limits from 0 to 20; a limit of 0
          // must leave the counts as they are. Three of the ten draws come here, against two for
          // writes.
          if (fi->started())
            wOxaFeaFeatureRead(inst, frames, std::uniform_int_distribution<int>(0, 20)(rng));
          break;
      }
      const fake_mlp::State& s = fake_mlp::state();
      // Checked after every call and fatal, since once the two counts differ the later steps say
      // nothing more.
      if (fi->started()) ASSERT_EQ(fi->frames_in_flight(), (int)(s.pend_tail - s.pend_head)) << op;
    }
    EXPECT_FALSE(fake_mlp::state().buffer_changed);
    EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
  }
}

TEST_F(FeaTest, UninitialisePassesTheNetworkCode) {
  // The fake has no settable result for this call, so the test can see the 0 passed back and that
  // the network was shut down exactly once.
  EXPECT_EQ(wOxaFeaUninitialize(), 0);
  EXPECT_EQ(fake_mlp::state().uninit_calls, 1);
}

}  // namespace
}  // namespace VELM_OXA
