// The one-best result and the word-string getters of both decoder kinds,
// read from hand-made path records: word order and sentence marks, patch
// words, the dropped word of language 4, grammar (extended) words, scores,
// the acoustic check, the confidence of the worst word, the missing final
// node and long utterances; and a plain reference of the ordering rules
// over random paths; grammar lattices: the size limits, the composition
// with the grammar and the printed text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/log/log_test_util.h"
#include "counting_new.h"
#include "dec_records.h"
#include "fsa/dec_fsa_mgr.h"
#include "fsa/fsa_res.h"
#include "log/log_destination.h"
#include "util/murmur_hash.h"
#include "w_dec_decoder.h"
#include "w_oxa/test_util.h"
#include "wfst/wfst_net.h"
#include "wfst/word_syms_res.h"

namespace {

using VELM_OXA::path_score_acscore;
using VELM_OXA::tagNode;
using VELM_OXA::tagPath;
using VELM_OXA::wDecDecoder;

const int kWords = 400;  // table size N; ids above N are grammar words
const int kBegin = 1, kEnd = 2, kA = 3, kB = 4, kPatch = 5, kPatchShort = 6, kC = 7;
const int kDash = kWords;  // the id N reads "-"
const int kExt0 = kWords + 1, kExt1 = kWords + 2, kExtOut = kWords + 9;

// One record of a path: arc labels, cumulative scores (natural units) and
// the true frame.
struct Step {
  int input;
  int output;
  float score;
  float ac;
  int frame;
};

WfstNetArc wfst_arc(int input, int output) {
  WfstNetArc a;
  std::memset(&a, 0, sizeof a);
  const uint32_t in = static_cast<uint32_t>(input) << 6;
  a.raw[4] = static_cast<uint8_t>(in);
  a.raw[5] = static_cast<uint8_t>(in >> 8);
  a.raw[6] = static_cast<uint8_t>(in >> 16);
  a.raw[7] = static_cast<uint8_t>(in >> 24) | static_cast<uint8_t>((output & 7) << 5);
  a.raw[8] = static_cast<uint8_t>(output >> 3);
  a.raw[9] = static_cast<uint8_t>(output >> 11);
  return a;
}

tagFsaTriphoneNetArc fsa_arc(int input, int output) {
  tagFsaTriphoneNetArc a;
  a.reset();
  a.set(0, input == 0 ? -1 : input, output == 0 ? -1 : output);
  return a;
}

// Words of the table: "<s>", "</s>", "A", "B", a patch word, the patch
// prefix less its last character, "C", then "w<i>".
struct Table {
  WordSymsRes syms;
  std::vector<std::string> texts;
  Table() {
    for (int i = 0; i < kWords; ++i) texts.push_back("w" + std::to_string(i));
    texts[kBegin] = "<s>";
    texts[kEnd] = "</s>";
    texts[kA] = "A";
    texts[kB] = "B";
    texts[kPatch] = "velmorapatch_ab";
    texts[kPatchShort] = "velmorapatc";
    texts[kC] = std::string(300, 'c');  // longer than a word's text field
    for (const std::string& t : texts) syms.words.push_back(t.c_str());
    syms.wordCount = kWords;
  }
};

// Decoders of both kinds bound to hand-made state (no start).
template <class T>
struct Rig;

template <>
struct Rig<WfstNet> {
  WfstNet net;
  std::vector<WfstNetArc> arcs;
  Rig() {
    net.startWordId = kBegin;
    net.endWordId = kEnd;
  }
  const void* arc(size_t i) const { return &arcs[i]; }
  void add(int input, int output) { arcs.push_back(wfst_arc(input, output)); }
  WfstNet* bound() { return &net; }
};

template <>
struct Rig<DecFsaNetMgr> {
  DecFsaNetMgr mgr;
  FsaRes res;
  std::vector<tagFsaTriphoneNetArc> arcs;
  Rig() {
    res.startWordId = kBegin;
    res.endWordId = kEnd;
    res.extendWords = {"ext0", "ext1"};
    res.slotNames = {"city", "name", "city"};
    mgr.pNets[0] = &res;
    mgr.nNetCount = 1;
    mgr.nNetNodeCount[0] = 50;
  }
  const void* arc(size_t i) const { return &arcs[i]; }
  void add(int input, int output) { arcs.push_back(fsa_arc(input, output)); }
  DecFsaNetMgr* bound() { return &mgr; }
};

template <class T>
struct Fixture {
  Table table;
  Rig<T> rig;
  wDecDecoder<T> dec;
  std::vector<tagPath> paths;
  tagNode final{};

