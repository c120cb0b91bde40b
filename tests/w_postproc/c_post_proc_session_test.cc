/*
 * Checks how a post-processing session creates its engines, runs them over a word network, filters
 * attributes, answers parameters and converts input text. Fake engines come from a factory
 * installed for the test and write their calls to a journal, which is compared with the expected
 * order. Two pieces of state are global: the installed factory and the configuration template
 * INST_DEFAULT_CONFIGINFO. Both have to be filled before a session is initialized, since a new
 * session takes its configuration from the template, and so does Reset. SetParam changes only the
 * session's own copy, and PostProc moves the session along within an utterance.
 */
#include "c_post_proc_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_pp_engines.h"

namespace {

using VELM_OXA::CPostProcSession;
using Calls = std::vector<std::string>;

// The sum is 61. Bit 2 is left out because no engine belongs to it: the row with 2 | 64 in the
// first test expects an empty session.
const uint32_t kAllBits = 1 | 4 | 8 | 16 | 32;

// Owns the fake factory and guards the global template, so that a test may change both freely
// without affecting the next one.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CPostProcSession::INST_DEFAULT_CONFIGINFO;
    VELM_OXA::SetPostProcEngineFactory(&factory_);
  }
  // The factory is a member of the fixture and dies with it, so the global pointer has to be
  // cleared here or it would dangle.
  void TearDown() override {
    CPostProcSession::INST_DEFAULT_CONFIGINFO = saved_;
    VELM_OXA::SetPostProcEngineFactory(nullptr);
  }
  // Template with `bits` and `language`, everything loaded, additions for 0 and 1.
  void Setup(uint32_t bits, LanguageType language = PP_LANG_CHINESE) {
    CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch = bits;
    CPostProcSession::INST_DEFAULT_CONFIGINFO.languagetype = language;
    // Bit 16 is missing on purpose: the fake factory decides about the addition by language alone,
    // through additionLanguages.
    factory_.loaded = {1, 4, 8, 32};
    factory_.additionLanguages = {0, 1};
  }
  // Lists the bits in the iteration order of the session's container. The expected lists are
  // ascending, so this also checks the order in which engines are visited.
  std::vector<int> Keys(const CPostProcSession& s) {
    std::vector<int> keys;
    for (const auto& e : s.engines()) keys.push_back(e.first);
    return keys;
  }

  ConfigInfo saved_;
  fake_pp::Factory factory_;
};

// An engine needs both its bit in procSwitch and a loaded resource. The addition under key 16
// needs its bit and a supported language instead: with nothing loaded, Chinese still gets {16},
// while Russian gets the other four engines but no 16. Creation order (8, 4, 1, 32, 16) differs
// from key order and is checked separately through made.
TEST_F(SessionTest, EnginesByBitResourceAndLanguage) {
  struct Case {
    uint32_t bits;
    std::set<uint32_t> loaded;
    LanguageType language;
    std::vector<int> keys;
    std::vector<std::pair<uint32_t, LanguageType>> made;  // in creation order
  };
  const LanguageType zh = PP_LANG_CHINESE, ru = PP_LANG_RUSSIAN;
  // A value outside additionLanguages, used to show that the language is handed to the factory
  // unchanged and that only the addition depends on it.
  const LanguageType nine = static_cast<LanguageType>(9);
  const Case cases[] = {
      {0, {1, 4, 8, 32}, zh, {}, {}},
      {kAllBits,
       {1, 4, 8, 32},
       zh,
       {1, 4, 8, 16, 32},
       {{8, zh}, {4, zh}, {1, zh}, {32, zh}, {16, zh}}},
      {kAllBits, {}, zh, {16}, {{16, zh}}},
      {kAllBits, {4, 8}, nine, {4, 8}, {{8, nine}, {4, nine}}},
      {kAllBits, {1, 4, 8, 32}, ru, {1, 4, 8, 32}, {{8, ru}, {4, ru}, {1, ru}, {32, ru}}},
      {8 | 32, {4, 8}, zh, {8}, {{8, zh}}},
      {2 | 64, {1, 4, 8, 32}, zh, {}, {}},
  };
  for (const Case& c : cases) {
    CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch = c.bits;
    CPostProcSession::INST_DEFAULT_CONFIGINFO.languagetype = c.language;
    factory_.loaded = c.loaded;
    factory_.additionLanguages = {0, 1};
    // The factory outlives the sessions of the loop, so creations left from the previous row would
    // otherwise be counted again.
    factory_.made.clear();
    CPostProcSession s;
    EXPECT_TRUE(s.engines().empty());  // construction makes none
    ASSERT_EQ(s.Initialize(), 0);
    EXPECT_EQ(Keys(s), c.keys) << c.bits << " language " << c.language;
    EXPECT_EQ(factory_.made, c.made) << c.bits << " language " << c.language;
  }
}

