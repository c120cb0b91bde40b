// The decoding drive over scripted feature reads and a scripted decoder:
// partial results every 10 decoded frames and from the final result, the
// dialect vote, alignment evidence per step (blank frames skipped, split
// frames), the final pass's choice between rescoring, grammar N-best and
// one-best, its resets and failures, and the wake/intent classifier one
// frame behind with its drain; a final partial text that memory runs out
// for. This program replaces operator new (failing_new.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../failing_new.h"
#include "assembler_fixture.h"
#include "core/log/log_test_util.h"
#include "log/log_destination.h"
#include "mlp/ac_speech_noise_builder_cldnn.h"
#include "result_fixture.h"
#include "w_mlp/intent_test_model.h"

namespace {

using oxa_flush_test::Assembler;
using oxa_flush_test::Lexicon;
using oxa_flush_test::Rescored;
using oxa_flush_test::Taken;
using VELM_OXA::OxaFlushImp;

const char pcm[4] = {0};

// Queues `n` score frames of `dim` values for the fake feature reads; frame
// i gets `fill`(i, values).
template <class F>
void queue_frames(int n, int dim, F fill) {
  for (int i = 0; i < n; ++i) {
    std::vector<short> v(static_cast<size_t>(dim), 0);
    fill(i, v);
    fake::world().scoreFrames.push_back(v);
  }
}
void queue_frames(int n, int dim) {
  queue_frames(n, dim, [](int, std::vector<short>&) {});
}

class DriveTest : public ::testing::Test {
 protected:
  Lexicon lex{{"-", "<s>", "</s>", "", "", "", "", "", "", "", "ab"}};
  oxa_flush_test::PhoneTable phones{{"sil"}};
  Vowel2PinyinTable pinyin;
  int lm = 0;
  void SetUp() override {
    fake::reset();
    fake::clear_resources();
    oxa_flush_test::publish_network(&lex, &phones, &pinyin);
    fake::add_resource(2, "LM", &lm);
  }
  void TearDown() override { fake::clear_resources(); }
  static void small(Assembler& a) {
    a.dec.params["wdec_param_nDimSplitStep"] = "4";
    a.cfg.wdec_param_nDimSplitStep = 4;
  }
};

TEST_F(DriveTest, PartialsEveryTenFramesAndFromTheFinalResult) {
  Assembler a;
  small(a);
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  ASSERT_EQ(0, a.start(1));
  a.dec.set_words({{1, "<s>"}, {10, "ab"}, {2, "</s>"}});
  queue_frames(25, 4);
  EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(25, a.dec.frames);
  EXPECT_EQ(2, a.dec.resultCalls);  // at 10 and 20
  EXPECT_EQ(4, a->nBytes);
  std::vector<Taken> pgs = a.take(OxaFlushImp::kPgs);
  ASSERT_EQ(1u, pgs.size());  // the second was not longer
  EXPECT_EQ("ab", pgs[0].text);
  // The final result is longer: its partial is stored, then the texts.
  a.dec.set_words({{1, "<s>"}, {10, "ab"}, {11, "cd"}, {2, "</s>"}});
  queue_frames(3, 4);
  EXPECT_EQ(0, a->flush(false));
  EXPECT_EQ(3, a.dec.resultCalls);
  EXPECT_EQ(1, a.dec.lastCalls);
  EXPECT_EQ(1, a.dec.resetCalls);
  pgs = a.take(OxaFlushImp::kPgs);
  ASSERT_EQ(1u, pgs.size());
  EXPECT_EQ("ab cd", pgs[0].text);
  const std::vector<Taken> htk = a.take(OxaFlushImp::kHtk);
  ASSERT_EQ(1u, htk.size());
  EXPECT_EQ("<s>\nab\ncd\n</s>\n", htk[0].text);
  EXPECT_EQ(1, fake::count_calls("wRescoreReset"));
}

// The final pass's text is longer than the last partial one, so its
// partial text is made anew past the room the last one took; memory runs
// out for that (the first or the second allocation after the final result
// is read): flush answers the text's code, the partial is not stored, and
// the final texts and the resets still happen.
TEST_F(DriveTest, FinalPartialTextThatCannotBeMadeGivesItsCode) {
  const std::string word(100, 'x');
  for (const long k : {0L, 1L}) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " after the final result");
    fake::reset();
    Assembler a;
    small(a);
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    a.dec.set_words({{1, "<s>"}, {10, "ab"}, {2, "</s>"}});
    queue_frames(10, 4);
    ASSERT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
    ASSERT_EQ(1u, a.take(OxaFlushImp::kPgs).size());
    a.dec.set_words({{1, "<s>"}, {10, "ab"}, {11, word}, {2, "</s>"}});
    static long failAt;
    failAt = k;
    a.dec.onResult = [] { failing_new::countdown() = failAt; };
    int code = -1;
    try {
      code = a->flush(false);
    } catch (...) {
      ADD_FAILURE() << "flush threw";
    }
    const bool fired = failing_new::countdown() < 0;
    failing_new::countdown() = -1;
    a.dec.onResult = nullptr;
    EXPECT_TRUE(fired);
    EXPECT_EQ(cipher_err::kNoMemory, code);
    EXPECT_TRUE(a.take(OxaFlushImp::kPgs).empty());
    const std::vector<Taken> htk = a.take(OxaFlushImp::kHtk);
    ASSERT_EQ(1u, htk.size());
    EXPECT_EQ("<s>\nab\n" + word + "\n</s>\n", htk[0].text);
    EXPECT_EQ(1, a.dec.resetCalls);
    // The next utterance's partial is new again.
    queue_frames(10, 4);
    EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
    EXPECT_EQ(1u, a.take(OxaFlushImp::kPgs).size());
  }
}