  Fixture() {
    dec.net = rig.bound();
    dec.binding.wordSyms = &table.syms;
    dec.bRunning = 1;
    dec.nState_ = 3;
    final.iNode = 7;
    final.nStateAcSum = 1000;
    final.nStateCount = 7;
    dec.pFinalNode = &final;
  }
  ~Fixture() {
    dec.bRunning = 0;  // nothing was started
    dec.net = nullptr;
    dec.binding.wordSyms = nullptr;
  }

  // Links the steps (earliest first) into records; the frame counter ends
  // one past the last step's frame.
  void path(const std::vector<Step>& steps) {
    rig.arcs.clear();
    paths.assign(steps.size(), tagPath());
    for (const Step& s : steps) rig.add(s.input, s.output);
    for (size_t i = 0; i < steps.size(); ++i) {
      tagPath& p = paths[i];
      std::memset(static_cast<void*>(&p), 0, sizeof p);
      p.pArc = steps[i].output < 0 ? nullptr : rig.arc(i);
      p.nFrame = static_cast<uint16_t>(steps[i].frame & 0xFFF);
      p.nScore = static_cast<int32_t>(std::lround(steps[i].score * 256));
      p.nAcouScore = static_cast<int32_t>(std::lround(steps[i].ac * 256));
      p.pPrev = i == 0 ? nullptr : &paths[i - 1];
    }
    dec.pMaxPath = paths.empty() ? nullptr : &paths.back();
    dec.frameCount = steps.empty() ? 0 : steps.back().frame + 1;
  }
};

// Words along the path with increasing frames and scores; input label 1 on
// every record so the acoustic check sees growing scores.
std::vector<Step> word_steps(const std::vector<int>& words) {
  std::vector<Step> s;
  for (size_t i = 0; i < words.size(); ++i)
    s.push_back(Step{1, words[i], 20.0f * (i + 1), 15.0f * (i + 1), 10 * static_cast<int>(i + 1)});
  return s;
}

std::vector<int> ids(const DecResult& r) {
  std::vector<int> v;
  for (int i = 0; i < r.wordCount; ++i) v.push_back(r.words[i].wordId);
  return v;
}

template <class T>
void run_order_table(int kind) {
  struct Case {
    const char* name;
    std::vector<int> path;
    std::vector<int> expect;
    int language;
    bool patched;
  };
  const std::vector<Case> cases = {
      {"marks at both ends", {kBegin, kA, kB, kEnd}, {kBegin, kA, kB, kEnd}, 3, false},
      {"no marks: begin added, no end", {kA, kB}, {kBegin, kA, kB}, 3, false},
      {"one word: empty", {kA}, {}, 3, false},
      {"begin and one word", {kBegin, kA}, {kBegin, kA}, 3, false},
      {"inner marks dropped",
       {kBegin, kEnd, kA, kBegin, kB, kEnd},
       {kBegin, kA, kB, kEnd},
       3,
       false},
      {"patch word dropped", {kA, kPatch, kB}, {kBegin, kA, kB}, 3, true},
      {"prefix of 11 kept", {kA, kPatchShort, kB}, {kBegin, kA, kPatchShort, kB}, 3, false},
      {"patch word last: end not last", {kBegin, kA, kEnd, kPatch}, {kBegin, kA}, 3, true},
      {"393 kept for language 3", {kA, 393, kB}, {kBegin, kA, 393, kB}, 3, false},
      {"393 dropped for language 4", {kA, 393, kB}, {kBegin, kA, kB}, 4, false},
      {"393 alone with A for language 4", {kA, 393}, {}, 4, false},
      {"N reads dash", {kA, kDash}, {kBegin, kA, kDash}, 3, false},
      {"epsilon records carry no word", {kA, 0, 0, kB}, {kBegin, kA, kB}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(kind));
    Fixture<T> f;
    f.dec.language = c.language;
    f.path(word_steps(c.path));
    DecResult r;
    ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
    EXPECT_EQ(c.expect, ids(r));
    EXPECT_EQ(c.patched, f.dec.bPatched != 0);
    if (!c.expect.empty()) {
      EXPECT_EQ(r.words, f.dec.vWords.data());
      EXPECT_EQ(10 * static_cast<int>(c.path.size()) + 1, r.frameCount);
    } else {
      EXPECT_EQ(nullptr, r.words);
      EXPECT_EQ(0, r.frameCount);
    }
    EXPECT_EQ(0, r.flag);
  }
}

TEST(DecResult, WordOrderTableNetwork) { run_order_table<WfstNet>(0); }
TEST(DecResult, WordOrderTableGrammar) { run_order_table<DecFsaNetMgr>(1); }

TEST(DecResult, ScoresTextsAndFrames) {
  Fixture<WfstNet> f;
  f.path({{1, kA, 12.5f, 10.0f, 4}, {0, 0, 13.0f, 10.0f, 4}, {2, kC, 30.0f, 20.25f, 9}});
  DecResult r;
  ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
  ASSERT_EQ(3, r.wordCount);
  EXPECT_EQ(426, r.score);  // 3 x (1000 / 7)
  EXPECT_EQ(10, r.frameCount);
  EXPECT_FLOAT_EQ(20.25f, r.acScore);
  EXPECT_FLOAT_EQ(9.75f, r.lmScore);
  // The added begin mark: its text, zero scores.
  EXPECT_STREQ("<s>", r.words[0].text);
  EXPECT_EQ(0, r.words[0].endFrame);
  EXPECT_EQ(0.0f, r.words[0].acScore);
  EXPECT_STREQ("A", r.words[1].text);
  EXPECT_FLOAT_EQ(10.0f, r.words[1].acScore);
  EXPECT_FLOAT_EQ(2.5f, r.words[1].lmScore);
  EXPECT_EQ(4, r.words[1].endFrame);
  EXPECT_EQ(std::string(255, 'c'), r.words[2].text);  // cut to 255 bytes
  EXPECT_EQ(9, r.words[2].endFrame);
  EXPECT_EQ(nullptr, r.words[2].slotName);
  EXPECT_EQ(nullptr, r.words[2].pNext);
  EXPECT_TRUE(r.words[2].wordIds.empty());

  // No final node (or a zero count): the score base is 0.
  f.final.nStateCount = 0;
  ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
  EXPECT_EQ(0, r.score);
  f.dec.pFinalNode = nullptr;
  ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
  EXPECT_EQ(0, r.score);
  EXPECT_EQ(3, r.wordCount);
}

TEST(DecResult, NotRunningAndNoPath) {
  Fixture<DecFsaNetMgr> f;
  f.path(word_steps({kA, kB}));
  DecResult r;
  r.wordCount = 9;
  f.dec.bRunning = 0;
  EXPECT_EQ(12004, f.dec.wDecGetResult(r, false));
  EXPECT_EQ(0, r.wordCount);
  EXPECT_EQ(nullptr, r.words);
  f.dec.bRunning = 1;
  f.dec.pMaxPath = nullptr;
  EXPECT_EQ(0, f.dec.wDecGetResult(r, false));
  EXPECT_EQ(0, r.wordCount);
  EXPECT_TRUE(f.dec.vWords.empty());
}

// Grammar words above N come from the final network's extended words; ids
// past that list read "-"; the network decoder reads "-"; without a final
// node the text is empty.
TEST(DecResult, ExtendedWords) {
  {
    Fixture<DecFsaNetMgr> f;
    f.path(word_steps({kA, kExt0, kExt1, kExtOut}));
    DecResult r;
    ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
    ASSERT_EQ(5, r.wordCount);
    EXPECT_STREQ("ext0", r.words[2].text);
    EXPECT_STREQ("ext1", r.words[3].text);
    EXPECT_STREQ("-", r.words[4].text);
    EXPECT_EQ(0u, f.rig.mgr.nCurNet);

    f.dec.pFinalNode = nullptr;
    ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
    ASSERT_EQ(5, r.wordCount);
    EXPECT_STREQ("", r.words[2].text);

    // A final node beyond every network: the grammar words are left out.
    f.path(word_steps({kA, kExt0, kB}));
    f.dec.pFinalNode = &f.final;
    f.final.iNode = 51;
    ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
    EXPECT_EQ((std::vector<int>{kBegin, kA, kB}), ids(r));
    EXPECT_EQ(0xFFFFFFFFu, f.rig.mgr.nCurNet);
  }
  {
    Fixture<WfstNet> f;
    f.path(word_steps({kA, kExt0}));
    DecResult r;
    ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
    ASSERT_EQ(3, r.wordCount);
    EXPECT_STREQ("-", r.words[2].text);
  }
}

// After the last frame, each pair of neighbouring HMM records must gain at
// least one whole unit of acoustic score; the network decoder checks only
// with network flag 4. Records of one triphone in a row count as one
// stretch: the gain is taken over the whole stretch. A refused path is
// logged at INFO with its unit and frames; wdec_param_unit_check off keeps
// it.
TEST(DecResult, AcousticCheck) {
  struct Case {
    float earlier, later;
    int kind;
    uint32_t flag;
    bool last;
    bool kept;
    int lastInput;  // triphone of the last record (2: the earlier record's)
    bool check = true;
  };
  const Case cases[] = {
      {10.2f, 10.9f, 1, 0, true, false, 3},
      {10.2f, 11.5f, 1, 0, true, true, 3},
      {10.2f, 10.9f, 1, 0, false, true, 3},
      {10.2f, 10.9f, 0, 4, true, false, 3},
      {10.2f, 11.5f, 0, 4, true, true, 3},
      {10.2f, 10.9f, 0, 0, true, true, 3},
      {10.2f, 9.0f, 1, 0, true, false, 3},
      // One stretch of triphone 2 from 2.0: 8.9 gained in all.
      {10.2f, 10.9f, 1, 0, true, true, 2},
      {10.2f, 10.9f, 0, 4, true, true, 2},
      // The stretch as a whole gains too little.
      {2.5f, 2.9f, 1, 0, true, false, 2},
      {2.5f, 2.9f, 0, 4, true, false, 2},
      // The check off: the refused paths above are kept.
      {10.2f, 10.9f, 1, 0, true, true, 3, false},
      {10.2f, 10.9f, 0, 4, true, true, 3, false},
      {10.2f, 9.0f, 1, 0, true, true, 3, false},
      {2.5f, 2.9f, 1, 0, true, true, 2, false},
      {2.5f, 2.9f, 0, 4, true, true, 2, false},
  };
  LogDestination::SetLogDestination(OXA_INFO, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.earlier << "/" << c.later << " kind " << c.kind << " flag " << c.flag
                 << " last " << c.last << " input " << c.lastInput << " check " << c.check);
    const std::vector<Step> steps = {{1, kA, 5, 2.0f, 3},
                                     {2, 0, 12, c.earlier, 5},
                                     {0, 0, 13, c.earlier, 5},
                                     {c.lastInput, kB, 14, c.later, 7}};
    DecResult r;
    logtest::Capture err(2);
    if (c.kind == 0) {
      Fixture<WfstNet> f;
      f.rig.net.finalNodesOnly = c.flag;
      f.dec.bLastFrame = c.last;
      f.dec.cfg->unit_check = c.check;
      f.path(steps);
      ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
      EXPECT_EQ(3u, f.dec.vWords.size());
    } else {
      Fixture<DecFsaNetMgr> f;
      f.dec.bLastFrame = c.last;
      f.dec.cfg->unit_check = c.check;
      f.path(steps);
      ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
      EXPECT_EQ(3u, f.dec.vWords.size());  // the words stay when rejected
    }
    const std::string logged = err.Get();
    EXPECT_EQ(c.kept ? 3 : 0, r.wordCount);
    EXPECT_EQ(c.kept ? 8 : 0, r.frameCount);
    // The refused unit and its frames: the last stretch (frames 6 and 7), or
    // with triphone 2 the stretch after the first record (frames 4 to 7).
    const std::string unit = c.lastInput == 3 ? "unit 3 over frames 6 to 7 gains acoustic score "
                                              : "unit 2 over frames 4 to 7 gains acoustic score ";
    EXPECT_EQ(!c.kept, logged.find("unit check: the path is refused, " + unit) != std::string::npos)
        << logged;
  }
  LogDestination::SetLogDestination(OXA_ERROR, "");
}

