// The rescoring pass end to end through wRescoreBuild and wRescoreGetResult:
// the size limits, a cycle, the merge gate, the hot-word step's fallback,
// the number of hypotheses handed out and the recurrent model's choice (the
// conditional stages replaced by stubs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arpa_oracle.h"
#include "lattice_text.h"
#include "lm_models.h"
#include "pass_fixture.h"

namespace {

using rescore_test::entry;
using rescore_test::lattice_from_text;
using VELM_OXA::OtherInfo;
using VELM_OXA::RescoreInst;

// Decoder ids of the word table of kArpa3: 1 g, 2 f, 3 e, 4 d, 5 c, 6 b, 7 a,
// 8 a word the model lacks, 9 the marker.

std::string words_of(const wRecResult& r) {
  std::string s;
  for (int i = 0; i < r.nWordNum; ++i) s += (i ? " " : "") + std::string(r.pWords[i].szWord);
  return s;
}

// A chain of `nodes` nodes (the last the end) with `perStep` parallel arcs of
// different words on each step; `extra` more arcs on the first steps.
void chain(int nodes, int perStep, int extra, LatticeVelm<int>* lat) {
  for (int n = 0; n + 1 < nodes; ++n) {
    int arcs = perStep + (extra > 0 ? 1 : 0);
    if (extra > 0) --extra;
    for (int k = 0; k < arcs; ++k)
      lat->add_arc(n, n + 1, 1 + k % 7, -1.0f - k, -1.0f - k, 0, 0, nullptr);
  }
  lat->add_arc(nodes - 1, 1 - nodes, 0, 0, 0, 0, 0, nullptr);
  lat->nEndNode = nodes - 1;
}

class Pass : public ::testing::Test {
 protected:
  void SetUp() override {
    CFG_RESCORE::get_inst() = CFG_RESCORE();
    table_ = rescore_test::decoder_words(rescore_test::ArpaOracle(rescore_test::kArpa3).vocab());
    rescore_test::fill_words(table_, &words_);
  }
  void TearDown() override {
    if (inst_ != nullptr) {
      EXPECT_EQ(0, wRescoreStop(inst_));
      EXPECT_EQ(0, wRescoreDestroyInst(inst_));
    }
    CFG_RESCORE::get_inst() = CFG_RESCORE();
  }
  // A started instance on `lm` (a model without word map scores every
  // n-gram 0 without reading: cheap for large lattices).
  RescoreInst* start(const rescore_test::ConvertedLm& lm) {
    EXPECT_EQ(0, wRescoreCreateInst(&inst_));
    const RescoreResSet set[] = {entry(const_cast<VELM_OXA::LMResParser*>(lm.lm()), "LM"),
                                 entry(&words_, "WORDSYMS"), entry(nullptr, "RES_HOTWORD")};
    EXPECT_EQ(0, wRescoreStart(inst_, set, 3));
    return static_cast<RescoreInst*>(inst_);
  }
  int build_text(const std::string& text) {
    LatticeVelm<int> lat;
    lattice_from_text(text, &lat);
    return wRescoreBuild(inst_, &lat);
  }
  // Result request: the code, and the word sequences handed out.
  int result(std::vector<std::string>* words) {
    wRecResult* out = nullptr;
    int count = -7;
    const int ret = wRescoreGetResult(inst_, &out, &count);
    words->clear();
    if (out == nullptr) {
      EXPECT_EQ(-7, count);
      return ret;
    }
    for (int i = 0; i < count; ++i) words->push_back(words_of(out[i]));
    return ret;
  }

