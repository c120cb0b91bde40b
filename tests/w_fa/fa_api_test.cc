// The wFA* entry points: handle and argument checks with their codes and
// lines, start bindings, the calls that do nothing, refused evidence and word
// ids, and networks that cannot be built.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fa/w_fa_api.h"
#include "fa_test_fixture.h"

using namespace fatest;

namespace {

const char kHandleLine[] = "faInst handle is NULL. OxaErr_Fa_InvHandle=19012";

std::string para_line(const std::string& name) {
  return " para " + name + " is NULL. OxaErr_Fa_InvParaVal=19014";
}

// Evidence of one frame that lists unit 20 (a-a+b) and 10 (silence triphone).
Evidence one_frame(int states = 1, int dim = kDim) {
  return Evidence({{{20, 10}, {10, 5}}}, states, dim);
}

}  // namespace

TEST(WFA, NullHandleAndArguments) {
  FAFea fea = one_frame().fea;
  const int32_t ids[] = {2};
  const FARslt* out = nullptr;
  tagFAResSet set[1] = {{nullptr, 1}};
  Inst inst;
  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
    std::string line;
  } cases[] = {
      {"create", [&] { return wFACreateInst(nullptr); }, 19012, kHandleLine},
      {"destroy", [&] { return wFADestroyInst(nullptr); }, 19012, kHandleLine},
      {"start", [&] { return wFAStart(nullptr, set, 1); }, 19012, kHandleLine},
      {"stop", [&] { return wFAStop(nullptr); }, 19012, kHandleLine},
      {"process", [&] { return wFAProcess(nullptr, ids, 1, &fea); }, 19012, kHandleLine},
      {"get result", [&] { return wFAGetResult(nullptr, &out); }, 19012, kHandleLine},
      {"no set", [&] { return wFAStart(inst.h, nullptr, 3); }, 19014, para_line("pFAResArr")},
      // The checks run in order: ids, evidence, count.
      {"no ids", [&] { return wFAProcess(inst.h, nullptr, 0, nullptr); }, 19014,
       para_line("wordsID")},
      {"no evidence", [&] { return wFAProcess(inst.h, ids, 0, nullptr); }, 19014,
       para_line("pFeaVec")},
      {"count 0", [&] { return wFAProcess(inst.h, ids, 0, &fea); }, 19014,
       "FAProcess error: nWordCount < 1 Error: ret = 19014"},
      {"count -1", [&] { return wFAProcess(inst.h, ids, -1, &fea); }, 19014,
       "FAProcess error: nWordCount < 1 Error: ret = 19014"},
      {"no place", [&] { return wFAGetResult(inst.h, nullptr); }, 19014, para_line("pRslt")},
  };
  for (const Case& c : cases) {
    int ret = 0;
    std::string log = stderr_of([&] { ret = c.call(); });
    EXPECT_EQ(ret, c.code) << c.name;
    EXPECT_EQ(lines_with(log, "[ERROR]"), 1) << c.name << ": " << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.name << ": " << log;
  }
}