// The confidence of the worst word (wdec_param_confidence_unit 1): outputs
// 0 (the blank, free) to 4, one state a triphone, triphone t reading output
// t. Words A (triphones 1 and 2, frames 0 to 2) and B (3 and 4, frames 3 to
// 5); as a grammar compiles them, a word's label rides on the arc before its
// last. A's frames favour the path's outputs (10 natural units against -10),
// B's the blank (20 against the path's 5), so B is the worst word.
TEST(DecResult, WorstWordConfidence) {
  const int16_t good = 2560, poor = 1280, blank = 5120, low = -2560;
  const int path[6] = {1, 1, 2, 3, 3, 4};
  const std::vector<Step> steps = {
      {1, kA, 25, 20, 1}, {2, 0, 35, 30, 2}, {3, kB, 45, 40, 4}, {4, 0, 50, 45, 5}};
  const int32_t map[4] = {1, 2, 3, 4};
  // The loop's best after each frame (entries cost 1024 units): output 1
  // entered and kept (1536, 4096), output 2 entered (5632), then the blank,
  // free (10752, 15872, 20992).
  const double wordA = (30 * 256 - 2 * 1024 - 5632) / 3.0;            // 0
  const double wordB = (15 * 256 - 2 * 1024 - (20992 - 5632)) / 3.0;  // -4522.7
  const double whole = (45 * 256 - 4 * 1024 - 20992) / 6.0;
  for (int unit = 0; unit <= 1; ++unit) {
    for (int kind = 0; kind <= 1; ++kind) {
      SCOPED_TRACE(testing::Message() << "unit " << unit << " kind " << kind);
      auto run = [&](auto& f) {
        f.dec.nState_ = 1;
        f.dec.stateMap = map;
        f.dec.stateMapSize = 4;
        f.dec.bLastFrame = true;
        f.dec.cfg->unit_check = false;
        f.dec.cfg->confidence_unit = unit;
        f.dec.phoneLoop.start(5, {0}, VELM_OXA::PhoneLoop::kEntryPenalty);
        for (int t = 0; t < 6; ++t) {
          int16_t row[5] = {t < 3 ? low : blank, low, low, low, low};
          row[path[t]] = t < 3 ? good : poor;
          f.dec.phoneLoop.step(row);
        }
        EXPECT_EQ(20992, f.dec.phoneLoop.best());
        f.path(steps);
        EXPECT_NEAR(std::min(wordA, wordB), f.dec.worst_word_ratio(), 1e-9);
        EXPECT_NEAR(whole, f.dec.path_ratio(), 1e-9);
        DecResult r;
        ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
        // The network decoder measures the whole path whatever the unit.
        const double want = unit == 1 && kind == 1 ? wordB : whole;
        EXPECT_EQ(VELM_OXA::PhoneLoop::confidence(want), r.confidence);
        f.dec.stateMap = nullptr;
      };
      if (kind == 0) {
        Fixture<WfstNet> f;
        run(f);
      } else {
        Fixture<DecFsaNetMgr> f;
        run(f);
      }
    }
  }
}