// Reset may add engines but does not remove any. Bits 4 and 16 start out, 8 joins once its
// resource is loaded, and all three survive a Reset with no bits and no resources.
TEST_F(SessionTest, EnginesOnlyGrowAtReset) {
  Setup(kAllBits);
  factory_.loaded = {4};
  CPostProcSession s;
  ASSERT_EQ(s.Initialize(), 0);
  EXPECT_EQ(Keys(s), (std::vector<int>{4, 16}));
  const char* v = nullptr;
  ASSERT_EQ(s.GetParam("pproc_param_numproc", &v), 0);  // the bit, not the engine
  EXPECT_STREQ(v, "true");

  factory_.loaded = {4, 8};  // the number resource arrives
  // Bit 16 is absent here, yet key 16 is expected to remain after the Reset: procSwitch decides
  // which engines run and which are added, not which are kept.
  CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch = 8 | 4;
  ASSERT_EQ(s.Reset(), 0);
  EXPECT_EQ(Keys(s), (std::vector<int>{4, 8, 16}));

  factory_.loaded.clear();  // resources gone, bits clear: engines stay
  CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch = 0;
  ASSERT_EQ(s.Reset(), 0);
  EXPECT_EQ(Keys(s), (std::vector<int>{4, 8, 16}));
  // The addition made for language 0 is kept when the template's language changes.
  CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch = kAllBits;
  CPostProcSession::INST_DEFAULT_CONFIGINFO.languagetype = PP_LANG_ENGLISH;
  // Cleared so that only creations by the coming Reset count. The loaded set is still empty, which
  // leaves the addition as the only thing the factory could make.
  factory_.made.clear();
  ASSERT_EQ(s.Reset(), 0);
  EXPECT_TRUE(factory_.made.empty());
}

TEST_F(SessionTest, ResetRunsEveryEngineAndStopsAtTheFirstFailure) {
  Setup(kAllBits);
  CPostProcSession ok;
  factory_.journal.calls.clear();
  ASSERT_EQ(ok.Initialize(), 0);
  // Engines are reset in ascending bit order, although they were created in the order 8, 4, 1, 32,
  // 16.
  EXPECT_EQ(factory_.journal.calls, (Calls{"R1", "R4", "R8", "R16", "R32"}));

  // A fake engine copies its script when it is made, so this affects only engines created from
  // here on. That is why a second session is needed to see the failure.
  factory_.scripts[8].resetResult = 17099;
  factory_.journal.calls.clear();
  CPostProcSession failing;
  // The engine's own code comes back unchanged. Bits 16 and 32 are not reset any more, because bit
  // 8 fails before their turn.
  EXPECT_EQ(failing.Initialize(), 17099);
  EXPECT_EQ(factory_.journal.calls, (Calls{"R1", "R4", "R8"}));
  EXPECT_TRUE(failing.engines().empty());  // deleted again
}

TEST_F(SessionTest, EnginesRunInBitOrderBetweenTheAdditionHooks) {
  Setup(kAllBits);
  // Has to be set before Initialize, which creates the engines and with them their copies of the
  // scripts. It appends one "c" per processed text, which makes the carried text countable.
  factory_.scripts[4].action = [](cn::CnNet&, std::string& carry) { carry += "c"; };
  CPostProcSession s;
  ASSERT_EQ(s.Initialize(), 0);
  cn::CnNet net = fake_pp::MakeNet({"<s>", "a", "</s>"});
  // Drops the "R" entries that Initialize wrote, leaving only the calls of PostProc.
  factory_.journal.calls.clear();
  ASSERT_EQ(s.PostProc(net, false), 0);
  EXPECT_EQ(factory_.journal.calls, (Calls{"Pre", "P1", "P4", "P8", "P16", "P32", "Post"}));
  // Four flags for five processed bits: the fake addition logs "P16" but records no flags, so the
  // entries belong to 1, 4, 8 and 32.
  EXPECT_EQ(factory_.journal.firstFlags, (std::vector<bool>{true, true, true, true}));
  ASSERT_EQ(s.PostProc(net, true), 0);
  EXPECT_EQ(factory_.journal.firstFlags.back(), false);
  EXPECT_EQ(factory_.journal.lastFlags.back(), true);
  EXPECT_EQ(s.carry_text(), "cc");  // carried across texts of one utterance
  EXPECT_TRUE(s.first_proc());      // the text after a last one begins an utterance

  // A cleared bit skips its engine; the hooks run without bit 16.
  ASSERT_EQ(s.SetParam("smoothproc", "false"), 0);
  CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch = kAllBits & ~16u;
  ASSERT_EQ(s.Reset(), 0);
  EXPECT_EQ(s.carry_text(), "");
  factory_.journal.calls.clear();
  ASSERT_EQ(s.PostProc(net, false), 0);
  EXPECT_EQ(factory_.journal.calls, (Calls{"Pre", "P1", "P4", "P8", "P32", "Post"}));
  // The text before was not a last one, so the session is in the middle of an utterance until
  // Clear puts it back to the start.
  s.Clear(true);
  EXPECT_TRUE(s.first_proc());
}