// The feature instance's lead-in is read at the first frame of each
// utterance and kept for its texts; a start forgets it.
TEST_F(DriveTest, LeadInFramesReadAtTheFirstFrame) {
  Assembler a;
  small(a);
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  ASSERT_EQ(0, a.start(1));
  a.dec.set_words({{1, "<s>"}, {10, "ab"}, {2, "</s>"}});
  fake::world().leadInFrames = 10;
  EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(0, a->nLeadInFrames);  // no frame yet
  queue_frames(3, 4);
  EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(10, a->nLeadInFrames);
  fake::world().leadInFrames = 0;
  queue_frames(3, 4);
  EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(10, a->nLeadInFrames);  // the same utterance
  EXPECT_EQ(0, a->flush(false));
  queue_frames(1, 4);
  EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(0, a->nLeadInFrames);  // the next one has none
}

// A feature read that returns a code (its catch-all's 11011) is no count of
// frames: the feed or flush returns the code and decodes nothing; the
// frames queued are decoded by the next feed.
TEST_F(DriveTest, FeatureReadCodesAreNotFrameCounts) {
  Assembler a;
  small(a);
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  ASSERT_EQ(0, a.start(1));
  a.dec.set_words({{1, "<s>"}, {10, "ab"}, {2, "</s>"}});
  queue_frames(5, 4);
  fake::world().scoreReadCode = 11011;
  EXPECT_EQ(11011, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(0, a.dec.frames);
  fake::world().scoreReadCode = 14011;
  EXPECT_EQ(14011, a->flush(true));
  EXPECT_EQ(0, a.dec.frames);
  EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(5, a.dec.frames);
}

TEST_F(DriveTest, FlushWithoutFinalStoresNoFinalText) {
  Assembler a;
  small(a);
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  ASSERT_EQ(0, a.start(1));
  a.dec.set_words({{1, "<s>"}, {10, "ab"}, {2, "</s>"}});
  queue_frames(5, 4);
  EXPECT_EQ(0, a->flush(true));
  EXPECT_EQ(5, a.dec.frames);
  EXPECT_EQ(0, a.dec.lastCalls);
  EXPECT_EQ(0, a.dec.resetCalls);
  for (int f : {OxaFlushImp::kHtk, OxaFlushImp::kReadable, OxaFlushImp::kPlain, OxaFlushImp::kVad})
    EXPECT_TRUE(a.peek(f).empty()) << f;
  // Feature failures come back before anything is decoded.
  fake::world().codes["wOxaFeaFlush"] = 11005;
  EXPECT_EQ(11005, a->flush(false));
  EXPECT_EQ(0, a.dec.lastCalls);
}

TEST_F(DriveTest, DialectVote) {
  const struct {
    int dialects;
    int frames;
    int yes;
    bool mandarin;
  } cases[] = {{2, 10, 6, true},
               {2, 10, 5, false},
               {2, 0, 0, false},
               {0, 10, 0, true},
               {1, 10, 0, true}};  // one dialect value: no pair to compare, no vote
  for (const auto& c : cases) {
    fake::reset();
    Assembler a;
    small(a);
    a.dec.params["wdec_param_nDialects"] = std::to_string(c.dialects);
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    queue_frames(c.frames, 4 + (c.dialects > 0 ? c.dialects : 2),
                 [&c](int i, std::vector<short>& v) {
                   v[4] = i < c.yes ? 300 : 100;
                   if (v.size() > 5) v[5] = 200;
                 });
    a->wOxaWriteNoVad(pcm, 4);
    a->flush(false);
    EXPECT_EQ(c.mandarin, a->mandarin()) << c.dialects << " " << c.yes;
  }
}

TEST_F(DriveTest, EvidencePerStepWithBlankFramesSkipped) {
  const int dim = 15004;
  const struct {
    int step;
    int recorded;  // of 6 frames, frame 2 blank
  } cases[] = {{0, 5}, {1, 2}, {2, 2}, {3, 2}};
  for (const auto& c : cases) {
    fake::reset();
    Assembler a;
    a.dec.params["wdec_param_nDimSplitStep"] = std::to_string(dim);
    a.cfg.woxa_param_bPinYinOn = true;
    a.cfg.woxa_param_StepFrame = c.step;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    queue_frames(6, dim, [](int i, std::vector<short>& v) {
      v[7] = 50;
      v[3] = 50;
      v[9000] = 80;
      if (i == 2) v[15003] = 90;
    });
    a->wOxaWriteNoVad(pcm, 4);
    const FAFea* e = a->evidence();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(c.recorded, e->nFrameNum) << c.step;
    // Best first, ties by the lower index, then the scores.
    EXPECT_EQ(9000, e->pFrameData[0]);
    EXPECT_EQ(3, e->pFrameData[1]);
    EXPECT_EQ(7, e->pFrameData[2]);
    EXPECT_EQ(0, e->pFrameData[3]);
    EXPECT_EQ(80, e->pFrameData[128]);
    EXPECT_EQ(50, e->pFrameData[130]);
    EXPECT_EQ(0, e->pFrameData[131]);
    // The next utterance starts from no evidence.
    a->flush(false);
    EXPECT_EQ(0, e->nFrameNum);
  }
}

TEST_F(DriveTest, EvidenceOfSplitFrames) {
  // Three sub-frames of 4 scores each; every second one is recorded, from
  // its own scores.
  Assembler a;
  small(a);
  a.dec.params["wdec_param_nFrameSplit"] = "3";
  a.cfg.woxa_param_bPinYinOn = true;
  a.cfg.woxa_param_StepFrame = 1;
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  ASSERT_EQ(0, a.start(1));
  queue_frames(2, 12, [](int, std::vector<short>& v) {
    v[1] = 9;   // sub-frame 0: best index 1
    v[4] = 9;   // sub-frame 1 (not recorded)
    v[11] = 9;  // sub-frame 2: best index 3
  });
  a->wOxaWriteNoVad(pcm, 4);
  const FAFea* e = a->evidence();
  ASSERT_EQ(4, e->nFrameNum);
  EXPECT_EQ(1, e->pFrameData[0]);
  EXPECT_EQ(3, e->pFrameData[256]);
  EXPECT_EQ(9, e->pFrameData[256 + 128]);
  // Past the sub-frame's 4 scores the last pair repeats: every pair gives a
  // unit its own score, unit 0 included (a pair (0, floor) would overwrite
  // unit 0's score when the alignment reads the pairs in order).
  for (int i = 0; i < 128; ++i) {
    const short unit = e->pFrameData[256 + i];
    ASSERT_TRUE(unit >= 0 && unit < 4) << i;
    EXPECT_EQ(unit == 3 ? 9 : 0, e->pFrameData[256 + 128 + i]) << i;
  }
  EXPECT_EQ(2, e->pFrameData[256 + 127]);
}

TEST_F(DriveTest, FinalPassPathChoice) {
  // The one-best says "one", rescoring "re", the grammar lattice "ab".
  Rescored re({{{1, "<s>"}, {5, "re"}, {2, "</s>"}}, {{1, "<s>"}, {6, "ra"}, {2, "</s>"}}},
              {-10.0f, -20.0f});
  LatticeVelm<int> grammar;
  grammar.add_arc(0, 1, 10, -1.0f, -1.0f, 0.0f, 0, "who");
  grammar.nEndNode = 1;
  grammar.add_arc(1, -1, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
  const struct {
    const char* type;
    bool lm;
    bool lattice;
    int kind;
    const char* first;  // first htk word, "" for no htk text
    bool rescored;
  } cases[] = {
      {"wfst", true, true, -1, "re", true},       {"wfst", false, true, -1, "one", false},
      {"wfst", true, false, -1, "one", false},    {"wfst_fsa", true, true, 1, "re", true},
      {"wfst_fsa", true, true, 0, "ab", false},   {"wfst_fsa", false, true, 0, "ab", false},
      {"wfst_fsa", true, true, -1, "one", false}, {"wfst_fsa", false, true, 1, "one", false},
      {"fsa", false, true, -1, "ab", false},      {"fsa", false, false, -1, "one", false},
      {"multifsa", true, true, 0, "one", false},  {"wfst_multifsa", true, true, 1, "one", false},
  };
  for (const auto& c : cases) {
    fake::reset();
    fake::world().rescoreHyps = re.hyps.data();
    fake::world().rescoreCount = 2;
    Assembler a;
    small(a);
    a.dec.params["wdec_param_decoderNetType"] = c.type;
    a.dec.params["wdec_param_fsa_nbest"] = "0";
    a.dec.slotIds = {{"who", 0}};
    a.dec.wordStrs = {{10, "ab"}};
    a.dec.lattice = c.lattice ? &grammar : nullptr;
    a.dec.latticeKind = c.kind;
    a.dec.score = 100;
    if (c.lm) {
      ASSERT_EQ(0, a.hold({{1, "WFST"}, {2, "LM"}}));
    } else {
      ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    }
    ASSERT_EQ(0, a.start(1));
    a.dec.set_words({{1, "<s>"}, {7, "one"}, {2, "</s>"}});
    EXPECT_EQ(0, a->flush(false)) << c.type;
    const std::vector<Taken> htk = a.take(OxaFlushImp::kHtk);
    ASSERT_EQ(1u, htk.size()) << c.type;
    EXPECT_EQ(std::string("<s>\n") + c.first, htk[0].text.substr(0, 4 + strlen(c.first)))
        << c.type << " " << c.lm << " " << c.kind;
    EXPECT_EQ(c.rescored ? 1 : 0, fake::count_calls("wRescoreBuild")) << c.type;
    const std::vector<Taken> readable = a.take(OxaFlushImp::kReadable);
    ASSERT_EQ(1u, readable.size());
    if (c.rescored) {
      // Scores scaled by the hypotheses' scores; both hypotheses kept.
      EXPECT_EQ(0u, readable[0].text.find("{\"sc\":\"100\""));
      EXPECT_NE(std::string::npos, readable[0].text.find("`{\"sc\":\"200\""));
    }
  }
  // A grammar result without words falls back to the one-best, which has
  // no text; a failing rescoring falls back too; a first score of 0 keeps
  // the decoder's score.
  fake::reset();
  Assembler a;
  small(a);
  a.dec.params["wdec_param_decoderNetType"] = "fsa";
  a.dec.params["wdec_param_fsa_nbest"] = "0";
  a.dec.slotIds = {{"who", 0}};
  a.dec.lattice = &grammar;
  ASSERT_EQ(0, a.hold({{1, "WFST"}, {2, "LM"}}));
  ASSERT_EQ(0, a.start(1));
  EXPECT_EQ(0, a->flush(false));
  EXPECT_TRUE(a.take(OxaFlushImp::kHtk).empty());
  a.dec.params["wdec_param_decoderNetType"] = "wfst";
  a.dec.set_words({{1, "<s>"}, {7, "one"}, {2, "</s>"}});
  fake::world().codes["wRescoreBuild"] = 16001;
  fake::world().rescoreHyps = re.hyps.data();
  fake::world().rescoreCount = 2;
  EXPECT_EQ(0, a->flush(false));
  EXPECT_EQ("<s>\none\n</s>\n", a.take(OxaFlushImp::kHtk).at(0).text);
  a.take(OxaFlushImp::kReadable);
  fake::world().codes.clear();
  re.hyps[0].fScore = 0.0f;
  a.dec.score = 77;
  EXPECT_EQ(0, a->flush(false));
  EXPECT_EQ(0u, a.take(OxaFlushImp::kReadable).back().text.find("{\"sc\":\"77\""));
}

TEST_F(DriveTest, FailuresOfTheFinalPassStillReset) {
  Assembler a;
  small(a);
  ASSERT_EQ(0, a.hold({{1, "WFST"}}));
  ASSERT_EQ(0, a.start(1));
  a.dec.set_words({{1, "<s>"}, {10, "ab"}, {2, "</s>"}});
  a.dec.resultCode = 12004;
  a.dec.resetCode = 12009;
  EXPECT_EQ(12004, a->flush(false));  // the first failure, not an OR
  EXPECT_EQ(1, a.dec.resetCalls);
  EXPECT_EQ(1, fake::count_calls("wRescoreReset"));
  EXPECT_TRUE(a.peek(OxaFlushImp::kHtk).empty());
  a.dec.resultCode = 0;
  EXPECT_EQ(12009, a->flush(false));
  EXPECT_EQ(1u, a.peek(OxaFlushImp::kHtk).size());
  a.dec.resetCode = 0;
  fake::world().codes["wRescoreReset"] = 16003;
  EXPECT_EQ(16003, a->flush(false));
  // Without a word table nothing is stored.
  fake::reset();
  Assembler none;
  small(none);
  ASSERT_EQ(0, none.start(1));
  none.dec.set_words({{1, "<s>"}, {10, "ab"}, {2, "</s>"}});
  EXPECT_EQ(10008, none->flush(false));
  EXPECT_EQ(1, none.dec.resetCalls);
  EXPECT_TRUE(none.peek(OxaFlushImp::kHtk).empty());
}

// Two started warp lanes (factors 1.05 and 0.95) over scripted decoders
// with the session decoder's settings, lane i saying "lane<i>"; the caller
// hands them to the session (set_lanes) and takes them back.
struct TwoLanes {
  explicit TwoLanes(const Assembler& a) {
    lanes.resize(2);
    for (int i = 0; i < 2; ++i) {
      decs[i].params = a.dec.params;
      decs[i].set_words({{1, "<s>"}, {11 + i, i == 0 ? "lane0" : "lane1"}, {2, "</s>"}});
      lanes[i].factor = i == 0 ? 1.05f : 0.95f;
      lanes[i].dec = &decs[i];
      lanes[i].started = true;
    }
  }
  oxa_flush_test::ScriptedDec decs[2];
  VELM_OXA::WarpLanes warpLanes{nullptr};
  std::vector<VELM_OXA::WarpLane>& lanes = warpLanes.list();
};

// Warp lanes at the final pass: the texts come from the lane whose path
// total (acScore + lmScore) beats the session's own by more than the
// margin, the best of those (the first on a tie); a lane without words or
// with an error never wins, and the session's own result stays when it has
// no words. Every started lane runs its final pass and is reset; a lane's
// error is not the call's code.
TEST_F(DriveTest, WarpLaneWithTheBestTotalWins) {
  const struct {
    const char* name;
    float own;
    float lanes[2];
    float margin;
    bool laneWords[2];
    int laneCode[2];  // the lane decoder's code
    bool ownWords;
    int chosen;  // -1 the session's own
  } cases[] = {
      {"best lane", -100, {-90, -80}, 0, {true, true}, {0, 0}, true, 1},
      {"tie between lanes", -100, {-90, -90}, 0, {true, true}, {0, 0}, true, 0},
      {"tie with own", -100, {-100, -110}, 0, {true, true}, {0, 0}, true, -1},
      {"within margin", -100, {-95, -120}, 5, {true, true}, {0, 0}, true, -1},
      {"beyond margin", -100, {-95, -120}, 4.5f, {true, true}, {0, 0}, true, 0},
      {"lane without words", -100, {-10, -90}, 0, {false, true}, {0, 0}, true, 1},
      {"failing lane", -100, {-10, -90}, 0, {true, true}, {12004, 0}, true, 1},
      {"own without words", -100, {-10, -90}, 0, {true, true}, {0, 0}, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    Assembler a;
    small(a);
    a.cfg.woxa_param_warp_margin = c.margin;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    TwoLanes two(a);
    for (int i = 0; i < 2; ++i) {
      two.decs[i].acScore = c.lanes[i] - 1;
      two.decs[i].lmScore = 1;
      two.decs[i].frameCode = c.laneCode[i];
      if (!c.laneWords[i]) two.decs[i].set_words({{1, "<s>"}, {0, "-"}, {2, "</s>"}});
    }
    a->set_lanes(&two.warpLanes);
    a.dec.acScore = c.own;
    if (c.ownWords)
      a.dec.set_words({{1, "<s>"}, {10, "own"}, {2, "</s>"}});
    else
      a.dec.set_words({{1, "<s>"}, {2, "</s>"}});
    EXPECT_EQ(0, a->flush(false));
    EXPECT_EQ(c.chosen, a->chosen_lane());
    const std::vector<Taken> htk = a.take(OxaFlushImp::kHtk);
    const char* const words[] = {"own", "lane0", "lane1"};
    if (c.ownWords || c.chosen >= 0) {
      ASSERT_EQ(1u, htk.size());
      EXPECT_EQ(std::string("<s>\n") + words[c.chosen + 1] + "\n</s>\n", htk[0].text);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(1, two.decs[i].lastCalls) << i;
      EXPECT_EQ(1, two.decs[i].resetCalls) << i;
      EXPECT_FALSE(two.lanes[i].failed) << i;  // back for the next utterance
    }
    EXPECT_EQ(1, a.dec.resetCalls);
    a->set_lanes(nullptr);
  }
}

// The choice by the sentence score (woxa_param_warp_choice 1): the lane whose
// score (the readable text's "sc") beats the session's own by more than the
// margin, the best of them (the first on a tie), whatever the path totals
// say; the path totals here always favour the other lane. The same by the
// confidence (choice 2, the readable text's "cf"), the sentence scores then
// ordered the other way; a confidence not measured (-1) loses.
TEST_F(DriveTest, WarpLaneWithTheBestSentenceScoreWins) {
  const struct {
    const char* name;
    int choice;
    int own;
    int lanes[2];
    float margin;
    int chosen;  // -1 the session's own
  } cases[] = {
      {"best lane", 1, 3000, {3100, 3300}, 0, 1},
      {"by the path total instead", 0, 3000, {3100, 3300}, 0, 0},
      {"tie between lanes", 1, 3000, {3200, 3200}, 0, 0},
      {"tie with own", 1, 3000, {3000, 2900}, 0, -1},
      {"within margin", 1, 3000, {3050, 2000}, 50, -1},
      {"beyond margin", 1, 3000, {3050, 2000}, 49.5f, 0},
      {"negative scores", 1, -500, {-400, -450}, 0, 0},
      {"best lane by cf", 2, 300, {400, 700}, 0, 1},
      {"cf tie with own", 2, 500, {500, 200}, 0, -1},
      {"cf within margin", 2, 500, {540, 100}, 40, -1},
      {"cf beyond margin", 2, 500, {541, 100}, 40, 0},
      {"own cf not measured", 2, -1, {0, 20}, 0, 1},
      {"lane cf not measured", 2, 10, {-1, 5}, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    Assembler a;
    small(a);
    a.cfg.woxa_param_warp_choice = c.choice;
    a.cfg.woxa_param_warp_margin = c.margin;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    TwoLanes two(a);
    const int best = c.lanes[1] > c.lanes[0] ? 1 : 0;
    // By the confidence the sentence scores are ordered the other way.
    const bool byCf = c.choice == 2;
    const auto sc_of = [byCf](int v) { return byCf ? 5000 - v : v; };
    for (int i = 0; i < 2; ++i) {
      two.decs[i].score = sc_of(c.lanes[i]);
      two.decs[i].confidence = c.lanes[i];
      // Path totals beat the session's own, the lane of the best score least.
      two.decs[i].acScore = i == best ? -90.0f : -80.0f;
    }
    a->set_lanes(&two.warpLanes);
    a.dec.score = sc_of(c.own);
    a.dec.confidence = c.own;
    a.dec.acScore = -100.0f;
    a.dec.set_words({{1, "<s>"}, {10, "own"}, {2, "</s>"}});
    EXPECT_EQ(0, a->flush(false));
    EXPECT_EQ(c.chosen, a->chosen_lane());
    const std::vector<Taken> readable = a.take(OxaFlushImp::kReadable);
    ASSERT_FALSE(readable.empty());
    const int chosen = c.chosen < 0 ? c.own : c.lanes[c.chosen];
    EXPECT_EQ(0u, readable[0].text.find("{\"sc\":\"" + std::to_string(sc_of(chosen)) + "\""))
        << readable[0].text;
    // The confidence of the result the texts come from closes the object.
    EXPECT_NE(std::string::npos,
              readable[0].text.find("],\"cf\":\"" + std::to_string(chosen) + "\"}"))
        << readable[0].text;
    a->set_lanes(nullptr);
  }
}

// Rejection by the confidence (woxa_param_reject_threshold): a final result
// with words whose confidence is below the threshold leaves no htk,
// readable, plain or last partial text, with one INFO line giving its cf and
// sc and never its words; at the threshold, with the threshold 0, with no
// confidence measured (-1) or with no words it is kept as it is.
TEST_F(DriveTest, ResultBelowTheRejectionThresholdEndsAsNothingMatched) {
  const struct {
    const char* name;
    int threshold;
    int confidence;
    bool words;
    bool rejected;
  } cases[] = {
      {"below", 450, 449, true, true},
      {"at", 450, 450, true, false},
      {"off", 0, 0, true, false},
      {"highest", 1000, 999, true, true},
      {"not measured", 450, -1, true, false},
      {"marks only", 450, 10, false, false},
  };
  LogDestination::SetLogDestination(OXA_INFO, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    Assembler a;
    small(a);
    a.cfg.woxa_param_reject_threshold = c.threshold;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    a.dec.score = 2871;
    a.dec.confidence = c.confidence;
    if (c.words) {
      // Two words and a pause between them.
      a.dec.set_words({{1, "<s>"}, {10, "ab"}, {0, "-"}, {10, "ab"}, {2, "</s>"}});
    } else {
      a.dec.set_words({{1, "<s>"}, {2, "</s>"}});
    }
    logtest::Capture err(2);
    EXPECT_EQ(0, a->flush(false));
    const std::string log = err.Get();
    const bool texts = !a.take(OxaFlushImp::kHtk).empty();
    EXPECT_EQ(c.words && !c.rejected, texts);
    EXPECT_EQ(c.words && !c.rejected, !a.take(OxaFlushImp::kReadable).empty());
    EXPECT_EQ(c.words && !c.rejected, !a.take(OxaFlushImp::kPgs).empty());
    const std::string line = "dec_flush | rejected: cf " + std::to_string(c.confidence) +
                             " is below woxa_param_reject_threshold " +
                             std::to_string(c.threshold) + " (sc 2871, 2 words): nothing matched";
    EXPECT_EQ(c.rejected ? 1u : 0u, logtest::CountOf(log, "rejected: cf")) << log;
    if (c.rejected) EXPECT_EQ(1u, logtest::CountOf(log, line)) << log;
  }
  LogDestination::SetLogDestination(OXA_ERROR, "");
}

// The rejection that follows the noise (woxa_param_reject_score and
// woxa_param_reject_noise_drop): sc + cf / 2 against the score for a level
// spread of 40 dB or more (or none measured), the score less the drop at
// 8 dB or less, linear between; the confidence threshold, when set too,
// refuses first. The INFO line gives the scores, the bar and the spread.
TEST_F(DriveTest, RejectionFollowsTheLevelSpread) {
  const struct {
    const char* name;
    int score, drop, threshold;
    int spread;  // tenths of a dB, -1 none
    int sc, cf;
    bool rejected;
    const char* line;
  } cases[] = {
      {"clean, at the bar", 3060, 500, 0, 400, 2900, 320, false, ""},
      {"clean, below", 3060, 500, 0, 650, 2900, 318, true,
       "rejected: sc 2900 + cf 318 / 2 is below 3060 (woxa_param_reject_score 3060 at a level "
       "spread of 65.0 dB, 2 words)"},
      {"no spread counts as clean", 3060, 500, 0, -1, 2900, 318, true,
       "at a level spread of none, 2 words"},
      {"noisy end, at the bar", 3060, 500, 0, 80, 2400, 320, false, ""},
      {"below the noisy end, below", 3060, 500, 0, 0, 2400, 318, true, "below 2560 "},
      {"halfway, at the bar", 3060, 500, 0, 240, 2650, 320, false, ""},
      {"just over halfway, below", 3060, 500, 0, 241, 2650, 318, true, "below 2812 "},
      {"no drop", 3060, 0, 0, 80, 2900, 318, true, "below 3060 "},
      {"off", 0, 500, 0, 400, 10, 0, false, ""},
      {"no confidence measured", 3060, 500, 0, 400, 10, -1, false, ""},
      {"the confidence threshold first", 3060, 500, 450, 400, 5000, 449, true,
       "rejected: cf 449 is below woxa_param_reject_threshold 450"},
      {"both pass", 3060, 500, 450, 400, 2900, 450, false, ""},
  };
  LogDestination::SetLogDestination(OXA_INFO, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::world().levelSpread = c.spread;
    Assembler a;
    small(a);
    a.cfg.woxa_param_reject_score = c.score;
    a.cfg.woxa_param_reject_noise_drop = c.drop;
    a.cfg.woxa_param_reject_threshold = c.threshold;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    a.dec.score = c.sc;
    a.dec.confidence = c.cf;
    a.dec.set_words({{1, "<s>"}, {10, "ab"}, {0, "-"}, {10, "ab"}, {2, "</s>"}});
    logtest::Capture err(2);
    EXPECT_EQ(0, a->flush(false));
    const std::string log = err.Get();
    EXPECT_EQ(!c.rejected, !a.take(OxaFlushImp::kReadable).empty());
    EXPECT_EQ(c.rejected ? 1u : 0u, logtest::CountOf(log, "dec_flush | rejected: ")) << log;
    if (c.rejected) EXPECT_EQ(1u, logtest::CountOf(log, c.line)) << log;
  }
  LogDestination::SetLogDestination(OXA_ERROR, "");
}

// The rescue (woxa_param_warp_rescue): while an utterance runs the lanes get
// nothing; at its end, when the session's own result has words and a
// sentence score below the threshold, each lane's features get exactly what
// the session's own got (two segments linked into one decode, with the
// reset between them), as lanes fed alongside would, and the lane's result
// may win; otherwise the lanes neither decode nor run a final pass. An
// utterance of exactly the longest utterance's bytes (where the session
// ends one) is rescued whole; one whose audio passes that (a voice activity
// segment), or whose own result fails, is not rescued; the next one is,
// with its own audio alone.
TEST_F(DriveTest, RescueRunsTheLanesAfterTheEndOnlyBelowTheThreshold) {
  const struct {
    const char* name;
    int32_t rescue;  // 0: the lanes run alongside
    int ownSc;
    bool ownWords;
    int tooLong;    // 1: the first utterance passes what a rescue keeps, -1: is exactly that
    bool ownFails;  // the session's own result of the first is an error
    bool run[2];    // the lanes decode utterance 1, 2
  } cases[] = {
      {"alongside", 0, 3000, true, 0, false, {true, true}},
      {"below the threshold", 3250, 3000, true, 0, false, {true, true}},
      {"at the threshold", 3250, 3250, true, 0, false, {false, false}},
      {"own without words", 3250, 3000, false, 0, false, {false, false}},
      {"audio past what is kept", 3250, 3000, true, 1, false, {false, true}},
      {"audio of exactly what is kept", 3250, 3000, true, -1, false, {true, true}},
      {"own result an error", 3250, 3000, true, 0, true, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::world().feaInputOn = true;
    Assembler a;
    small(a);
    a.cfg.woxa_param_warp_choice = 1;
    a.cfg.woxa_param_warp_rescue = c.rescue;
    ASSERT_EQ(0, a.hold({{1, "WFST"}}));
    ASSERT_EQ(0, a.start(1));
    oxa_flush_test::ScriptedDec dec;
    dec.params = a.dec.params;
    dec.score = 4000;
    dec.set_words({{1, "<s>"}, {11, "lane"}, {2, "</s>"}});
    int laneFea = 0;
    VELM_OXA::WarpLanes warpLanes(nullptr);
    warpLanes.list().resize(1);
    VELM_OXA::WarpLane& lane = warpLanes.list()[0];
    lane.factor = 1.06f;
    lane.fea = &laneFea;
    lane.dec = &dec;
    lane.started = true;
    a->set_lanes(&warpLanes);
    a.dec.score = c.ownSc;
    if (c.ownWords)
      a.dec.set_words({{1, "<s>"}, {10, "own"}, {2, "</s>"}});
    else
      a.dec.set_words({{1, "<s>"}, {2, "</s>"}});
    const auto input = [](const void* inst) { return fake::world().feaInput[inst]; };
    const auto audio_of = [](const std::vector<std::string>& in) {
      std::vector<std::string> out;
      for (const std::string& s : in)
        if (s.rfind("audio", 0) == 0) out.push_back(s);
      return out;
    };
    // With "one" and "two": 3 bytes past the limit, or exactly the limit.
    const std::string big(
        static_cast<size_t>(VELM_OXA::kMaxUtteranceBytes) - (c.tooLong < 0 ? 6 : 0), 'x');
    // Utterance 1: a segment, its end without a final pass and the reset,
    // then a second segment linked into the same decode.
    EXPECT_EQ(0, a->wOxaWriteNoVad("one", 3));
    if (c.tooLong) EXPECT_EQ(0, a->wOxaWriteNoVad(big.data(), static_cast<int>(big.size())));
    EXPECT_EQ(0, a->flush(true));
    a->reset_features();
    EXPECT_EQ(0, a->wOxaWriteNoVad("two", 3));
    // Alongside the lane has had it all; a rescue keeps it (one whose
    // keeping ended resets the lane at once, as between utterances).
    EXPECT_EQ(c.rescue == 0 ? 4u : c.tooLong > 0 ? 1u : 0u, input(&laneFea).size());
    if (c.ownFails) a.dec.resultCode = 12004;
    EXPECT_EQ(c.ownFails ? 12004 : 0, a->flush(false));
    a.dec.resultCode = 0;
    EXPECT_EQ(c.run[0] ? 0 : -1, a->chosen_lane());
    EXPECT_EQ(c.run[0] ? 1 : 0, dec.lastCalls);
    if (c.run[0]) EXPECT_EQ(input(a->feaInst), input(&laneFea));
    if (!c.run[0]) EXPECT_TRUE(audio_of(input(&laneFea)).empty());
    a->reset_features();
    fake::world().feaInput.clear();
    // Utterance 2: one segment.
    EXPECT_EQ(0, a->wOxaWriteNoVad("six", 3));
    EXPECT_EQ(0, a->flush(false));
    EXPECT_EQ(c.run[1] ? 0 : -1, a->chosen_lane());
    EXPECT_EQ((c.run[0] ? 1 : 0) + (c.run[1] ? 1 : 0), dec.lastCalls);
    if (c.run[1]) EXPECT_EQ(input(a->feaInst), input(&laneFea));
    if (!c.run[1]) EXPECT_TRUE(input(&laneFea).empty());
    EXPECT_EQ(2, dec.resetCalls);  // every utterance's end
    a->set_lanes(nullptr);
    lane.fea = nullptr;  // not an instance to destroy
  }
}

// A writer-made wake/intent model (four windows of 11 classes), loaded once.
void* wake_model() {
  static intent_test::LoadedIntent* model = new intent_test::LoadedIntent(
      intent_test::intent_section(intent_test::intent_float_model(intent_test::IntentShape())));
  return model->model;
}

TEST_F(DriveTest, ClassifierRunsOneFrameBehindAndDrains) {
  fake::add_resource(3, "MLP_WAKEUP", wake_model());
  fake::world().feaParams["wmlp_param_output_size"] = "9004";
  fake::world().feaParams["wmlp_param_ubbwd_step"] = "4";
  Assembler a;
  ASSERT_EQ(0, a.hold({{1, "WFST"}, {3, "MLP_WAKEUP"}}));
  a.cfg.woxa_param_bwakeupOn = true;
  a.cfg.woxa_param_ndim_output_noalign = 11;
  a.cfg.wdec_param_nDimSplitStep = 9004;
  ASSERT_EQ(0, a.start(1));
  for (int i = 0; i < 3; ++i)
    fake::world().intentFrames.push_back(std::vector<int>(4 * 9004, (i + 1) * 1000));
  // A block without score frames still classifies its intent frames.
  EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(2, a->wake_builder()->steps());
  // The drain: the held frame, then two passes without state.
  EXPECT_EQ(0, a->flush(true));
  EXPECT_EQ(5, a->wake_builder()->steps());
  // An intent read that returns a code is no count: nothing is classified.
  fake::world().intentFrames.push_back(std::vector<int>(4 * 9004, 500));
  fake::world().intentReadCode = 11011;
  EXPECT_EQ(0, a->wOxaWriteNoVad(pcm, 4));
  EXPECT_EQ(5, a->wake_builder()->steps());
}

}  // namespace