// Frames wrap at 4096 in the records; the result unwraps them along the path
// (records follow each other at arc exits, far closer than 4096 frames).
TEST(DecResult, PathLongerThan4096Frames) {
  Fixture<DecFsaNetMgr> f;
  f.path({{1, kA, 1, 1, 100},
          {1, kB, 2, 2, 4095},
          {1, 0, 3, 3, 4096},
          {1, 0, 3, 3, 8000},
          {1, kC, 4, 4, 9000},
          {1, kEnd, 5, 5, 9003}});
  DecResult r;
  ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
  ASSERT_EQ(5, r.wordCount);
  EXPECT_EQ(9004, r.frameCount);
  EXPECT_EQ(100, r.words[1].endFrame);
  EXPECT_EQ(4095, r.words[2].endFrame);
  EXPECT_EQ(9000, r.words[3].endFrame);
  EXPECT_EQ(9003, r.words[4].endFrame);
}

TEST(DecResult, Getters) {
  Fixture<DecFsaNetMgr> g;
  Fixture<WfstNet> w;
  struct Case {
    int id;
    const char* grammar;
    const char* network;
  };
  const Case cases[] = {{kA, "A", "A"},       {kDash, "-", "-"},   {-1, "-", "-"},
                        {kExt1, "ext1", "-"}, {kExtOut, "-", "-"}, {kBegin, "<s>", "<s>"}};
  for (const Case& c : cases) {
    std::string s;
    EXPECT_EQ(0, g.dec.wDecGetWordStr(c.id, s));
    EXPECT_EQ(c.grammar, s) << c.id;
    EXPECT_EQ(0, w.dec.wDecGetWordStr(c.id, s));
    EXPECT_EQ(c.network, s) << c.id;
  }
  EXPECT_EQ(7, g.dec.wDecGetFinalnodeId());
  EXPECT_EQ(0, g.dec.wDecGetFSASlotId("city"));  // the first of equal names
  EXPECT_EQ(1, g.dec.wDecGetFSASlotId("name"));
  EXPECT_EQ(-1, g.dec.wDecGetFSASlotId("nam"));
  EXPECT_EQ(-1, g.dec.wDecGetFSASlotId(nullptr));
  EXPECT_EQ(-1, w.dec.wDecGetFSASlotId("city"));

  // No final node: -1, "-" and -1.
  g.dec.pFinalNode = nullptr;
  std::string s;
  EXPECT_EQ(-1, g.dec.wDecGetFinalnodeId());
  EXPECT_EQ(0, g.dec.wDecGetWordStr(kExt0, s));
  EXPECT_EQ("-", s);
  EXPECT_EQ(-1, g.dec.wDecGetFSASlotId("city"));
}

