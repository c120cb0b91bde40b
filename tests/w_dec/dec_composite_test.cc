// The composite decoders: the routing of a start list to the members, the
// score rule and the sticky result flag as tables, and whole utterances of
// real members: the result, word strings and lattice come from the member
// that spoke, a failing start leaves every member stopped, a stop restores
// the configuration, and the dialect side falls back to the main grammars.
#include "dec_composite.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dec_search_fixture.h"

namespace {

using namespace dec_test;
using VELM_OXA::DecResLists;
using VELM_OXA::MultiFsaInst;
using VELM_OXA::WfstFsaInst;

TEST(DecComposite, RoutingOfTheStartList) {
  // Each entry's pRes points at its own element of this array, so a routed entry can be traced
  // back to its index by pointer distance alone. The values are never read, which is why the array
  // stays uninitialised.
  int res[9];
  const char* names[9] = {"RES_MAP",         "WFST_NET",         "FSA_NET",
                          "FSA_DIALECT_NET", "RES_HOTWORD",      "WORDSYMS",
                          "WORDSYMS_MAIN",   "WORDSYMS_DIALECT", "TRIPHONESYMS"};
  // Each list as the indices of the routed entries, in order.
  struct Case {
    // Indices into names, in the order the start list gives them.
    std::vector<int> kinds;
    // Expected content of each member's list, order included. In the first case RES_MAP and
    // TRIPHONESYMS (0 and 8) reach all three lists, WORDSYMS (5) the network and the main grammar,
    // WFST_NET and RES_HOTWORD (1 and 4) the network alone, and FSA_NET (2) the main grammar
    // alone.
    std::vector<int> wfst, fsa, dialect;
    // Follows from FSA_DIALECT_NET being in the list; the dialect list itself is not empty without
    // it, as the first case shows with {0, 8}.
    bool dialectFsa;
  } cases[] = {
      {{0, 1, 2, 4, 5, 8}, {0, 1, 4, 5, 8}, {0, 2, 5, 8}, {0, 8}, false},
      {{0, 3, 7, 8}, {0, 8}, {0, 8}, {0, 3, 7, 8}, true},
      // WORDSYMS_MAIN replaces the common word symbols in place ...
      {{5, 2, 6}, {5}, {6, 2}, {}, false},
      // ... and once it came, later common ones stay out of the main list.
      {{6, 2, 5}, {5}, {6, 2}, {}, false},
      {{2, 6, 6}, {}, {2, 6, 6}, {}, false},
  };
  // For {5, 2, 6} the main list first holds 5, 2; then 6 takes the slot of 5 and gives {6, 2},
  // while the network keeps 5. With {2, 6, 6} there is no common entry to replace, so both are
  // appended.
  for (const Case& c : cases) {
    std::vector<tagDecResSet> entries;
    for (int k : c.kinds) entries.push_back(dec_entry(&res[k], names[k]));
    MultiFsaInst comp;
    DecResLists lists;
    ASSERT_EQ(0, comp.paser_dec_res(entries.data(), static_cast<int>(entries.size()), &lists));
    // Turns a routed list back into indices: pRes minus the start of res is the index the entry
    // was built from.
    auto routed = [&](const DecResLists::List& l) {
      std::vector<int> out;
      for (int i = 0; i < l.count; ++i)
        out.push_back(static_cast<int>(static_cast<int*>(l.entries[i].pRes) - res));
      return out;
    };
    EXPECT_EQ(c.wfst, routed(lists.wfst));
    EXPECT_EQ(c.fsa, routed(lists.fsa));
    EXPECT_EQ(c.dialect, routed(lists.dialect));
    // The flag is set by the routing itself; no start has run here.
    EXPECT_EQ(c.dialectFsa, comp.bDialectFsa_ != 0);
  }
  // An unknown name (or RES_UNDEDEFINE) ends the routing; nothing starts.
  for (const char* bad : {"WORDS", "RES_UNDEDEFINE"}) {
    // The sound RES_MAP comes first, so the refusal has to come from the second entry.
    std::vector<tagDecResSet> entries = {dec_entry(&res[0], "RES_MAP"), dec_entry(&res[1], bad)};
    WfstFsaInst comp;
    DecResLists lists;
    EXPECT_EQ(12014, comp.paser_dec_res(entries.data(), 2, &lists)) << bad;
    // A start passes on the code of the routing and gives up before any member runs.
    EXPECT_EQ(12014, comp.wDecStart(entries.data(), 2, 0, nullptr)) << bad;
    EXPECT_EQ(0, comp.bStarted);
    EXPECT_EQ(0, comp.pDecWfstInst_->bRunning);
  }
}

// A result with only the fields the score rule is tested on; it carries a word count but no words.
DecResult result_of(float ac, int frames, int words) {
  DecResult r;
  r.acScore = ac;
  r.frameCount = frames;
  r.wordCount = words;
  return r;
}

// The grammar wins only if both tests hold: its scaled score is at least the network's, and its
// score per frame is at least the threshold. 100 * 1.5 = 150 ties with 150 and wins, but loses to
// 150.5; 19 / 10 = 1.9 misses a threshold of 2 although 19 is far above -1000. 0 / 0 is not a
// number and must not count as below the threshold. patchScale has an effect only after a patch
// word: 100 * 2 beats 150, 100 * 1 does not.
TEST(DecComposite, ScoreRule) {
  struct Case {
    const char* what;
    float gAc;
    int gFrames;
    float wAc;
    bool patched;
    float fsaScale, patchScale, perFrame;
    bool grammar;
  } cases[] = {
      {"scaled grammar equal to network", 100, 10, 150, false, 1.5f, 1.0f, 0.0f, true},
      {"scaled grammar below network", 100, 10, 150.5f, false, 1.5f, 1.0f, 0.0f, false},
      {"per-frame equal to the threshold", 20, 10, -1000, false, 1.0f, 1.0f, 2.0f, true},
      {"per-frame below the threshold", 19, 10, -1000, false, 1.0f, 1.0f, 2.0f, false},
      {"negative per-frame with the defaults", -5, 10, -1000, false, 1.03f, 1.0f, 0.0f, false},
      {"0 / 0 per frame", 0, 0, -1, false, 1.03f, 1.0f, 0.0f, true},
      {"no patch word", 100, 10, 150, false, 1.0f, 2.0f, 0.0f, false},
      {"after a patch word", 100, 10, 150, true, 1.0f, 2.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    CFG_OXA_DEC cfg;
    cfg.fsaScale = c.fsaScale;
    cfg.patchScale = c.patchScale;
    cfg.fPatchPerFrameAcScore = c.perFrame;
    uint8_t last = 0;
    DecResult out;
    // The two sides differ in word count, 2 against 3, so the count in out tells which one was
    // copied.
    const DecResult g = result_of(c.gAc, c.gFrames, 2);
    const DecResult w = result_of(c.wAc, 5, 3);
    EXPECT_EQ(c.grammar, WfstFsaInst::choose_result(w, g, c.patched, cfg, last, out)) << c.what;
    EXPECT_EQ(c.grammar ? 2 : 3, out.wordCount) << c.what;
    EXPECT_EQ(c.grammar ? 1 : 0, out.flag) << c.what;
    EXPECT_EQ(out.flag, last) << c.what;
  }
  // The flag of an empty result repeats the side that last spoke with words.
  CFG_OXA_DEC cfg;
  // Kept across the steps below, unlike in the table above, where each case starts from 0: every
  // step depends on the ones before it.
  uint8_t last = 0;
  DecResult out;
  const struct {
    bool grammarWins;
    int words;
    uint8_t flag;
  } steps[] = {{true, 2, 1}, {false, 0, 1}, {true, 0, 1}, {false, 3, 0}, {true, 0, 0}};
  for (const auto& s : steps) {
    // The per-frame score decides here: 10 / 10 = 1 passes the default threshold and -10 / 10 = -1
    // fails it, while the network's -100 is low enough to lose the score comparison both times.
    // The losing side always has one word, so a flag taken from the loser's words would show.
    const DecResult g = result_of(s.grammarWins ? 10.0f : -10.0f, 10, s.grammarWins ? s.words : 1);
    const DecResult w = result_of(-100, 10, s.grammarWins ? 1 : s.words);
    EXPECT_EQ(s.grammarWins, WfstFsaInst::choose_result(w, g, false, cfg, last, out));
    EXPECT_EQ(s.flag, out.flag);
  }
}

// A network and a grammar over one lexicon, state map and word table.
struct Both {
  // The entries hold plain pointers into these two objects, so a Both has to outlive each decoder
  // run started on its list.
  std::unique_ptr<GrammarInputs> grammar;
  std::unique_ptr<WfstInputs> network;
  std::vector<tagDecResSet> entries;
  std::vector<std::vector<int16_t>> frames;

  Both() {
    grammar =
        grammar_inputs({"#FSA 1.0;\n0\t1\talpha\n1\t2\tbeta\n1\t2\tgamma\n2\t3\tomega\n;\n"}, 1);
    // Written as source, target, input label, output label and optional weight; the last line
    // names the final state.
    network = wfst_inputs("0 1 1 3\n1 2 2 0 0.5\n1 1 3 0\n2 3 0 4 1\n3\n", 3, 1);
    entries = grammar->entries;  // FSA_NET, RES_MAP, WORDSYMS, TRIPHONESYMS
    entries.push_back(dec_entry(network->net.get(), "WFST_NET"));
    // A fixed seed, so that the frames do not change from run to run.
    std::mt19937 rng(113);
    frames = target_frames(graph_of(grammar->mgr), 1, grammar->map->stateUnits, 40, rng);
  }
};

CFG_OXA_DEC composite_config(const char* type) {
  CFG_OXA_DEC c = wide_config(1);
  c.decoderNetType = type;
  return c;
}

// Feeds one whole utterance; the null frame with the flag set ends it. The ASSERT macros need a
// void function, and a failure in one leaves only this helper, not the calling test.
void decode_all(::DecInst& dec, const std::vector<std::vector<int16_t>>& frames) {
  for (const std::vector<int16_t>& f : frames) ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
  ASSERT_EQ(0, dec.wDecProcessFrame(nullptr, true));
}

TEST(DecComposite, NetworkAndGrammarUtterance) {
  Both in;
  // Other tests change the engine-wide configuration. It is put back to its defaults here because
  // the checks after the stop compare against it.
  CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
  WfstFsaInst comp;
  *comp.cfg = composite_config("wfst_fsa");
  ASSERT_EQ(0, comp.wDecStart(in.entries.data(), static_cast<int>(in.entries.size()), 0, nullptr));
  // A running composite answers 12005, whatever list it is given.
  EXPECT_EQ(12005, comp.wDecStart(in.entries.data(), 1, 0, nullptr));
  EXPECT_EQ(0, comp.bDialectFsa_);
  // The tree comes with the network member; a composite of grammars alone returns null, as
  // GrammarsOnly checks.
  EXPECT_NE(nullptr, comp.wDecGetHotTree());
  decode_all(comp, in.frames);
  EXPECT_EQ(comp.pDecWfstInst_->wDecGetDecFrame(), comp.wDecGetDecFrame());
  // Both members have to see each frame, or their scores could not be compared.
  EXPECT_EQ(comp.pDecFsaInst_->frameCount, comp.pDecWfstInst_->frameCount);

  // The same decoded utterance is read twice, with the configuration changed in between: the score
  // rule is applied when the result is asked for, not while decoding.
  for (bool grammarSide : {false, true}) {
    // With the score comparison settled below, this threshold alone picks the side: no score per
    // frame reaches 1e30, and each one is above -1e30.
    comp.cfg->fPatchPerFrameAcScore = grammarSide ? -1e30f : 1e30f;
    DecResult g;
    ASSERT_EQ(0, comp.pDecFsaInst_->wDecGetResult(g, true));
    // The scale takes the sign of the grammar's score, so the product is large and positive: -50 *
    // -1e30 = 5e31. The grammar then passes the score comparison in both rounds.
    comp.cfg->fsaScale = g.acScore >= 0 ? 1e30f : -1e30f;
    DecResult r;
    // No dialect grammars run: the dialect request reads the main grammars.
    ASSERT_EQ(0, comp.wDecGetResult(r, false));
    EXPECT_EQ(1, comp.bMainFsa_);
    EXPECT_EQ(grammarSide, comp.bWfstResult_ == 0);
    VELM_OXA::DeccoderInst<WfstNet>* net = comp.pDecWfstInst_.get();
    VELM_OXA::DeccoderInst<DecFsaNetMgr>* fsa = comp.pDecFsaInst_.get();
    ASSERT_GT(r.wordCount, 0);
    // Pointer equality: the result refers to the word vector of the member that spoke and holds no
    // copy, so it depends on that member leaving the vector alone.
    EXPECT_EQ(grammarSide ? fsa->vWords.data() : net->vWords.data(), r.words);
    EXPECT_EQ(grammarSide ? 1 : 0, r.flag);
    const int id = r.words[0].wordId;
    std::string mine, theirs;
    // Word strings, final node, slot ids and lattice carry no side of their own. They follow the
    // side picked by the last wDecGetResult, so that call has to come first.
    comp.wDecGetWordStr(id, mine);
    (grammarSide ? static_cast<::DecInst*>(fsa) : net)->wDecGetWordStr(id, theirs);
    EXPECT_EQ(theirs, mine);
    EXPECT_EQ(grammarSide ? fsa->wDecGetFinalnodeId() : net->wDecGetFinalnodeId(),
              comp.wDecGetFinalnodeId());
    if (grammarSide) {
      EXPECT_EQ(fsa->wDecGetFSASlotId("s0"), comp.wDecGetFSASlotId("s0"));
    } else {
      // The network has no slots, so the answer is -1 while it is the side that spoke.
      EXPECT_EQ(-1, comp.wDecGetFSASlotId(""));
    }

    // Both outputs start with values the call would not give, so an output left unwritten shows.
    void* lattice = &r;
    int kind = 7;
    ASSERT_EQ(0, comp.wDecGenerateLattice(&lattice, kind));
    EXPECT_EQ(grammarSide ? 0 : 1, kind);
    // The pointer is the member's own lattice; the caller does not own it.
    EXPECT_EQ(grammarSide ? fsa->lattice.get() : net->lattice.get(), lattice);
  }
  int unusedKind = 0;
  EXPECT_EQ(12014, comp.wDecGenerateLattice(nullptr, unusedKind));

  // A stop restores the configuration; every member stops.
  EXPECT_EQ(0, comp.wDecReset());
  // The last round left this at 0 for the grammar, so the 1 comes from the reset.
  EXPECT_EQ(1, comp.bWfstResult_);
  EXPECT_EQ(0, comp.wDecStop());
  EXPECT_EQ(CFG_OXA_DEC::get_inst().BeamThreshold, comp.cfg->BeamThreshold);
  EXPECT_EQ(CFG_OXA_DEC::get_inst().decoderNetType, comp.cfg->decoderNetType);
  EXPECT_EQ(0, comp.pDecWfstInst_->bRunning);
  EXPECT_EQ(0, comp.pDecFsaInst_->bRunning);
  // The members have configurations of their own, and the stop has to restore those as well.
  EXPECT_EQ(CFG_OXA_DEC::get_inst().BeamThreshold, comp.pDecWfstInst_->cfg->BeamThreshold);
  EXPECT_EQ(CFG_OXA_DEC::get_inst().BeamThreshold, comp.pDecFsaInst_->cfg->BeamThreshold);
  EXPECT_EQ(12004, comp.wDecStop());
  // A stopped composite refuses a frame, whereas a stopped single decoder ignores it and returns
  // 0.
  EXPECT_EQ(12004, comp.wDecProcessFrame(in.frames[0].data(), false));
  DecResult r;
  EXPECT_EQ(12004, comp.wDecGetResult(r, true));
}

// All or nothing: a member that refuses stops the members started before it.
TEST(DecComposite, FailingStartStopsTheStartedMembers) {
  Both in;
  // The network's share of this list is still complete, so the network can start and then has to
  // be stopped again.
  std::vector<tagDecResSet> entries;
  for (const tagDecResSet& e : in.entries)
    if (std::string(e.szResType) != "FSA_NET") entries.push_back(e);  // the main grammar fails
  WfstFsaInst comp;
  *comp.cfg = composite_config("wfst_fsa");
  EXPECT_EQ(12014, comp.wDecStart(entries.data(), static_cast<int>(entries.size()), 0, nullptr));
  EXPECT_EQ(0, comp.bStarted);
  EXPECT_EQ(0, comp.pDecWfstInst_->bRunning);
  EXPECT_EQ(0, comp.pDecFsaInst_->bRunning);
  // A dialect grammar that fails stops the main grammar and the network.
  entries = in.entries;
  // A state map under the name of a dialect grammar. Routing goes by name only and accepts it, as
  // the next check shows, so the failure of the start comes from the dialect member.
  entries.push_back(dec_entry(in.grammar->map.get(), "FSA_DIALECT_NET"));
  ASSERT_EQ(0, comp.paser_dec_res(entries.data(), static_cast<int>(entries.size()),
                                  std::unique_ptr<DecResLists>(new DecResLists).get()));
  EXPECT_NE(0, comp.wDecStart(entries.data(), static_cast<int>(entries.size()), 0, nullptr));
  EXPECT_EQ(0, comp.bStarted);
  EXPECT_EQ(0, comp.pDecWfstInst_->bRunning);
  EXPECT_EQ(0, comp.pDecFsaInst_->bRunning);
  EXPECT_EQ(0, comp.pDecDialectFsaInst_->bRunning);
  // The vector holds 6 entries, so a count of 20 has to be refused before the entries are read.
  EXPECT_EQ(12015, comp.wDecStart(entries.data(), 0, 0, nullptr));
  EXPECT_EQ(12015, comp.wDecStart(entries.data(), 20, 0, nullptr));
  // Afterwards the composite starts on a sound list.
  EXPECT_EQ(0, comp.wDecStart(in.entries.data(), static_cast<int>(in.entries.size()), 0, nullptr));
  EXPECT_EQ(0, comp.wDecStop());
}

TEST(DecComposite, GrammarsOnly) {
  Both in;
  MultiFsaInst comp;
  *comp.cfg = composite_config("multifsa");
  // Set in both halves of this test, so the missing lattice in the first half is due to the
  // dialect grammars and not to this switch.
  comp.cfg->fsa_nbest = true;
  std::vector<tagDecResSet> entries = in.grammar->entries;
  // The dialect side gets the same grammar as the main side. Both decode alike, and only the
  // address of the word vector tells whose result came back.
  entries.push_back(dec_entry(&in.grammar->mgr, "FSA_DIALECT_NET"));
  // The dialect side needs its own table, because a plain WORDSYMS entry is not routed to it.
  entries.push_back(dec_entry(in.grammar->lex->words.get(), "WORDSYMS_DIALECT"));
  EXPECT_EQ(12004, comp.wDecReset());  // the stopped member answers
  ASSERT_EQ(0, comp.wDecStart(entries.data(), static_cast<int>(entries.size()), 0, nullptr));
  EXPECT_EQ(1, comp.bDialectFsa_);
  EXPECT_EQ(nullptr, comp.wDecGetHotTree());
  decode_all(comp, in.frames);
  EXPECT_EQ(comp.pDecFsaInst_->frameCount, comp.wDecGetDecFrame());
  EXPECT_EQ(comp.pDecFsaInst_->frameCount, comp.pDecDialectFsaInst_->frameCount);
  for (bool main : {true, false}) {
    DecResult r;
    ASSERT_EQ(0, comp.wDecGetResult(r, main));
    // Without a network each result with words is a grammar's, so the flag is 1 for main and
    // dialect alike.
    EXPECT_EQ(1, r.flag);
    EXPECT_EQ(main ? comp.pDecFsaInst_->vWords.data() : comp.pDecDialectFsaInst_->vWords.data(),
              r.words);
    // While dialect grammars take part no lattice is made.
    void* lattice = &r;
    int kind = 7;
    // Having no lattice is not an error: the call returns 0 and overwrites both presets.
    EXPECT_EQ(0, comp.wDecGenerateLattice(&lattice, kind));
    EXPECT_EQ(nullptr, lattice);
    EXPECT_EQ(0, kind);
  }
  EXPECT_EQ(0, comp.wDecReset());
  EXPECT_EQ(0, comp.wDecStop());
  EXPECT_EQ(0, comp.pDecDialectFsaInst_->bRunning);
  // Without dialect grammars the main grammar's lattice comes out.
  ASSERT_EQ(0, comp.wDecSetParameter("wdec_param_decoderNetType", "fsa"));
  // The stop put the configuration back to the engine-wide values, so the switch and the wide
  // thresholds are set again, this time as text parameters.
  ASSERT_EQ(0, comp.wDecSetParameter("wdec_param_fsa_nbest", "1"));
  ASSERT_EQ(0, comp.wDecSetParameter("wdec_param_BeamThreshold", "1000"));
  ASSERT_EQ(0, comp.wDecSetParameter("wdec_param_HistogramThreshold", "100000"));
  ASSERT_EQ(0, comp.wDecStart(in.grammar->entries.data(),
                              static_cast<int>(in.grammar->entries.size()), 0, nullptr));
  EXPECT_EQ(0, comp.bDialectFsa_);
  decode_all(comp, in.frames);
  DecResult r;
  ASSERT_EQ(0, comp.wDecGetResult(r, false));  // falls back to the main grammars
  void* lattice = nullptr;
  int kind = 7;
  ASSERT_EQ(0, comp.wDecGenerateLattice(&lattice, kind));
  // The lattice belongs to the main grammar although the dialect side was asked for: the fallback
  // also decides whose lattice is handed out.
  EXPECT_EQ(comp.pDecFsaInst_->lattice.get(), lattice);
  EXPECT_EQ(0, kind);
  EXPECT_EQ(0, comp.wDecStop());
}

}  // namespace