  std::vector<std::string> table_;
  WordSymsRes words_;
  void* inst_ = nullptr;
};

TEST_F(Pass, SizeLimits) {
  rescore_test::ConvertedLm lm("pass_nomap", rescore_test::kArpa3, nullptr);
  ASSERT_TRUE(lm.ok);
  start(lm);
  struct Case {
    const char* what;
    int nodes, perStep, extra;
    bool rescored;
  };
  const Case cases[] = {
      {"2 nodes", 2, 1, 0, false},       {"7999 nodes", 7999, 1, 0, true},
      {"8000 nodes", 8000, 1, 0, false}, {"9999 arcs", 5000, 2, 0, true},
      {"10000 arcs", 5000, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LatticeVelm<int> lat;
    chain(c.nodes, c.perStep, c.extra, &lat);
    EXPECT_EQ(0, wRescoreBuild(inst_, &lat));
    std::vector<std::string> got;
    if (c.rescored) {
      ASSERT_EQ(0, result(&got));
      ASSERT_EQ(1u, got.size());
      // The best path takes each step's first arc (word id 1, "g").
      EXPECT_EQ(static_cast<size_t>(c.nodes - 1) * 2 - 1, got[0].size());
    } else {
      EXPECT_EQ(16015, result(&got));
      EXPECT_TRUE(got.empty());
    }
    EXPECT_EQ(0, wRescoreReset(inst_));
  }
}

TEST_F(Pass, CyclesAndLostEndsAreRefused) {
  rescore_test::ConvertedLm lm("pass_cycle", rescore_test::kArpa3, nullptr);
  ASSERT_TRUE(lm.ok);
  start(lm);
  std::vector<std::string> got;
  // An epsilon cycle between 1 and 2, and a word cycle through the start.
  EXPECT_EQ(16014, build_text("0 1 7 -1 0 -1\n1 2 0 1 0 1\n2 1 0 1 0 1\n2 3 6 -1 0 -1\n"
                              "3 -3 0 0 0 0\n"));
  EXPECT_EQ(16015, result(&got));
  EXPECT_EQ(16014, build_text("0 1 7 -1 0 -1\n1 0 6 -1 0 -1\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n"));
  // No word arc into the end node.
  EXPECT_EQ(16014, build_text("0 1 7 -1 0 -1\n1 2 0 -1 0 -1\n2 -2 0 0 0 0\n"));
  // A word the model lacks (the model with a word map).
  EXPECT_EQ(0, wRescoreStop(inst_));
  EXPECT_EQ(0, wRescoreDestroyInst(inst_));
  rescore_test::ConvertedLm mapped("pass_mapped", rescore_test::kArpa3, &table_);
  ASSERT_TRUE(mapped.ok);
  start(mapped);
  EXPECT_EQ(16009, build_text("0 1 7 -1 0 -1\n1 2 8 -1 0 -1\n2 3 6 -1 0 -1\n3 -3 0 0 0 0\n"));
  EXPECT_EQ(16015, result(&got));
  EXPECT_EQ(0, build_text("0 1 7 -1 0 -1\n1 2 5 -1 0 -1\n2 3 6 -1 0 -1\n3 -3 0 0 0 0\n"));
  EXPECT_EQ(0, result(&got));
  EXPECT_EQ(std::vector<std::string>{"a c b"}, got);
}

// Stages that count their calls; merge, cut or the hot-word step may fail.
class StubStages : public VELM_OXA::PassStages {
 public:
  int merge(RescoreInst&, LatticeVelm<int>*) override {
    ++merges;
    return mergeCode;
  }
  int cut(RescoreInst&, LatticeVelm<int>*) override {
    ++cuts;
    return 0;
  }
  int hot_words(RescoreInst&, LatticeVelm<int>*, LatticeVelm<OtherInfo>* copy) override {
    ++hotWords;
    // A shortcut 1 -> 3 of a hot phrase "d d", better than the lattice's words.
    OtherInfo info;
    info.nHotWord = 1;
    info.vecHotWordIds = {4, 4};
    copy->add_arc(1, 3, 9, 0, 0, 0, info, nullptr);
    return hotCode;
  }
  bool rlm_armed(RescoreInst&) override { return armed; }
  int rlm_score(RescoreInst&, std::vector<wRecResult>& list) override {
    for (size_t i = 0; i < list.size() && i < rlmScores.size(); ++i) list[i].fScore = rlmScores[i];
    return rlmCode;
  }
  int merges = 0, cuts = 0, hotWords = 0;
  int mergeCode = 0, hotCode = 0, rlmCode = 0;
  bool armed = false;
  std::vector<float> rlmScores;
};

// Merged and cut when switched on, arcs per node above the ratio and arcs
// above the threshold; equal values do not merge.
TEST_F(Pass, MergeGate) {
  rescore_test::ConvertedLm lm("pass_gate", rescore_test::kArpa3, nullptr);
  ASSERT_TRUE(lm.ok);
  RescoreInst* inst = start(lm);
  StubStages stub;
  inst->set_stages(&stub);
  // The expansion then fails at its second n-gram: the gate is what counts.
  ASSERT_EQ(0, wRescoreSetParameter(inst_, "wrescore_param_max_ngram_count", "0"));
  struct Case {
    int nodes, arcs;
    const char* on;
    bool merged;
  };
  const Case cases[] = {{199, 2000, "1", false},
                        {199, 2001, "1", true},
                        {250, 2500, "1", false},
                        {250, 2501, "1", true},
                        {250, 2501, "0", false}};
  for (const Case& c : cases) {
    ASSERT_EQ(0, wRescoreSetParameter(inst_, "wrescore_param_merge_cut_lattice", c.on));
    LatticeVelm<int> lat;
    // nodes - 1 chain arcs and the closing arc, the rest parallel.
    const int extra = c.arcs - c.nodes;
    chain(c.nodes, 1 + extra / (c.nodes - 1), extra % (c.nodes - 1), &lat);
    ASSERT_EQ(c.arcs, lat.nArcNum);
    stub.merges = stub.cuts = 0;
    EXPECT_EQ(16015, wRescoreBuild(inst_, &lat));
    EXPECT_EQ(c.merged ? 1 : 0, stub.merges) << c.nodes << " " << c.arcs << " " << c.on;
    EXPECT_EQ(c.merged ? 1 : 0, stub.cuts) << c.nodes << " " << c.arcs << " " << c.on;
  }
  // A failing merge ends the pass with its code; the cut does not run.
  stub.mergeCode = 777;
  stub.merges = stub.cuts = 0;
  ASSERT_EQ(0, wRescoreSetParameter(inst_, "wrescore_param_merge_cut_lattice", "1"));
  LatticeVelm<int> lat;
  chain(199, 11, 0, &lat);
  EXPECT_EQ(777, wRescoreBuild(inst_, &lat));
  EXPECT_EQ(1, stub.merges);
  EXPECT_EQ(0, stub.cuts);
}

// A failing hot-word step leaves its arcs behind: a fresh copy is expanded.
TEST_F(Pass, FailingHotWordStepFallsBackToAFreshCopy) {
  rescore_test::ConvertedLm lm("pass_hot", rescore_test::kArpa3, nullptr);
  ASSERT_TRUE(lm.ok);
  RescoreInst* inst = start(lm);
  StubStages stub;
  inst->set_stages(&stub);
  const std::string text = "0 1 7 -1 0 -1\n1 2 6 -1 0 -1\n2 3 5 -1 0 -1\n3 -3 0 0 0 0\n";
  std::vector<std::string> got;
  for (int code : {0, 16015}) {
    stub.hotCode = code;
    ASSERT_EQ(0, build_text(text));
    ASSERT_EQ(0, result(&got));
    EXPECT_EQ(std::vector<std::string>{code == 0 ? "a d d" : "a b c"}, got) << code;
    EXPECT_EQ(0, wRescoreReset(inst_));
  }
  EXPECT_EQ(2, stub.hotWords);
}

TEST_F(Pass, HypothesesHandedOut) {
  rescore_test::ConvertedLm lm("pass_nbest", rescore_test::kArpa3, &table_);
  ASSERT_TRUE(lm.ok);
  RescoreInst* inst = start(lm);
  StubStages stub;
  inst->set_stages(&stub);
  // Five paths (a, b, c, d, e then b) and two paths (a, b then b).
  const std::string five =
      "0 1 7 -1 0 -1\n0 1 6 -2 0 -2\n0 1 5 -3 0 -3\n0 1 4 -4 0 -4\n0 1 3 -5 0 -5\n"
      "1 2 6 -1 0 -1\n2 -2 0 0 0 0\n";
  const std::string two = "0 1 7 -1 0 -1\n0 1 6 -2 0 -2\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n";
  struct Case {
    const char* what;
    const std::string* lattice;
    const char* nbest;
    bool armed;
    std::vector<float> rlmScores;  // the recurrent model's totals of the entries
    int rlmCode;
    int code;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"nbest 1: the one-best", &five, "1", false, {}, 0, 0, {"a b"}},
      // The search's order: best first.
      {"nbest 3 of five", &five, "3", false, {}, 0, 0, {"a b", "b b", "c b"}},
      {"nbest 3 of two", &two, "3", false, {}, 0, 0, {"a b", "b b"}},
      {"nbest 3 with the model: its code comes with the list",
       &five,
       "3",
       true,
       {-1, -2},
       -1,
       -1,
       {"a b", "b b", "c b"}},
      {"nbest 1 with the model: the highest rescored total, the first of equal ones",
       &five,
       "1",
       true,
       {-9, -3, -5, -3, -8},
       0,
       0,
       {"b b"}},
      {"nbest 1 with the model, its failure comes with the choice",
       &five,
       "1",
       true,
       {-9, -8, -7, -1, -8},
       -1,
       -1,
       {"e b"}},
      {"nbest 1 with the model, no total above -10000: the one-best",
       &five,
       "1",
       true,
       {-10000, -20000, -10001, -10000, -1e9f},
       -1,
       0,
       {"a b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, wRescoreSetParameter(inst_, "wrescore_param_nbest", c.nbest));
    stub.armed = c.armed;
    stub.rlmScores = c.rlmScores;
    stub.rlmCode = c.rlmCode;
    ASSERT_EQ(0, build_text(*c.lattice));
    std::vector<std::string> got;
    EXPECT_EQ(c.code, result(&got));
    EXPECT_EQ(c.words, got);
    // A second request rebuilds the same list.
    std::vector<std::string> again;
    EXPECT_EQ(c.code, result(&again));
    EXPECT_EQ(got, again);
    EXPECT_EQ(0, wRescoreReset(inst_));
  }
  // After a reset the rescored lattice is gone.
  std::vector<std::string> got;
  EXPECT_EQ(16015, result(&got));
}

}  // namespace