// Slot names from the final grammar network's word network, and the
// acoustic adjustment of words in flagged slots.
TEST(DecResult, SlotNamesAndAdjustment) {
  struct Case {
    const char* name;
    std::vector<int> words;
    float beginAc;
    bool flagged;
    const char* slot1;  // null: no names
    float ac;
  };
  // innerFrames 20, innerAc 25, slot frames 10, slot acoustic 15, d 0:
  // 60 + (1 - 30 / 75) x (2 - 1) x 15 = 69.
  const Case cases[] = {
      {"flagged slot adjusted", {kBegin, kA, kB, kEnd}, 15.0f, true, "city", 69.0f},
      {"slot not flagged", {kBegin, kA, kB, kEnd}, 15.0f, false, "city", 60.0f},
      {"zero inner acoustic score", {kBegin, kA, kB, kEnd}, 40.0f, true, "city", 60.0f},
      {"list not accepted", {kBegin, kB, kA, kEnd}, 15.0f, true, nullptr, 60.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture<DecFsaNetMgr> f;
    FsaRes& res = f.rig.res;
    res.slotNames = {"city", "name"};
    res.wordNet.assign(4, WordNetNodeMin());
    res.wordNet[0].push_back(WordNetArcMin{kA, 0, 1, 0});
    res.wordNet[1].push_back(WordNetArcMin{kB, 1, 2, 0});
    res.wordNet[2].push_back(WordNetArcMin{kEnd, 255, 3, 0});
    res.slotFlags[MurmurHash::MurmurHash64A("city", 4, 0)] = c.flagged;
    f.dec.cfg->fsa_slot_enhance = 2.0f;
    f.path({{1, c.words[0], 20, c.beginAc, 10},
            {1, c.words[1], 40, 30, 20},
            {1, c.words[2], 50, 40, 30},
            {1, c.words[3], 70, 60, 40}});
    DecResult r;
    ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
    ASSERT_EQ(4, r.wordCount);
    EXPECT_EQ(41, r.frameCount);
    EXPECT_FLOAT_EQ(c.ac, r.acScore);
    EXPECT_EQ(nullptr, r.words[0].slotName);
    EXPECT_EQ(nullptr, r.words[3].slotName);
    if (c.slot1 == nullptr) {
      EXPECT_EQ(nullptr, r.words[1].slotName);
      EXPECT_TRUE(f.dec.vSlotNames.empty());
    } else {
      ASSERT_NE(nullptr, r.words[1].slotName);
      EXPECT_STREQ(c.slot1, r.words[1].slotName);
      EXPECT_STREQ("name", r.words[2].slotName);
    }
  }
}

// The lattice a decoder hands out, by its configured kind.
TEST(DecResult, LatticeChoice) {
  struct Case {
    const char* type;
    bool nbest;
    int ret;
    bool lattice;
    int arcs;
  };
  const Case cases[] = {
      {"wfst", false, 0, true, 5},  // 0-1 <s>, 1-3 A, 3-2 B, 2-4 </s>, 4 terminator
      {"fsa", false, 0, false, 0},  // no N-best asked: nothing, frames read 0
      {"fsa", true, 0, true, 5},    // renumbered, no epsilon arcs
      {"multifsa", true, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Fixture<DecFsaNetMgr> f;
    f.dec.cfg->decoderNetType = c.type;
    f.dec.cfg->fsa_nbest = c.nbest;
    f.dec.cfg->fsa_slot_nbest = false;
    f.path(word_steps({kA, kB}));
    void* lat = &f;
    int kind = 7;
    EXPECT_EQ(c.ret, f.dec.wDecGenerateLattice(&lat, kind));
    EXPECT_EQ(7, kind);
    if (!c.lattice) {
      EXPECT_EQ(&f, lat);
      EXPECT_EQ(0, f.dec.wDecGetDecFrame());
      continue;
    }
    ASSERT_EQ(f.dec.lattice.get(), lat);
    EXPECT_EQ(c.arcs, f.dec.lattice->nArcNum);
    const LatticeVelm<int>& lat2 = *f.dec.lattice;
    for (size_t n = 0; n < lat2.vNodes.size(); ++n)
      for (const LatticeVelmArc<int>* a = lat2.vNodes[n].pFirstArc; a != nullptr; a = a->pNext)
        EXPECT_TRUE(a->nWordId != 0 || a->nToNode == -lat2.nEndNode) << n;
  }
}

// Grammar lattices up to 1023 nodes and 1535 arcs (before epsilon removal)
// are made; one node or arc more gives 12015 and no lattice.
TEST(DecResult, GrammarLatticeLimits) {
  struct Case {
    int records;       // on one path: records + 3 nodes
    int alternatives;  // extra arcs, each an equal-score alternative
    int ret;
  } cases[] = {{1020, 0, 0}, {1021, 0, 12015}, {100, 1432, 0}, {100, 1433, 12015}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " " + std::to_string(c.alternatives));
    Fixture<DecFsaNetMgr> f;
    f.dec.cfg->decoderNetType = "fsa";
    f.dec.cfg->fsa_nbest = true;
    f.path(word_steps(std::vector<int>(static_cast<size_t>(c.records), kA)));
    std::vector<path_score_acscore> alts(static_cast<size_t>(c.alternatives));
    int left = c.alternatives;
    for (size_t i = 1; i < f.paths.size() && left > 0; ++i) {
      tagPath& p = f.paths[i];
      const int k = left < 15 ? left : 15;
      p.pAltScores = &alts[static_cast<size_t>(c.alternatives - left)];
      p.nAltCount = static_cast<uint16_t>(k);
      for (int j = 0; j < k; ++j) p.pAltScores[j] = {p.nScore, p.nAcouScore, p.pPrev};
      left -= k;
    }
    ASSERT_EQ(0, left);
    void* lat = &f;
    int kind = 0;
    EXPECT_EQ(c.ret, f.dec.wDecGenerateLattice(&lat, kind));
    const size_t nodes = f.dec.fsaTempLattice.vNodes.size();
    const int arcs = f.dec.fsaTempLattice.nArcNum;
    EXPECT_EQ(c.ret == 0 ? 1 : 0, (nodes == 1023u) + (arcs == 1535)) << nodes << " " << arcs;
    if (c.ret == 0) {
      EXPECT_EQ(f.dec.lattice.get(), lat);
      EXPECT_GE(f.dec.lattice->nArcNum, c.records + 3);
    } else {
      EXPECT_EQ(nullptr, lat);
    }
  }
}

// The grammar lattice is composed with the final grammar's word network:
// its arcs name their slots, and it prints as expected.
TEST(DecResult, GrammarLatticeComposedAndPrinted) {
  Fixture<DecFsaNetMgr> f;
  f.dec.cfg->decoderNetType = "fsa";
  f.dec.cfg->fsa_nbest = true;
  // 0 -A (city)-> 1 -B (no slot)-> 2 -</s>-> 3
  f.rig.res.wordNet.assign(4, WordNetNodeMin());
  f.rig.res.wordNet[0].push_back(WordNetArcMin{kA, 0, 1, 0});
  f.rig.res.wordNet[1].push_back(WordNetArcMin{kB, 255, 2, 0});
  f.rig.res.wordNet[2].push_back(WordNetArcMin{kEnd, 255, 3, 0});
  f.path(word_steps({kA, kB}));
  void* lat = nullptr;
  int kind = 0;
  ASSERT_EQ(0, f.dec.wDecGenerateLattice(&lat, kind));
  ASSERT_EQ(f.dec.lattice.get(), lat);
  const LatticeVelm<int>& l = *f.dec.lattice;
  EXPECT_EQ(4, l.nEndNode);
  ASSERT_NE(nullptr, l.get_node(1).pFirstArc);
  EXPECT_EQ(f.rig.res.slotNames[0].c_str(), l.get_node(1).pFirstArc->pWord);
  EXPECT_EQ(nullptr, l.get_node(2).pFirstArc->pWord);
  oxa_test::TempDir dir;
  ASSERT_EQ(0, f.dec.wDecPrintLattice(lat, dir.file("lat.txt").c_str()));
  EXPECT_EQ(
      "0         1         1  <s>  0.000000  0.000000  0.000000\n"
      "1         2         3  A  15.000000  5.000000  20.000000\n"
      "2         3         4  B  15.000000  5.000000  20.000000\n"
      "3         4         2  </s>  0.000000  0.000000  0.000000\n",
      dir.read("lat.txt"));
  // A second utterance gives the same lattice from the kept storage.
  ASSERT_EQ(0, f.dec.wDecGenerateLattice(&lat, kind));
  ASSERT_EQ(0, f.dec.wDecPrintLattice(lat, dir.file("lat2.txt").c_str()));
  EXPECT_EQ(dir.read("lat.txt"), dir.read("lat2.txt"));
}

// Once a decoder's lattice storage has grown, the lattices of later
// utterances allocate nothing: generation, and for grammars epsilon removal
// and the composition.
template <class T>
void expect_no_lattice_allocation(Fixture<T>& f, const char* type) {
  SCOPED_TRACE(type);
  f.dec.cfg->decoderNetType = type;
  f.dec.cfg->fsa_nbest = true;
  std::vector<int> words;
  for (int i = 0; i < 300; ++i) words.push_back(i % 2 == 0 ? kA : kB);
  f.path(word_steps(words));
  // Every record also reaches its predecessor by an equal alternative.
  std::vector<path_score_acscore> alts(f.paths.size());
  for (size_t i = 1; i < f.paths.size(); ++i) {
    tagPath& p = f.paths[i];
    alts[i] = {p.nScore, p.nAcouScore, p.pPrev};
    p.pAltScores = &alts[i];
    p.nAltCount = 1;
  }
  void* lat = nullptr;
  int kind = 0;
  ASSERT_EQ(0, f.dec.wDecGenerateLattice(&lat, kind));  // warm-up
  const int arcs = f.dec.lattice->nArcNum;
  const long before = counting_new::count().load();
  for (int utterance = 0; utterance < 2; ++utterance) {
    ASSERT_EQ(0, f.dec.wDecGenerateLattice(&lat, kind));
    ASSERT_EQ(arcs, f.dec.lattice->nArcNum);
  }
  EXPECT_EQ(before, counting_new::count().load());
}

TEST(DecResult, LatticesAllocateNothingOnceGrown) {
  Fixture<WfstNet> net;
  expect_no_lattice_allocation(net, "wfst");
  Fixture<DecFsaNetMgr> grammar;
  // Node 0 takes A to 1, node 1 takes B to 0 (slot "name"), and may end.
  grammar.rig.res.wordNet.assign(3, WordNetNodeMin());
  grammar.rig.res.wordNet[0].push_back(WordNetArcMin{kA, 0, 1, 0});
  grammar.rig.res.wordNet[1].push_back(WordNetArcMin{kB, 1, 0, 0});
  grammar.rig.res.wordNet[0].push_back(WordNetArcMin{kEnd, 255, 2, 0});
  std::sort(grammar.rig.res.wordNet[0].begin(), grammar.rig.res.wordNet[0].end(), sort_by_wordid);
  expect_no_lattice_allocation(grammar, "fsa");
  EXPECT_GT(grammar.dec.lattice->nEndNode, 300);  // composed: the grammar took every word
}

// The ordering rules against a plain reference over random word paths.
std::vector<int> reference_order(const std::vector<int>& path, int language, bool* patched) {
  std::vector<int> collected;
  for (int w : path)
    if (w != 0 && !(w == 393 && language == 4)) collected.push_back(w);
  std::vector<int> out;
  *patched = false;
  if (collected.size() < 2) return out;
  if (collected.front() != kBegin) out.push_back(kBegin);
  int number = 0;
  for (size_t i = 0; i < collected.size(); ++i) {
    if (collected[i] == kPatch) {
      *patched = true;
      continue;
    }
    const int k = number++;
    if (collected[i] == kBegin && k != 0) continue;
    if (collected[i] == kEnd && i + 1 != collected.size()) continue;
    out.push_back(collected[i]);
  }
  return out;
}

TEST(DecResult, RandomPathsMatchReference) {
  std::mt19937 rng(21);
  Fixture<WfstNet> f;  // one decoder: its construction is the costly part
  const int labels[] = {0, kBegin, kEnd, kA, kB, kPatch, kPatchShort, 393, kDash, 17};
  for (int iter = 0; iter < 300; ++iter) {
    std::vector<int> path(rng() % 7);
    for (int& w : path) w = labels[rng() % 10];
    const int language = 3 + static_cast<int>(rng() % 2);
    bool patched = false;
    const std::vector<int> expect = reference_order(path, language, &patched);
    f.dec.language = language;
    f.dec.bPatched = 0;
    f.path(word_steps(path));
    DecResult r;
    ASSERT_EQ(0, f.dec.wDecGetResult(r, false));
    ASSERT_EQ(expect, ids(r)) << iter;
    EXPECT_EQ(patched, f.dec.bPatched != 0) << iter;
    for (int i = 0; i < r.wordCount; ++i) {
      const int id = r.words[i].wordId;
      EXPECT_STREQ(id < kWords ? f.table.texts[id].c_str() : "-", r.words[i].text);
    }
  }
}

}  // namespace
