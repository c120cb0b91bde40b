// A single decoder as an object: what a start refuses (and that a refused
// start leaves it stopped with nothing bound), the frame configuration
// checks, frame skipping and sub-frames, reset and stop, the instance
// parameters and session id, replacement checks, the debug line file, the
// result slots before a start, a running decoder destroyed, and no
// allocation in the frames of an utterance once the decoder has warmed up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "counting_new.h"
#include "dec_search_fixture.h"
#include "hottree/hot_tree.h"
#include "w_dec_interface_mgr.h"
#include "w_oxa/test_util.h"

namespace {

using namespace dec_test;

typedef wDecDecoder<WfstNet> NetDecoder;
typedef wDecDecoder<DecFsaNetMgr> GrammarDecoder;

// Each line is source, target, input label, output label and optional weight; the lone 3 is the
// final state. Labels 1 to 3 need scores, label 3 loops on state 1, and the last arc has input
// label 0. Output label 0 stands for no word.
const char kNet[] = "0 1 1 3\n1 2 2 0 0.5\n1 1 3 0\n2 3 0 4 1\n3\n";

// The configuration is passed by value, so the address given to the decoder is good only during
// this call. Callers may change their own copy afterwards without touching the started decoder.
int start(DecInst& dec, std::vector<tagDecResSet>& entries, CFG_OXA_DEC c) {
  return dec.wDecStart(entries.data(), static_cast<int>(entries.size()), 0, &c);
}

// Stopped, with nothing bound: stop refuses, and no tree is left.
template <class T>
void expect_stopped(wDecDecoder<T>& dec) {
  EXPECT_EQ(0, dec.bRunning);
  EXPECT_EQ(nullptr, dec.wDecGetHotTree());
  EXPECT_EQ(nullptr, dec.binding.net);
  // No search node may remain active, or a later start would not begin from an empty pool.
  EXPECT_EQ(0, dec.nodePool->active());
  // 12004 is the answer of a decoder that is not running, which makes this call a check and not a
  // clean-up.
  EXPECT_EQ(12004, dec.wDecStop());
}

// Each case breaks one thing in otherwise sound inputs. The entry count has to be 1 to 19: 19
// starts, 0 and 20 give 12015. An unknown type gives 12013, and resources that are absent or do
// not fit each other or the configuration give 12014.
TEST(DecDecoder, StartRefusals) {
  struct Case {
    const char* what;
    int code;
    // A plain function pointer, so the lambdas in the table cannot capture: they may change only
    // the inputs and the configuration they are handed.
    void (*spoil)(WfstInputs&, CFG_OXA_DEC&);
  } cases[] = {
      {"no entries", 12015, [](WfstInputs& in, CFG_OXA_DEC&) { in.entries.clear(); }},
      {"20 entries", 12015,
       [](WfstInputs& in, CFG_OXA_DEC&) {
         while (in.entries.size() < 20) in.add(in.map.get(), "RES_MAP");
       }},
      {"19 entries", 0,
       [](WfstInputs& in, CFG_OXA_DEC&) {
         while (in.entries.size() < 19) in.add(in.map.get(), "RES_MAP");
       }},
      {"unknown type", 12013, [](WfstInputs& in, CFG_OXA_DEC&) { in.add(&in.words, "WORDS"); }},
      {"no state map", 12014,
       [](WfstInputs& in, CFG_OXA_DEC&) { in.entries.erase(in.entries.begin() + 1); }},
      {"map value beyond the scores", 12014,
       [](WfstInputs& in, CFG_OXA_DEC&) { in.map->stateUnits[2] = kDim; }},
      {"negative map value", 12014,
       [](WfstInputs& in, CFG_OXA_DEC&) { in.map->stateUnits[0] = -1; }},
      {"fewer scores than the map names", 12014,
       [](WfstInputs&, CFG_OXA_DEC& c) { c.nDimSplitStep = 10; }},
      {"labels beyond the map for 3 states", 12014,
       [](WfstInputs&, CFG_OXA_DEC& c) { c.state_count = 3; }},
      {"silence arc beyond 16 scores", 12014,
       [](WfstInputs&, CFG_OXA_DEC& c) { c.nTriphoneSpecialID = 2; }},
      {"blank triphone beyond the map", 12014,
       [](WfstInputs& in, CFG_OXA_DEC&) {
         // The entries hold raw pointers, so they are rebuilt once the table they point at has
         // been replaced.
         in.triphones = triphone_table(5, true);
         in.make_entries();
       }},
      {"emitting arc without a label", 12014,
       [](WfstInputs& in, CFG_OXA_DEC&) {
         // The network is changed in its plain form and attached anew; the entries are then
         // rebuilt, since they would still point at the old one.
         wfst_writer::Network n = in.plain;
         n.arcs[0].input = 0;
         in.net = attach(n);
         in.make_entries();
       }},
  };
  for (const Case& c : cases) {
    // Made afresh for each case because the case damages it, and declared before the decoder so
    // that it outlives it.
    std::unique_ptr<WfstInputs> in = wfst_inputs(kNet, 3, 1);
    CFG_OXA_DEC cfg = wide_config(1);
    c.spoil(*in, cfg);
    NetDecoder dec;
    EXPECT_EQ(c.code, start(dec, in->entries, cfg)) << c.what;
    if (c.code == 0) {
      // The one sound case also shows that a second start is refused while the decoder runs.
      EXPECT_EQ(12005, start(dec, in->entries, cfg)) << c.what;
      EXPECT_EQ(0, dec.wDecStop()) << c.what;
      continue;
    }
    expect_stopped(dec);
    // The same decoder starts on sound inputs afterwards.
    std::unique_ptr<WfstInputs> good = wfst_inputs(kNet, 3, 1);
    EXPECT_EQ(0, start(dec, good->entries, wide_config(1))) << c.what;
    // These inputs are declared after the decoder and end before it, so the decoder has to be
    // stopped while they still exist.
    EXPECT_EQ(0, dec.wDecStop());
  }
}

// The damaged grammar is accepted by the manager, so it is the decoder's start that has to find an
// index or a count that leads out of the network or the map.
TEST(DecDecoder, GrammarStartRefusals) {
  struct Case {
    const char* what;
    void (*spoil)(FsaRes&);
  } cases[] = {
      {"arc beyond its network", [](FsaRes& r) { r.nodes[1].arcs->setTo(9); }},
      {"chain longer than its count", [](FsaRes& r) { r.nodes[1].setArcCount(1); }},
      {"triphone beyond the map", [](FsaRes& r) { r.nodes[1].arcs->set(2, 40, 0); }},
      {"final node beyond its network", [](FsaRes& r) { r.finalNodes.push_back(5); }},
  };
  for (const Case& c : cases) {
    // 0 -> 1 -> 2 (final), two arcs from 1.
    FsaRes res;
    // One node more than nodeCount says; the network proper is nodes 0 to 2.
    res.nodes.resize(4);
    // k = 0 gives the arc from 0 to 1 with triphone 1; k = 1 and k = 2 give two arcs from 1 to 2
    // with triphones 2 and 3. The second case then lowers node 1's arc count to 1 while two arcs
    // hang on it.
    for (int k : {0, 1, 2}) {
      tagFsaTriphoneNetArc* a = res.newArc();
      a->set(k == 0 ? 1 : 2, 1 + k, 0);
      res.nodes[k == 0 ? 0 : 1].pushArc(a);
    }
    res.nodeCount = 3;
    res.finalNodes = {2};
    res.finalNodeCount = 1;
    // Spoiling comes after the counts are set. The extra final node 5 leaves finalNodeCount at 1,
    // so the start cannot rely on that count to notice it.
    c.spoil(res);
    GrammarInputs in;
    tagDecResSet e;
    std::memset(&e, 0, sizeof e);
    e.pRes = &res;
    // Has to succeed even on the spoiled network; otherwise the refusal below would not be the
    // decoder's.
    ASSERT_EQ(0, in.mgr.set_FsaMgr_res(&e, 1));
    in.map = state_map(3, 1);
    WordSymsRes words;
    std::unique_ptr<TriphoneSyms> tri = triphone_table(3, false);
    in.add(&in.mgr, "FSA_NET");
    in.add(in.map.get(), "RES_MAP");
    in.add(&words, "WORDSYMS");
    in.add(tri.get(), "TRIPHONESYMS");
    GrammarDecoder dec;
    CFG_OXA_DEC cfg = wide_config(1);
    // The configuration has to name the grammar type to match the decoder made here.
    cfg.decoderNetType = "fsa";
    EXPECT_EQ(12014, start(dec, in.entries, cfg)) << c.what;
    expect_stopped(dec);
  }
}

// These starts all succeed: the values are checked at the frame call, because parameters can still
// change while the decoder runs. A refused frame returns 12014, whereas a skipped one returns 0;
// neither is counted.
TEST(DecDecoder, FrameConfigurationChecks) {
  struct Case {
    const char* what;
    // Null where the case leaves the start's configuration as it is.
    void (*before)(CFG_OXA_DEC&);  // the start's configuration
    // Null where nothing changes after the start.
    void (*after)(NetDecoder&);    // changes once started
    int code;
    int frames;  // frameCount after two calls
  } cases[] = {
      {"4 states", [](CFG_OXA_DEC& c) { c.state_count = 4; }, nullptr, 12014, 0},
      {"0 states", [](CFG_OXA_DEC& c) { c.state_count = 0; }, nullptr, 12014, 0},
      {"5 sub-frames", nullptr,
       [](NetDecoder& d) { d.wDecSetParameter("wdec_param_nFrameSplit", "5"); }, 12014, 0},
      {"15005 scores", [](CFG_OXA_DEC& c) { c.nDimSplitStep = 15005; }, nullptr, 12014, 0},
      {"fewer scores than checked", nullptr,
       [](NetDecoder& d) { d.wDecSetParameter("wdec_param_nDimSplitStep", "15"); }, 12014, 0},
      {"more scores than checked", nullptr,
       [](NetDecoder& d) { d.wDecSetParameter("wdec_param_nDimSplitStep", "17"); }, 0, 2},
      {"negative dialects", nullptr,
       [](NetDecoder& d) { d.wDecSetParameter("wdec_param_nDialects", "-1"); }, 12014, 0},
      {"states changed, then reset", nullptr,
       [](NetDecoder& d) {
         // The start checked the resources for one state. The reset does not make the new count a
         // checked one, so frames are still refused.
         d.wDecSetParameter("wdec_param_state_count", "2");
         d.wDecReset();
       },
       12014, 0},
      {"skip mask 1", [](CFG_OXA_DEC& c) { c.DecSkipMask = 1; }, nullptr, 0, 0},
      {"skip mask 2", [](CFG_OXA_DEC& c) { c.DecSkipMask = 2; }, nullptr, 0, 0},
      {"skip mask 3", [](CFG_OXA_DEC& c) { c.DecSkipMask = 3; }, nullptr, 0, 0},
      {"skip mask 4", [](CFG_OXA_DEC& c) { c.DecSkipMask = 4; }, nullptr, 0, 2},
      {"no sub-frames", [](CFG_OXA_DEC& c) { c.nFrameSplit = 0; }, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<WfstInputs> in = wfst_inputs(kNet, 3, 1);
    CFG_OXA_DEC cfg = wide_config(1);
    if (c.before != nullptr) c.before(cfg);
    NetDecoder dec;
    ASSERT_EQ(0, start(dec, in->entries, cfg)) << c.what;
    if (c.after != nullptr) c.after(dec);
    // 20 values are enough for the widest accepted case, 17 scores. With 15005 the call has to
    // refuse before it reads the frame.
    std::vector<int16_t> f(20, 5);
    EXPECT_EQ(c.code, dec.wDecProcessFrame(f.data(), false)) << c.what;
    // The second call gives the same code: a refusal neither stops the decoder nor wears off.
    EXPECT_EQ(c.code, dec.wDecProcessFrame(f.data(), false)) << c.what;
    EXPECT_EQ(c.frames, dec.wDecGetDecFrame()) << c.what;
  }
}

// Splitting a call into sub-frames must change nothing but the number of calls, so the decoder fed
// one sub-frame at a time serves as the reference.
TEST(DecDecoder, SubFramesAtTheirOffsets) {
  // Two sub-frames of 16 scores and 3 dialect values per call, against the
  // same sub-frames one per call.
  std::unique_ptr<WfstInputs> in = wfst_inputs(kNet, 3, 2);
  NetDecoder split, single;
  CFG_OXA_DEC c = wide_config(2);
  c.nDialects = 3;
  ASSERT_EQ(0, start(single, in->entries, c));
  // Changed only after the first decoder has started; that one keeps the unsplit configuration,
  // since start() works on a copy.
  c.nFrameSplit = 2;
  ASSERT_EQ(0, start(split, in->entries, c));
  std::mt19937 rng(3);
  // Each sub-frame is its scores followed by its dialect values: 16 + 3 = 19 values, 38 in all,
  // with the second one starting at index 19.
  std::vector<int16_t> both(2 * (kDim + 3));
  for (int t = 0; t < 8; ++t) {
    // Values from -1000 to 999. The cast to int comes before the subtraction because the
    // generator's type is unsigned and would wrap below zero.
    for (int16_t& v : both) v = static_cast<int16_t>(static_cast<int>(rng() % 2000) - 1000);
    ASSERT_EQ(0, split.wDecProcessFrame(both.data(), false));
    ASSERT_EQ(0, single.wDecProcessFrame(both.data(), false));
    ASSERT_EQ(0, single.wDecProcessFrame(both.data() + kDim + 3, false));
  }
  ASSERT_EQ(0, split.wDecProcessFrame(nullptr, true));
  ASSERT_EQ(0, single.wDecProcessFrame(nullptr, true));
  // Sub-frames are counted, not calls: 8 calls of 2 make 16.
  EXPECT_EQ(16, split.wDecGetDecFrame());
  const RefResult a = decoded(split), b = decoded(single);
  // Without this check two empty results would compare equal and prove nothing.
  ASSERT_TRUE(a.found);
  EXPECT_EQ(b.score, a.score);
  EXPECT_EQ(b.ac, a.ac);
  EXPECT_EQ(b.words, a.words);
}

// A reset goes back to the state right after a start and keeps the decoder running; a stop ends
// the run, and from then on both calls answer 12004.
TEST(DecDecoder, ResetAndStop) {
  std::unique_ptr<WfstInputs> in = wfst_inputs(kNet, 3, 1);
  NetDecoder dec;
  std::vector<int16_t> f(kDim, 1);
  EXPECT_EQ(0, dec.wDecProcessFrame(f.data(), false));  // stopped: ignored
  EXPECT_EQ(0, dec.wDecGetDecFrame());
  EXPECT_EQ(12004, dec.wDecReset());
  ASSERT_EQ(0, start(dec, in->entries, wide_config(1)));
  for (int t = 0; t < 5; ++t) ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
  // The search has to have spread beyond its first node, or the checks after the reset would hold
  // without it.
  EXPECT_GT(dec.nodePool->active(), 1);
  ASSERT_EQ(0, dec.wDecReset());
  EXPECT_EQ(0, dec.wDecGetDecFrame());
  EXPECT_EQ(nullptr, dec.pMaxPath);
  EXPECT_EQ(1, dec.nodePool->active());
  // The one node left active is node 0, from which the next utterance begins.
  ASSERT_NE(nullptr, dec.nodePool->find(0));
  // Summed over all the lists, so a node left behind in one of them would show.
  size_t listed = 0;
  for (const auto& list : dec.activeLists) listed += list.size();
  EXPECT_EQ(1u, listed);
  EXPECT_EQ(0, dec.nActiveArcs);
  ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
  EXPECT_EQ(1, dec.wDecGetDecFrame());  // frames count from 1 again
  EXPECT_EQ(0, dec.wDecStop());
  EXPECT_EQ(0, dec.wDecGetDecFrame());
  EXPECT_EQ(12004, dec.wDecStop());
  EXPECT_EQ(12004, dec.wDecReset());
}

TEST(DecDecoder, InstanceParameters) {
  CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
  // The value is in place only while the decoder is made and is taken back right after. That the
  // decoder still reports it shows that it keeps a copy of its own.
  CFG_OXA_DEC::get_inst().decoderNetType = "fsa";
  NetDecoder dec;
  CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
  char buf[300];
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_decoderNetType", buf, sizeof buf));
  EXPECT_STREQ("fsa", buf);  // the engine-wide text when it was made
  // A key that is unknown, null or not settable gives 12013, and so does text that does not parse,
  // such as 25.5 for a whole number. A null value gives 12014.
  struct Case {
    const char* key;
    const char* value;
    int code;
  } cases[] = {{"wdec_param_BeamThreshold", "25", 0},
               {"wdec_param_BeamThreshold", "25.5", 12013},
               {"wdec_param_normal_count", "1", 12013},
               {"wdec_param_special_count", "1", 12013},
               {"wdec_param_nosuch", "1", 12013},
               {nullptr, "1", 12013},
               {"wdec_param_BeamThreshold", nullptr, 12014},
               {"wdec_param_decoderNetType", "wfst", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.code, dec.wDecSetParameter(c.key, c.value)) << (c.key ? c.key : "null");
  // The refused 25.5 and the null value have left the accepted 25 in place.
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_BeamThreshold", buf, sizeof buf));
  EXPECT_STREQ("25", buf);
  // "25" needs 3 bytes with its terminator, so a buffer of 2 is refused.
  EXPECT_EQ(12010, dec.wDecGetParameter("wdec_param_BeamThreshold", buf, 2));
  EXPECT_EQ(12013, dec.wDecGetParameter("wdec_param_special_none", buf, sizeof buf));
  EXPECT_EQ(12013, dec.wDecGetParameter(nullptr, buf, sizeof buf));
  // The type parameter was "fsa" at first and is "wfst" by now; neither decides what this object
  // is.
  EXPECT_EQ(0, dec.wDecGetDecoderType());  // its kind stays
  // The session id: empty at first, at most 255 characters.
  std::strcpy(buf, "#");
  // The buffer holds "#" beforehand, so an empty id has to be written and not merely left out.
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_sid", buf, sizeof buf));
  EXPECT_STREQ("", buf);
  const std::string longId(300, 's');
  // An id that is too long is cut, not refused.
  ASSERT_EQ(0, dec.wDecSetParameter("wdec_param_sid", longId.c_str()));
  // 255 characters need 256 bytes with the terminator: 255 is one too few, 256 just fits.
  EXPECT_EQ(12010, dec.wDecGetParameter("wdec_param_sid", buf, 255));
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_sid", buf, 256));
  EXPECT_EQ(longId.substr(0, 255), buf);
  // The bonus per word: 0 to 50 score units, and at most half the beam (25
  // here); a beam below twice the bonus is refused in turn. The unit check:
  // on or off. What the confidence measures: 0 or 1.
  const struct {
    // The rows run in order on one decoder, and each builds on the values accepted before it. With
    // beam 25 the bonus may reach 12.5, so 12.6 fails; with bonus 12.5 a beam of 24 fails, as half
    // of it is 12. At beam 200 the fixed limit of 50 applies. With bonus 50 a beam of 99 fails,
    // and with 7.5 a beam of 14 fails while 15 fits exactly. Moving a row changes what the later
    // ones should give.
    const char* key;
    const char* value;
    int code;
  } bonus[] = {
      {"wdec_param_word_bonus", "-0.5", 12014},    {"wdec_param_word_bonus", "nan", 12014},
      {"wdec_param_word_bonus", "inf", 12014},     {"wdec_param_word_bonus", "12.6", 12014},
      {"wdec_param_word_bonus", "5,5", 12013},     {"wdec_param_word_bonus", "0", 0},
      {"wdec_param_word_bonus", "12.5", 0},        {"wdec_param_BeamThreshold", "24", 12014},
      {"wdec_param_BeamThreshold", "200", 0},      {"wdec_param_word_bonus", "50", 0},
      {"wdec_param_word_bonus", "50.5", 12014},    {"wdec_param_BeamThreshold", "99", 12014},
      {"wdec_param_word_bonus", "7.5", 0},         {"wdec_param_BeamThreshold", "14", 12014},
      {"wdec_param_BeamThreshold", "15", 0},       {"wdec_param_unit_check", "on", 12013},
      {"wdec_param_unit_check", "0", 0},           {"wdec_param_confidence_unit", "2", 12014},
      {"wdec_param_confidence_unit", "-1", 12014}, {"wdec_param_confidence_unit", "word", 12013},
      {"wdec_param_confidence_unit", "1", 0},
  };
  for (const auto& b : bonus)
    EXPECT_EQ(b.code, dec.wDecSetParameter(b.key, b.value)) << b.key << " " << b.value;
  // The values read back are the last accepted ones; the refused rows after them changed nothing.
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_word_bonus", buf, sizeof buf));
  EXPECT_STREQ("7.5", buf);
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_BeamThreshold", buf, sizeof buf));
  EXPECT_STREQ("15", buf);
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_unit_check", buf, sizeof buf));
  EXPECT_STREQ("0", buf);
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_confidence_unit", buf, sizeof buf));
  EXPECT_STREQ("1", buf);
  // A start and stop: the instance's values end, the session id stays.
  std::unique_ptr<WfstInputs> in = wfst_inputs(kNet, 3, 1);
  ASSERT_EQ(0, dec.wDecStart(in->entries.data(), static_cast<int>(in->entries.size()), 0, nullptr));
  // Set while the decoder runs, so the stop has to drop this value as well as those set before the
  // start.
  ASSERT_EQ(0, dec.wDecSetParameter("wdec_param_HistogramThreshold", "77"));
  ASSERT_EQ(0, dec.wDecStop());
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_BeamThreshold", buf, sizeof buf));
  // 20 and 3000 are the engine-wide values, which the test put back to their defaults at its
  // beginning.
  EXPECT_STREQ("20", buf);
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_HistogramThreshold", buf, sizeof buf));
  EXPECT_STREQ("3000", buf);
  ASSERT_EQ(0, dec.wDecGetParameter("wdec_param_sid", buf, 256));
  EXPECT_EQ(longId.substr(0, 255), buf);
}

// Replacement is open only between a start or reset and the first frame; outside that span the
// answer is 12011. A list that contains symbol tables gives 12013 even within it.
TEST(DecDecoder, ReplacementListChecks) {
  std::unique_ptr<WfstInputs> in = wfst_inputs(kNet, 3, 1);
  NetDecoder dec;
  // The first two entries only, which leaves the symbol tables out.
  std::vector<tagDecResSet> two(in->entries.begin(), in->entries.begin() + 2);
  EXPECT_EQ(12011, dec.wDecUpdateDecRes(two.data(), 2));  // never started
  ASSERT_EQ(0, start(dec, in->entries, wide_config(1)));
  EXPECT_EQ(0, dec.wDecUpdateDecRes(two.data(), 2));
  EXPECT_EQ(12013, dec.wDecUpdateDecRes(in->entries.data(), 4));  // symbol tables
  std::vector<int16_t> f(kDim, 0);
  ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
  EXPECT_EQ(12011, dec.wDecUpdateDecRes(two.data(), 2));
  // The frame just decoded had closed the span; the reset opens it again without a new start.
  ASSERT_EQ(0, dec.wDecReset());
  EXPECT_EQ(0, dec.wDecUpdateDecRes(two.data(), 2));
  ASSERT_EQ(0, dec.wDecStop());
  EXPECT_EQ(12011, dec.wDecUpdateDecRes(two.data(), 2));
}

TEST(DecDecoder, DebugLineFile) {
  oxa_test::TempDir dir;
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // The decoder writes its debug file into the current directory, so the test moves into a
  // temporary one and goes back at the end, before that directory is removed.
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  std::unique_ptr<WfstInputs> in = wfst_inputs(kNet, 3, 1);
  NetDecoder dec;
  // The file name is made from the last part of the id: what comes before the last slash or
  // backslash is dropped, and so is the last extension. This one gives "name.part", so the id
  // cannot lead out of the directory.
  ASSERT_EQ(0, dec.wDecSetParameter("wdec_param_sid", "../up\\over/name.part.wav"));
  CFG_OXA_DEC c = wide_config(1);
  c.debug_on = true;
  ASSERT_EQ(0, start(dec, in->entries, c));
  std::vector<int16_t> f(kDim, 0);
  ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
  ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
  // Read while the decoder is still running, so the lines must reach the file frame by frame and
  // not only at the stop.
  const std::string text = dir.read("name.part_decErrStr.txt");
  EXPECT_EQ(0u, text.find("Frame num: 1, active node num: 2, active arc num: 1\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\nFrame num: 2, active node num: ")) << text;
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.file("name.part_decErrStr.txt").c_str(), &st));
  // Only the owner may read or write the file.
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  // A link in the file's place is not followed.
  dir.write("target", "");
  // The link bears the exact name the id "linked" leads to. Changing the id during a run makes the
  // next frame use the new name.
  ASSERT_EQ(0, symlink(dir.file("target").c_str(), dir.file("linked_decErrStr.txt").c_str()));
  ASSERT_EQ(0, dec.wDecSetParameter("wdec_param_sid", "linked"));
  // Failing to open the debug file does not fail the frame.
  ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
  EXPECT_EQ("", dir.read("target"));
  ASSERT_EQ(0, chdir(cwd));
}

TEST(DecDecoder, FactoryKindsAndSlotsBeforeStart) {
  CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
  VELM_OXA::wDecInterfaceMgr mgr;
  std::unique_ptr<WfstInputs> in = wfst_inputs(kNet, 3, 1);
  for (const char* type : {"wfst", "fsa"}) {
    // The factory picks the kind of decoder from the engine-wide type at the moment of creation,
    // so the defaults can be put back right after it.
    CFG_OXA_DEC::get_inst().decoderNetType = type;
    DecInst* dec = nullptr;
    ASSERT_EQ(0, mgr.wDecCreate(&dec));
    CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
    EXPECT_EQ(std::string(type) == "fsa" ? 1 : 0, dec->wDecGetDecoderType());
    DecResult r;
    // A count that is not zero, to show that a refused call still clears the result.
    r.wordCount = 5;
    EXPECT_EQ(12004, dec->wDecGetResult(r, true));  // not started
    EXPECT_EQ(0, r.wordCount);
    void* lat = &r;
    int kind = 0;
    // Without a lattice the call returns 0 and leaves the caller's pointer as it was. The
    // composite with dialect grammars differs here: it sets the pointer to null.
    EXPECT_EQ(0, dec->wDecGenerateLattice(&lat, kind));  // no frames: no lattice
    EXPECT_EQ(&r, lat);
    EXPECT_EQ(-1, dec->wDecGetFinalnodeId());
    std::string word = "x";
    EXPECT_EQ(0, dec->wDecGetWordStr(3, word));  // no word table bound
    // Without a table the call succeeds and gives "-" in place of the old text.
    EXPECT_EQ("-", word);
    EXPECT_EQ(-1, dec->wDecGetFSASlotId("slot"));
    // A running decoder is stopped when destroyed: nothing leaks.
    if (std::string(type) == "wfst") {
      ASSERT_EQ(0, dec->wDecStart(in->entries.data(), 4, 0, nullptr));
      std::vector<int16_t> f(9004, 3);
      ASSERT_EQ(0, dec->wDecProcessFrame(f.data(), false));
      ASSERT_NE(nullptr, dec->wDecGetHotTree());
    }
    // The network decoder is still running at this point and in the middle of an utterance; the
    // inputs are declared outside the loop and are still there for it.
    EXPECT_EQ(0, mgr.wDecDestroy(&dec));
  }
}

// Frames of a second utterance allocate nothing: pools, lists, node chunks
// and the free rings keep what the first one made them grow to.
template <class D, class In>
void expect_no_allocation(D& dec, In& in, const RefGraph& g, CFG_OXA_DEC c) {
  // Expects a decoder that has not been started and leaves it running; its destruction ends the
  // run.
  ASSERT_EQ(0, start(dec, in.entries, c));
  std::mt19937 rng(11);
  const std::vector<int32_t> map = in.map->stateUnits;
  const std::vector<std::vector<int16_t>> frames = target_frames(g, c.state_count, map, 60, rng);
  // The warm-up: a full utterance, which makes the decoder's storage grow to what these frames
  // need.
  decode(dec, frames);
  ASSERT_EQ(0, dec.wDecReset());
  // Read after the reset, so what the reset itself may allocate is not counted.
  const long before = counting_new::count().load();
  // The very frames of the warm-up, so the search needs no more room than before. The return codes
  // are not looked at here; the checks on pMaxPath and the path records show that the frames were
  // really decoded.
  for (const std::vector<int16_t>& f : frames) dec.wDecProcessFrame(f.data(), false);
  dec.wDecProcessFrame(nullptr, true);
  EXPECT_EQ(before, counting_new::count().load());
  EXPECT_NE(nullptr, dec.pMaxPath);
  EXPECT_GT(dec.nPathRecords, 100);
}

TEST(DecDecoder, NoAllocationPerFrameAfterWarmUp) {
  std::string att;
  // A ring of 12 states, each with arcs to the next three, so paths keep branching and meeting for
  // as long as frames come. For v = 11, k = 2 the arc goes to 14 % 12 = 2 with label 1 + 35 % 9 =
  // 9, word 5 and weight 1.
  for (int v = 0; v < 12; ++v)
    for (int k = 0; k < 3; ++k)
      att += std::to_string(v) + " " + std::to_string((v + k + 1) % 12) + " " +
             std::to_string(1 + (v * 3 + k) % 9) + " " + std::to_string(3 + k) + " " +
             std::to_string(k * 0.5) + "\n";
  // The only way out of the ring: from state 11 to the final state 12, with input label 0.
  att += "11 12 0 5 1\n12\n";
  // Runs with 1 and with 3 states per label.
  for (int states = 1; states <= 3; states += 2) {
    std::unique_ptr<WfstInputs> in = wfst_inputs(att, 9, states, true);
    NetDecoder dec;
    expect_no_allocation(dec, *in, graph_of(in->plain, 10), wide_config(states));
    EXPECT_GT(dec.pathPool->block_count(), 1u);  // the utterance outgrew the first block
  }
  std::unique_ptr<GrammarInputs> in =
      grammar_inputs({"#FSA 1.0;\n0\t1\talpha\n1\t2\tbeta\n1\t2\tgamma\n2\t3\tomega\n;\n"}, 2);
  // The grammar decoder is a different instance of the template with its own kind of network, so
  // it is measured as well.
  GrammarDecoder dec;
  CFG_OXA_DEC c = wide_config(2);
  c.decoderNetType = "fsa";
  expect_no_allocation(dec, *in, graph_of(in->mgr), c);
}

}  // namespace