// They do nothing with a handle, and refuse a NULL one.
TEST(WFA, CallsThatDoNothing) {
  char buf[8] = "x";
  EXPECT_EQ(wFAInitialize(), 0);
  EXPECT_EQ(wFAUninitialize(), 0);
  EXPECT_EQ(wFAReset(buf), 0);
  EXPECT_EQ(wFASetParameter(buf, "any", "thing"), 0);
  EXPECT_EQ(wFAGetParameter(buf, "any", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "x");
  std::string log = stderr_of([&] {
    EXPECT_EQ(wFAReset(nullptr), 19012);
    EXPECT_EQ(wFASetParameter(nullptr, nullptr, nullptr), 19012);
    EXPECT_EQ(wFAGetParameter(nullptr, nullptr, nullptr, -1), 19012);
  });
  EXPECT_EQ(lines_with(log, "faInst handle is NULL. OxaErr_Fa_InvHandle=19012"), 3) << log;
}

// Before a start, or after one that missed a table, nothing is built and no
// path ends; the result reads empty at any time.
TEST(WFA, LifecycleAndBindings) {
  auto t = make_tables();
  Evidence ev = one_frame();
  {
    Inst inst;
    const FARslt* r = inst.result();
    EXPECT_EQ(r->nWordNum, 0);
    EXPECT_EQ(r->pWordHead, nullptr);
    std::string log = stderr_of([&] { EXPECT_EQ(inst.process({2}, ev.fea), 19014); });
    EXPECT_NE(log.find(" para pFinalPathInfo is NULL. OxaErr_Fa_InvParaVal=19014"),
              std::string::npos);
    // Words and triphones bound, no state map: still nothing built.
    std::vector<tagFAResSet> set = t->set(1);
    ASSERT_EQ(wFAStart(inst.h, set.data(), 2), 0);
    log = stderr_of([&] { EXPECT_EQ(inst.process({2}, ev.fea), 19014); });
    EXPECT_NE(log.find(" para pFinalPathInfo is NULL."), std::string::npos);
    // The map alone completes the binding.
    ASSERT_EQ(wFAStart(inst.h, &set[2], 1), 0);
    ASSERT_EQ(inst.process({2}, ev.fea), 0);
    EXPECT_EQ(inst.result(), r);
    EXPECT_EQ(r->nWordNum, 1);
    // Stop clears the result and keeps the bindings.
    std::string stopLog = stderr_of([&] { EXPECT_EQ(wFAStop(inst.h), 0); });
    EXPECT_EQ(stopLog, "");
    EXPECT_EQ(r->nWordNum, 0);
    EXPECT_EQ(r->pWordHead, nullptr);
    EXPECT_EQ(inst.process({2}, ev.fea), 0);
  }
  {
    // An entry of another kind: 19006 and the start-error line; the three
    // others are bound all the same.
    Inst inst;
    std::vector<tagFAResSet> set = t->set(1);
    set.push_back({t.get(), 7});
    int ret = 0;
    std::string log = stderr_of([&] { ret = wFAStart(inst.h, set.data(), 4); });
    EXPECT_EQ(ret, 19006);
    EXPECT_NE(log.find("wFAStart function | pfaInst->start error Error: ret = 19006"),
              std::string::npos)
        << log;
    EXPECT_EQ(inst.process({2}, ev.fea), 0);
  }
}

// A second start binds the new tables; the first may then go away.
TEST(WFA, SecondStartRebinds) {
  auto first = make_tables();
  std::vector<int16_t> shifted;
  for (int tri = 1; tri <= kTriphoneCount; ++tri)
    shifted.push_back(static_cast<int16_t>(unit(tri, 0) + 1));
  auto second = make_tables(kTriphones, kWords, kTriphoneCount, shifted);
  Inst inst(first.get());
  Evidence ev({{{11, 7}, {10, 3}}}, 1, kDim);
  ASSERT_EQ(inst.process({2}, ev.fea), 0);
  EXPECT_EQ(inst.result()->nScore, 6);
  std::vector<tagFAResSet> set = second->set(1);
  ASSERT_EQ(wFAStart(inst.h, set.data(), 3), 0);
  first.reset();
  ASSERT_EQ(inst.process({2}, ev.fea), 0);
  EXPECT_EQ(inst.result()->nScore, 14);
  EXPECT_EQ(inst.result()->pWordHead->pTriphHead->stState[0].nStateId, 11);
}

// Refused evidence and word ids: 19014 and one line before anything is built;
// the previous result is gone.
TEST(WFA, RefusedEvidence) {
  auto t = make_tables();
  struct Case {
    const char* name;
    std::function<void(FAFea&)> change;
    std::vector<int32_t> ids;
    std::string line;
  } cases[] = {
      {"S 0", [](FAFea& f) { f.nStatePerTriph = 0; }, {2}, "nStatePerTriph outside 1..4 = 0"},
      {"S 5", [](FAFea& f) { f.nStatePerTriph = 5; }, {2}, "nStatePerTriph outside 1..4 = 5"},
      {"frames -1", [](FAFea& f) { f.nFrameNum = -1; }, {2}, "nFrameNum < 0 = -1"},
      {"frames 16384", [](FAFea& f) { f.nFrameNum = 16384; }, {2}, "nFrameNum > 16383 = 16384"},
      {"topN -1", [](FAFea& f) { f.nTopN = -1; }, {2}, "nTopN < 0 = -1"},
      {"dim 0", [](FAFea& f) { f.nDim = 0; }, {2}, "nDim < 1 = 0"},
      {"no data",
       [](FAFea& f) { f.pFrameData = nullptr; },
       {2},
       "pFrameData is NULL, nFrameNum = 1"},
      {"unit -1",
       [](FAFea& f) { f.pFrameData[1] = -1; },
       {2},
       "unit id -1 of frame 0 is outside 0..83"},
      {"unit nDim",
       [](FAFea& f) { f.pFrameData[0] = kDim; },
       {2},
       "unit id 84 of frame 0 is outside 0..83"},
      {"word -1", [](FAFea&) {}, {2, -1}, "word id -1 at position 1 is outside the word table"},
      {"word past the table", [](FAFea&) {}, {11}, "word id 11 at position 0 is outside"},
  };
  for (const Case& c : cases) {
    Inst inst(t.get());
    Evidence ev = one_frame();
    ASSERT_EQ(inst.process({2}, ev.fea), 0);
    c.change(ev.fea);
    int ret = 0;
    std::string log = stderr_of([&] { ret = inst.process(c.ids, ev.fea); });
    EXPECT_EQ(ret, 19014) << c.name;
    EXPECT_EQ(lines_with(log, "[ERROR]"), 1) << c.name << ": " << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.name << ": " << log;
    EXPECT_NE(log.find("Error: ret = 19014"), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(inst.result()->nWordNum, 0) << c.name;
  }
}

// Networks that cannot be built: -1, the level's line and the process line.
TEST(WFA, UnbuildableNetworks) {
  auto t = make_tables();
  // A map of 3 triphones: b-c+sil (id 4) has no states in it.
  auto shortMap = make_tables(kTriphones, kWords, 3);
  // Units -1 for every state of every triphone.
  auto negative =
      make_tables(kTriphones, kWords, kTriphoneCount, std::vector<int16_t>(4 * kTriphoneCount, -1));
  // "sil" is a phone of a triple but has no line of its own: no silence triphone.
  auto noSilLine = make_tables("-\na-a+b\nsil-b+sil\n", kWords, 3);
  auto noSil = make_tables("-\na-a+b\nb-b+b\n", kWords, 3);
  struct Case {
    const char* name;
    Tables* tables;
    std::vector<int32_t> ids;
    int dim;
    std::string line;
  } cases[] = {
      {"no pronunciation",
       t.get(),
       {2, 1, 3},
       kDim,
       "BuildWord2PhoneLevelNet Error: word id 1 at position 1 has no pronunciation"},
      {"empty pronunciations",
       t.get(),
       {9},
       kDim,
       "BuildWord2PhoneLevelNet Error: word id 9 at position 0 has no pronunciation"},
      {"triphone id -1",
       noSilLine.get(),
       {2},
       kDim,
       "BuildStateLevelNet Error: triphone id -1 has no 1 states in the state map"},
      {"states outside the map",
       shortMap.get(),
       {2, 3, 4},
       kDim,
       "BuildStateLevelNet Error: triphone id 4 has no 1 states in the state map"},
      {"state id -1",
       negative.get(),
       {2},
       kDim,
       "BuildStateLevelNet Error: state id -1 of triphone id 1 is outside the 84 units of the "
       "evidence"},
      {"state id nDim",
       t.get(),
       {2, 3, 4},
       40,
       "BuildStateLevelNet Error: state id 40 of triphone id 4 is outside the 40 units of the "
       "evidence"},
      {"no sil",
       noSil.get(),
       {2},
       kDim,
       "buildFADecNet Error: the triphone table has no sil phone"},
  };
  for (const Case& c : cases) {
    Inst inst(c.tables);
    Evidence ev({{{0, 1}}}, 1, c.dim);
    int ret = 0;
    std::string log = stderr_of([&] { ret = inst.process(c.ids, ev.fea); });
    EXPECT_EQ(ret, -1) << c.name;
    EXPECT_NE(log.find(c.line + " Error: ret = -1"), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(lines_with(log, "buildFADecNet Error Error: ret = -1"), 1) << c.name << ": " << log;
    EXPECT_EQ(inst.result()->pWordHead, nullptr);
  }
}