// PostProc fails only if at least one engine ran and every one that ran failed. With 4 and 8
// running, a failure of 8 alone gives 0, while a failure of both gives 17011; the engines' own
// code 17077 is not passed on.
TEST_F(SessionTest, FailingEngines) {
  struct Case {
    uint32_t bits;  // running engines (4 and 8 exist)
    std::vector<int> failing;
    int want;
  };
  const Case cases[] = {
      {4 | 8, {}, 0},         {4 | 8, {8}, 0}, {4 | 8, {4}, 0},
      {4 | 8, {4, 8}, 17011}, {4, {4}, 17011}, {0, {4, 8}, 0},  // nothing ran
  };
  for (const Case& c : cases) {
    Setup(4 | 8);
    // Setup does not touch the scripts, so failures set for the previous row would carry over
    // without this.
    factory_.scripts.clear();
    for (int b : c.failing) factory_.scripts[static_cast<uint32_t>(b)].processResult = 17077;
    CPostProcSession s;
    ASSERT_EQ(s.Initialize(), 0);
    // The bits are switched after Initialize, so both engines exist in each row and only the
    // choice of running ones changes.
    ASSERT_EQ(s.SetParam("puncproc", (c.bits & 4) ? "true" : "false"), 0);
    ASSERT_EQ(s.SetParam("numproc", (c.bits & 8) ? "true" : "false"), 0);
    cn::CnNet net = fake_pp::MakeNet({"<s>", "a", "</s>"});
    // The attribute filter turns 9 into 0, which makes this cell show whether the filter ran.
    net[1][0].nAttribute = 9;
    EXPECT_EQ(s.PostProc(net, false), c.want);
    // 17011 skips the filter and leaves the utterance state as it was.
    EXPECT_EQ(s.first_proc(), c.want != 0);
    EXPECT_EQ(net[1][0].nAttribute, c.want == 0 ? 0 : 9);
  }
}

// The filter runs even with no engine switched on. By default it keeps the attributes 2, 4 and 6
// in the first cell of a slot and sets others to 0; with reserveAllAttribute it also keeps 3 and
// 8. The start and end slots are left alone.
TEST_F(SessionTest, AttributeFilter) {
  Setup(0);
  for (bool all : {false, true}) {
    CPostProcSession s;
    ASSERT_EQ(s.Initialize(), 0);
    ASSERT_EQ(s.SetParam("pproc_param_reserveAllAttribute", all ? "true" : "false"), 0);
    cn::CnNet net = fake_pp::MakeNet({"<s>"});
    for (int a = 0; a <= 9; ++a) net.push_back(cn::CnSlot(2));  // two cells each
    net.push_back(fake_pp::MakeNet({"</s>"})[0]);
    net.insert(net.begin() + 1, cn::CnSlot());  // an empty slot is skipped
    // After the insertion the network has 13 slots: 0 is the start, 1 is empty, 2 to 11 carry the
    // attributes 0 to 9 as index minus 2, and 12 is the end.
    for (size_t i = 0; i < net.size(); ++i)
      for (cn::PPSlotCell& c : net[i])
        c.nAttribute = i == 0 || i + 1 == net.size() ? 7 : static_cast<int>(i) - 2;
    ASSERT_EQ(s.PostProc(net, false), 0);
    std::vector<int> kept;
    for (size_t i = 2; i + 1 < net.size(); ++i) kept.push_back(net[i][0].nAttribute);
    EXPECT_EQ(kept, all ? (std::vector<int>{0, 0, 2, 3, 4, 0, 6, 0, 8, 0})
                        : (std::vector<int>{0, 0, 2, 0, 4, 0, 6, 0, 0, 0}));
    EXPECT_EQ(net[0][0].nAttribute, 7);
    EXPECT_EQ(net.back()[0].nAttribute, 7);
    // Slot 7 had attribute 5 in both cells. The first became 0 and the second keeps 5, so the
    // filter looks at the first cell only.
    EXPECT_EQ(net[7][1].nAttribute, 5);  // other cells untouched
  }
  CPostProcSession s;
  ASSERT_EQ(s.Initialize(), 0);
  // With nothing between the start and end slots there is nothing to filter, and both keep 9,
  // hence the sum of 18.
  cn::CnNet two = fake_pp::MakeNet({"<s>", "</s>"});
  two[0][0].nAttribute = two[1][0].nAttribute = 9;
  ASSERT_EQ(s.PostProc(two, false), 0);
  EXPECT_EQ(two[0][0].nAttribute + two[1][0].nAttribute, 18);
}

TEST_F(SessionTest, ResetRestoresTheTemplate) {
  Setup(kAllBits, PP_LANG_ENGLISH);
  // Set in the template so that the session's later "0" is a real difference and the 1 expected
  // after Reset can only come from the template.
  CPostProcSession::INST_DEFAULT_CONFIGINFO.outputtype = 1;
  CPostProcSession s;
  ASSERT_EQ(s.Initialize(), 0);
  for (const char* name : {"numproc", "smoothproc", "pproc_param_puncCacheModule",
                           "pproc_param_needJianToFan", "outCmInfo"})
    ASSERT_EQ(s.SetParam(name, std::string(name) == "pproc_param_needJianToFan" ? "true" : "false"),
              0);
  ASSERT_EQ(s.SetParam("languagetype", "7"), 0);
  ASSERT_EQ(s.SetParam("pproc_param_outputtype", "0"), 0);
  ASSERT_EQ(s.SetParam("pproc_param_interfacetype", "3"), 0);
  cn::CnNet net = fake_pp::MakeNet({"<s>", "a", "</s>"});
  ASSERT_EQ(s.PostProc(net, false), 0);
  // Makes sure the session has left the start of the utterance; otherwise the check of first_proc
  // after Reset would prove nothing.
  ASSERT_FALSE(s.first_proc());
  ASSERT_EQ(s.Reset(), 0);
  const ConfigInfo& t = CPostProcSession::INST_DEFAULT_CONFIGINFO;
  const ConfigInfo& c = s.config();
  EXPECT_EQ(c.procSwitch, t.procSwitch);
  EXPECT_EQ(c.languagetype, t.languagetype);
  EXPECT_EQ(c.outputtype, 1);
  EXPECT_EQ(c.interfacetype, t.interfacetype);
  EXPECT_EQ(c.needJianToFan, t.needJianToFan);
  EXPECT_EQ(c.puncCacheModule, t.puncCacheModule);
  EXPECT_EQ(c.outCmInfo, t.outCmInfo);
  EXPECT_TRUE(s.first_proc());
}

// One session serves all rows, so their order matters: a refused value leaves the previous one in
// place, as "7 " does after "+4", where the answer stays "4".
TEST_F(SessionTest, ParameterNames) {
  Setup(0);
  CPostProcSession s;
  ASSERT_EQ(s.Initialize(), 0);
  struct Row {
    const char* name;
    const char* value;  // nullptr: read only
    int set_code;
    int get_code;
    const char* answer;  // after the set
  };
  // Switches take exactly "true" or "false". Numbers may have leading spaces and a sign but
  // nothing after the digits, and must fit 32 bits: 4294967297 is 2^32 + 1 and is refused rather
  // than wrapped to 1. Names are case sensitive, and several short ones can be set but not read.
  const Row rows[] = {
      {"pproc_param_none", "true", 17013, 17013, nullptr},
      {"pproc_param_numproc", "true", 0, 0, "true"},
      {"pproc_param_numproc", "TRUE", 17013, 0, "true"},
      {"pproc_param_numproc", "1", 17013, 0, "true"},
      {"pproc_param_replaceproc", "true", 0, 0, "true"},
      {"pproc_param_puncproc", "true", 0, 0, "true"},
      {"pproc_param_puncproc", "false", 0, 0, "false"},
      {"pproc_param_needJianToFan", "true", 0, 0, "true"},
      {"pproc_param_languagetype", "5", 0, 0, "5"},
      {"pproc_param_languagetype", "", 0, 0, "0"},
      {"pproc_param_languagetype", "  -3", 0, 0, "-3"},
      {"pproc_param_languagetype", "+4", 0, 0, "4"},
      {"pproc_param_languagetype", "7 ", 17013, 0, "4"},
      {"pproc_param_languagetype", "7a", 17013, 0, "4"},
      {"pproc_param_languagetype", " ", 17013, 0, "4"},
      {"pproc_param_languagetype", "4294967297", 17013, 0, "4"},
      {"pproc_param_outputtype", "1", 0, 0, "1"},
      {"pproc_param_interfacetype", "-2147483648", 0, 0, "-2147483648"},
      {"pproc_param_itune", "true", 17013, 17013, nullptr},
      {"pproc_param_sid", "session-7", 0, 17013, nullptr},
      {"pproc_param_puncCacheModule", "false", 0, 0, "false"},
      {"pproc_param_outCmInfo", "true", 0, 0, "true"},
      {"pproc_param_reserveAllAttribute", "true", 0, 0, "true"},
      {"numproc", "false", 0, 0, "false"},
      {"replaceproc", "false", 0, 0, "false"},
      {"puncproc", "true", 0, 0, "true"},
      {"needJianToFan", "false", 0, 17013, nullptr},
      {"languagetype", "6", 0, 17013, nullptr},
      {"outputtype", "2", 0, 17013, nullptr},
      {"interfacetype", "0", 0, 17013, nullptr},
      {"itune", "true", 17013, 17013, nullptr},
      {"smoothproc", "true", 0, 0, "true"},
      {"outCmInfo", "false", 0, 17013, nullptr},
      {"pproc_param_count", "true", 17013, 17013, nullptr},
      {"pproc_param_smoothproc", "true", 17013, 17013, nullptr},
      {"numpro", "true", 17013, 17013, nullptr},
      {"Numproc", "true", 17013, 17013, nullptr},
      {"", "true", 17013, 17013, nullptr},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(s.SetParam(r.name, r.value), r.set_code) << r.name << "=" << r.value;
    const char* answer = nullptr;
    EXPECT_EQ(s.GetParam(r.name, &answer), r.get_code) << r.name;
    if (r.answer != nullptr && answer != nullptr) {
      EXPECT_STREQ(answer, r.answer) << r.name << "=" << r.value;
    }
  }
  // Short names such as languagetype cannot be read back through GetParam, so their effect is
  // checked in the configuration itself. They write the same fields as the long names: 6 here
  // replaces the earlier 4.
  const ConfigInfo& c = s.config();
  EXPECT_EQ(c.procSwitch, 1u | 4u);  // smoothproc and puncproc on, numproc and replaceproc off
  EXPECT_EQ(c.languagetype, 6);
  EXPECT_EQ(c.outputtype, 2);
  EXPECT_EQ(c.interfacetype, 0);
  EXPECT_EQ(c.needJianToFan, 0u);
  EXPECT_EQ(c.outCmInfo, 0);
  EXPECT_EQ(s.sid(), "session-7");
  // An overlong sid is cut to 1024 characters and still reported as success.
  ASSERT_EQ(s.SetParam("pproc_param_sid", std::string(3000, 'x')), 0);
  EXPECT_EQ(s.sid().size(), 1024u);
  const char* unused = nullptr;
  // The name itself is readable; the null output pointer is what gets refused.
  EXPECT_EQ(s.GetParam("pproc_param_numproc", nullptr), 17013);
  EXPECT_EQ(s.GetParam("languagetype", &unused), 17013);
}

// At the start of an utterance an empty or null text is refused with 17014 and the network stays
// as it was. Later a null text is accepted and becomes one empty word between the markers.
TEST_F(SessionTest, EmptyTextOnlyAtTheStartOfAnUtterance) {
  Setup(0);
  CPostProcSession s;
  ASSERT_EQ(s.Initialize(), 0);
  cn::CnNet net = fake_pp::MakeNet({"untouched"});
  EXPECT_EQ(s.szInputDataToCn("", false, true, net), 17014);
  EXPECT_EQ(s.szInputDataToCn(nullptr, true, true, net), 17014);
  EXPECT_EQ(fake_pp::Dump(net), "untouched");
  ASSERT_EQ(s.szInputDataToCn("a", false, true, net), 0);
  // Completing a text that is not the last one takes the session past the start, which is what
  // makes the null text below acceptable.
  ASSERT_EQ(s.PostProc(net, false), 0);
  EXPECT_EQ(s.szInputDataToCn(nullptr, true, true, net), 0);
  EXPECT_EQ(fake_pp::Dump(net), "<s>||</s>");
  // A text containing the start marker is refused even in the middle of an utterance, with the
  // same code as a misplaced empty text.
  EXPECT_EQ(s.szInputDataToCn("x<s>y", true, true, net), 17014);
}

}  // namespace
