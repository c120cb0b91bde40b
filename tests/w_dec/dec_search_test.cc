// The token-passing search of both decoder kinds against a plain Viterbi
// search over the same graph (1, 2 and 3 states per arc; linear, branching,
// looping and epsilon networks, random networks, a node with 3,200 parallel
// arcs, silence arcs, grammars over two networks, an out-of-order grammar
// chain under a narrow beam), and the search's own rules: thresholds met
// exactly, token hand-over ties and alternatives, node pool growth and
// exhaustion, hot-word rewards, silence rejection. Every best path also
// stays within the bound of the filler path (PhoneLoop).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dec_search_fixture.h"
#include "personal/personal_res.h"

namespace {

using namespace dec_test;
using VELM_OXA::dec_score_units_frac;
using VELM_OXA::tagNode;

typedef wDecDecoder<WfstNet> NetDecoder;
typedef wDecDecoder<DecFsaNetMgr> GrammarDecoder;

std::vector<int32_t> map_of(const TriPhone2StateIdMap& m) { return m.stateUnits; }

// Starts `dec` on `in` with configuration `c`.
template <class In, class D>
void start(D& dec, In& in, const CFG_OXA_DEC& c) {
  CFG_OXA_DEC copy = c;
  ASSERT_EQ(0, dec.wDecStart(in.entries.data(), static_cast<int>(in.entries.size()), 0, &copy));
}

// Decodes target frames of `g` and compares the best path with the plain search.
template <class D>
void expect_oracle(D& dec, const RefGraph& g, const std::vector<int32_t>& map, int states,
                   std::mt19937& rng, int frames, const std::string& what) {
  const std::vector<std::vector<int16_t>> f = target_frames(g, states, map, frames, rng);
  decode(dec, f);
  const RefResult want = viterbi(g, f, states, map);
  const RefResult got = decoded(dec);
  ASSERT_TRUE(want.found) << what;
  ASSERT_TRUE(got.found) << what;
  EXPECT_EQ(want.score, got.score) << what;
  EXPECT_EQ(want.ac, got.ac) << what;
  EXPECT_EQ(want.words, got.words) << what;
  // The filler path bounds the best path: its ratio to the loop is never
  // above 0, and it is measured after the final pass.
  const double ratio = dec.path_ratio();
  ASSERT_FALSE(std::isnan(ratio)) << what;
  EXPECT_LE(ratio, 0.0) << what;
  EXPECT_EQ(dec.frameCount, dec.phoneLoop.frames()) << what;
  // So does every word of it.
  const double word = dec.worst_word_ratio();
  if (!std::isnan(word)) EXPECT_LE(word, 0.0) << what;
}

struct NamedNet {
  const char* name;
  const char* att;  // src dst triphone word [cost]
  int triphones;
};

// Words are ids 3 and up; "0" is no word.
const NamedNet kNets[] = {
    {"linear", "0 1 1 3\n1 2 2 0 0.5\n2 3 3 4\n3 4 4 5 1\n4\n", 4},
    {"branching with loops",
     "0 1 1 3 0.25\n0 2 2 4\n0 2 5 5 2.5\n1 1 3 0 0.75\n1 3 4 6\n2 3 1 7 0.125\n2 2 6 0 1.5\n"
     "3 0 2 8 3\n3 4 3 9\n4\n3\n",
     6},
    {"epsilon chains",
     "0 1 1 3\n1 2 0 0 0.5\n2 3 0 4 0.25\n3 4 0 0 1\n1 4 0 5 2\n4 5 2 6\n5 6 0 0 0.75\n"
     "6 7 0 7\n5 7 0 0 4\n7 0 0 0 3\n2 8 3 8\n8 5 0 9 0.25\n7\n6\n",
     3},
};

TEST(DecSearch, NetworkDecoderMatchesViterbi) {
  std::mt19937 rng(20);
  for (const NamedNet& n : kNets) {
    for (int states = 1; states <= 3; ++states) {
      std::unique_ptr<WfstInputs> in = wfst_inputs(n.att, n.triphones, states);
      NetDecoder dec;
      start(dec, *in, wide_config(states));
      const RefGraph g = graph_of(in->plain, 0);
      for (int utt = 0; utt < 3; ++utt) {
        expect_oracle(dec, g, map_of(*in->map), states, rng, 12 + 9 * utt,
                      std::string(n.name) + " states " + std::to_string(states));
        ASSERT_EQ(0, dec.wDecReset());
      }
      EXPECT_EQ(0, dec.wDecStop());
    }
  }
}

// Random networks: emitting arcs anywhere (loops included), epsilon arcs
// only towards higher node numbers, an arc from each node to the next, and
// finals other than the start node (which is never a result).
std::string random_net(std::mt19937& rng, int nodes, int triphones) {
  std::string att;
  for (int v = 0; v < nodes; ++v) {
    if (v + 1 < nodes)
      att += std::to_string(v) + " " + std::to_string(v + 1) + " " +
             std::to_string(1 + rng() % triphones) + " 0 " + std::to_string((rng() % 900) / 256.0) +
             "\n";
    const int arcs = static_cast<int>(rng() % 3);
    for (int k = 0; k < arcs; ++k) {
      const bool eps = v + 1 < nodes && rng() % 4 == 0;
      const int to =
          eps ? v + 1 + static_cast<int>(rng() % (nodes - v - 1)) : static_cast<int>(rng() % nodes);
      const int in = eps ? 0 : 1 + static_cast<int>(rng() % triphones);
      const int word = rng() % 2 ? 3 + static_cast<int>(rng() % 20) : 0;
      att += std::to_string(v) + " " + std::to_string(to) + " " + std::to_string(in) + " " +
             std::to_string(word) + " " + std::to_string((rng() % 1500) / 256.0) + "\n";
    }
  }
  for (int f = 0; f < 2; ++f) att += std::to_string(1 + rng() % (nodes - 1)) + "\n";
  return att;
}

TEST(DecSearch, RandomNetworksMatchViterbi) {
  std::mt19937 rng(2020);
  for (int round = 0; round < 24; ++round) {
    const int states = 1 + round % 3;
    const int triphones = 2 + static_cast<int>(rng() % 12);
    const std::string att = random_net(rng, 3 + static_cast<int>(rng() % 14), triphones);
    // Half of the rounds with a blank triphone: every node gets a silence arc.
    const bool blank = round % 2 == 1;
    std::unique_ptr<WfstInputs> in = wfst_inputs(att, triphones, states, blank);
    NetDecoder dec;
    start(dec, *in, wide_config(states));
    ASSERT_EQ(blank ? 1 : 0, dec.bHasBlankTriphone);
    const RefGraph g = graph_of(in->plain, blank ? triphones + 1 : 0);
    expect_oracle(dec, g, map_of(*in->map), states, rng, 25,
                  "round " + std::to_string(round) + ":\n" + att);
  }
}

TEST(DecSearch, ThreeThousandParallelArcs) {
  const int kArcs = 3200;
  std::string att;
  for (int k = 1; k <= kArcs; ++k)
    att += "0 1 " + std::to_string(k) + " " + std::to_string(3 + k % 50) + " " +
           std::to_string(((k * 37) % kArcs) / 256.0) + "\n";
  att += "1 2 1 0\n1 1 2 0 0.5\n2\n";
  std::mt19937 rng(3000);
  for (int states : {1, 3}) {
    std::unique_ptr<WfstInputs> in = wfst_inputs(att, kArcs, states);
    NetDecoder dec;
    start(dec, *in, wide_config(states));
    expect_oracle(dec, graph_of(in->plain, 0), map_of(*in->map), states, rng, 10,
                  "parallel arcs, states " + std::to_string(states));
  }
}

// Two grammars, the second with a slot; the decoder must find the best
// sentence of either.
const char* const kGrammarA =
    "#FSA 1.0;\n0\t1\talpha\n0\t1\tdelta\n1\t2\tbeta\n1\t2\tgamma\n2\t3\tomega\n;\n";
const char* const kGrammarB =
    "#FSA 1.0;\n0\t1\tdelta\n1\t2\t<s1>\n2\t3\tbeta\n0\t3\tzeta\n;\n<s1>:gamma|omega|alpha;\n";

TEST(DecSearch, GrammarsOverTwoNetworksMatchViterbi) {
  std::mt19937 rng(7);
  for (int states = 1; states <= 3; ++states) {
    std::unique_ptr<GrammarInputs> in = grammar_inputs({kGrammarA, kGrammarB}, states);
    ASSERT_EQ(2, in->mgr.count());
    GrammarDecoder dec;
    CFG_OXA_DEC c = wide_config(states);
    c.decoderNetType = "fsa";
    start(dec, *in, c);
    const RefGraph g = graph_of(in->mgr);
    // Compiled chains are not ordered by cost.
    bool unordered = false;
    for (size_t k = 1; k < g.arcs.size(); ++k)
      unordered |= g.arcs[k].from == g.arcs[k - 1].from && g.arcs[k].weight < g.arcs[k - 1].weight;
    EXPECT_TRUE(unordered);
    for (int utt = 0; utt < 4; ++utt) {
      expect_oracle(dec, g, map_of(*in->map), states, rng, 20 + 5 * utt,
                    "grammar states " + std::to_string(states));
      EXPECT_NE(nullptr, dec.pFinalNode);
      ASSERT_EQ(0, dec.wDecReset());
    }
  }
}

// Compiled chains are not ordered by cost (arcs are pushed at the head; a
// word's optional trailing silence costs nothing, phone arcs 5 units). Here
// node 1's chain lists a costly arc before a free one, and the token there
// lies 3 units below the frame's best: under a 6-unit beam the costly arc
// is not entered, yet the free one behind it must be.
TEST(DecSearch, OutOfOrderGrammarChain) {
  FsaRes res;
  res.nodes.resize(7);
  auto arc = [&res](int from, int to, int triphone, int word, int16_t cost) {
    tagFsaTriphoneNetArc* a = res.newArc();
    a->set(to, triphone, word);
    a->weight = cost;
    res.nodes[static_cast<size_t>(from)].pushArc(a);
  };
  arc(0, 1, 1, 0, 0);
  arc(0, 4, 4, 0, 0);
  arc(1, 3, 3, 4, 0);     // free, pushed first: second in the chain
  arc(1, 2, 2, 3, 1280);  // costly, first in the chain
  arc(4, 5, 5, 5, 0);
  res.nodeCount = 6;
  res.finalNodes = {2, 3, 5};
  res.finalNodeCount = 3;
  ASSERT_EQ(1280, res.nodes[1].arcs->weight);

  for (int states : {1, 2}) {
    GrammarInputs in;
    tagDecResSet net;
    std::memset(&net, 0, sizeof net);
    net.pRes = &res;
    ASSERT_EQ(0, in.mgr.set_FsaMgr_res(&net, 1));
    in.map = state_map(5, states);
    for (int t = 0; t < 5; ++t)
      for (int j = 0; j < states; ++j)
        in.map->stateUnits[static_cast<size_t>(t * states + j)] = t;  // triphone t + 1: output t
    WordSymsRes words;
    std::unique_ptr<TriphoneSyms> triphones = triphone_table(5, false);
    in.add(&in.mgr, "FSA_NET");
    in.add(in.map.get(), "RES_MAP");
    in.add(&words, "WORDSYMS");
    in.add(triphones.get(), "TRIPHONESYMS");
    GrammarDecoder dec;
    CFG_OXA_DEC c = wide_config(states);
    c.decoderNetType = "fsa";
    c.BeamThreshold = 6;
    c.nPredictScoreDelta = 0;
    start(dec, in, c);
    std::vector<std::vector<int16_t>> frames;
    for (int t = 0; t < states; ++t) {
      std::vector<int16_t> f(kDim, -2000);
      f[0] = static_cast<int16_t>((1000 - 3 * 256) / states);  // node 1, 3 units behind
      f[3] = static_cast<int16_t>(1000 / states);              // node 4 leads
      frames.push_back(f);
    }
    for (int t = 0; t < states; ++t) {
      std::vector<int16_t> f(kDim, -2000);
      f[1] = -1000;                                // the costly arc
      f[2] = static_cast<int16_t>(3000 / states);  // the free arc wins
      f[4] = 0;
      frames.push_back(f);
    }
    decode(dec, frames);
    const RefGraph g = graph_of(in.mgr);
    const RefResult want = viterbi(g, frames, states, map_of(*in.map));
    const RefResult got = decoded(dec);
    ASSERT_TRUE(want.found);
    ASSERT_TRUE(got.found) << "states " << states;
    EXPECT_EQ(want.score, got.score);
    EXPECT_EQ(want.words, got.words);
    ASSERT_EQ(1u, got.words.size());
    EXPECT_EQ(4, got.words[0].word);
  }
}

// Exits and epsilon arcs exactly at their thresholds (beam 10, predict
// delta 5, so both thresholds lie 5 units below the best): an exit at its
// threshold is not passed on, an epsilon arc at its threshold is followed.
TEST(DecSearch, ThresholdsMetExactly) {
  struct Case {
    int weakScore;     // frame-1 score of the weaker of two parallel arcs
    bool weakPassed;   // its destination holds a token after frame 1
    double epsCost;    // cost of the epsilon arc behind the stronger arc
    bool epsFollowed;  // its destination is reached in frame 2
  } cases[] = {{2000 - 1280, false, 5.0, true},
               {2000 - 1279, true, 5.0 + 1.0 / 256, false},
               {2000 - 1281, false, 4.0, true}};
  // Arc 0 -> 1 (triphone 1, no cost) is walked before arc 0 -> 2 (cost
  // 1/256), so the weaker arc meets the predict score of its own alone.
  for (const Case& c : cases) {
    const std::string att = "0 1 1 3\n0 2 2 4 " + std::to_string(1.0 / 256) + "\n2 3 0 0 " +
                            std::to_string(c.epsCost) + "\n3 4 1 5\n1 4 1 0\n4\n";
    std::unique_ptr<WfstInputs> in = wfst_inputs(att, 2, 1);
    in->map->stateUnits = {0, 1};
    NetDecoder dec;
    CFG_OXA_DEC cfg = wide_config(1);
    cfg.BeamThreshold = 10;
    cfg.nPredictScoreDelta = 5;
    start(dec, *in, cfg);
    std::vector<int16_t> f(kDim, -3000);
    f[0] = static_cast<int16_t>(c.weakScore);
    f[1] = 2000 + 1;  // the stronger arc, after its cost of 1
    ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
    EXPECT_EQ(c.weakPassed, dec.nodePool->find(1) != nullptr) << c.weakScore;
    ASSERT_NE(nullptr, dec.nodePool->find(2));
    ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
    EXPECT_EQ(c.epsFollowed, dec.nodePool->find(3) != nullptr) << c.epsCost;
  }
}

// Four tokens handed to one node in a frame, best two alternatives kept.
TEST(DecSearch, TokenHandOverTiesAndAlternatives) {
  struct Case {
    int scores[4];  // of the arcs in walk order
    int best;       // arc index of the best token
    int alts[2];    // arc indices of the alternatives, -1 for none
  } cases[] = {
      {{5, 5, 3, 3}, 0, {1, 3}},  // a tie leaves the best; equal newcomers go ahead
      {{1, 2, 3, 4}, 3, {2, 1}},  // each better token pushes the old best down
      {{4, 3, 3, 3}, 0, {3, 2}},
      {{4, 2, 3, 1}, 0, {2, 1}},  // a token below a full list is dropped
      {{4, -9, -9, -9}, 0, {3, 2}},
      {{4, 9, -99, -99}, 1, {0, 3}},  // equal lowest: the newest replaces the last
  };
  const std::string att = "0 1 1 3\n0 1 2 4\n0 1 3 5\n0 1 4 6\n1\n";
  for (const Case& c : cases) {
    std::unique_ptr<WfstInputs> in = wfst_inputs(att, 4, 1);
    in->map->stateUnits = {0, 1, 2, 3};
    NetDecoder dec;
    start(dec, *in, wide_config(1));
    std::vector<int16_t> f(kDim, 0);
    for (int k = 0; k < 4; ++k) f[static_cast<size_t>(k)] = static_cast<int16_t>(100 * c.scores[k]);
    ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
    const tagNode* node = dec.nodePool->find(1);
    ASSERT_NE(nullptr, node);
    const WfstNetArc* arcs = in->net->arcs;
    EXPECT_EQ(&arcs[c.best], node->pWPath->pArc);
    EXPECT_EQ(100 * c.scores[c.best], node->nScore);
    const int count = c.alts[1] >= 0 ? 2 : c.alts[0] >= 0 ? 1 : 0;
    ASSERT_EQ(count, static_cast<int>(node->nAltCount));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(&arcs[c.alts[i]], node->pAltPath[i]->pArc) << i;
      EXPECT_EQ(100 * c.scores[c.alts[i]], node->nAltScore[i]) << i;
    }
    // The final pass freezes them into the node's path.
    ASSERT_EQ(0, dec.wDecProcessFrame(nullptr, true));
    ASSERT_NE(nullptr, dec.pMaxPath);
    ASSERT_NE(nullptr, dec.pMaxPath->pPrev);
    EXPECT_EQ(count, static_cast<int>(dec.pMaxPath->pPrev->nAltCount));
    EXPECT_EQ(0, static_cast<int>(dec.pMaxPath->nAltCount));
  }
}

// A start node with `targets` epsilon arcs, each to a node of its own.
std::unique_ptr<WfstInputs> fan_out(int targets) {
  std::unique_ptr<WfstInputs> in(new WfstInputs);
  wfst_writer::Network& n = in->plain;
  n.nodes.resize(static_cast<size_t>(targets) + 1);
  n.nodes[0].level = 1;
  n.nodes[0].epsilon = static_cast<uint16_t>(targets);
  n.maxLevel = 1;
  for (int k = 1; k <= targets; ++k) {
    wfst_writer::NetArc a;
    a.next = static_cast<uint32_t>(k);
    n.arcs.push_back(a);
    n.nodes[static_cast<size_t>(k)].firstArc = static_cast<uint32_t>(targets);
  }
  n.finals.push_back(1);
  in->net = attach(n);
  in->map = state_map(1, 1);
  in->triphones = triphone_table(1, false);
  in->make_entries();
  return in;
}

TEST(DecSearch, NodePoolGrowsThenDropsTokens) {
  struct Case {
    int targets;
    int capacity;
    int64_t dropped;
  } cases[] = {{8191, 8192, 0},
               {8192, 16384, 0},
               {16383, 16384, 0},
               {16384, 32768, 0},
               {40000, 32768, 40001 - 32768}};
  for (const Case& c : cases) {
    std::unique_ptr<WfstInputs> in = fan_out(c.targets);
    NetDecoder dec;
    start(dec, *in, wide_config(1));
    EXPECT_EQ(8192, dec.nodePool->nCapacity);
    std::vector<int16_t> f(kDim, 0);
    ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
    EXPECT_EQ(c.capacity, dec.nodePool->nCapacity) << c.targets;
    EXPECT_EQ(c.dropped, dec.nDroppedTokens) << c.targets;
    EXPECT_EQ(c.dropped > 0 ? 1 : 0, dec.nodePool->bExhausted) << c.targets;
    ASSERT_EQ(0, dec.wDecReset());
    EXPECT_EQ(8192, dec.nodePool->nCapacity);
    EXPECT_EQ(1, dec.nodePool->active());
    EXPECT_EQ(0, dec.nDroppedTokens);
  }
}

// Hot words: words 3 (wa), 4 (wb), 5 (wc); the personal list holds "wa wb".
struct HotFixture {
  std::unique_ptr<LexiconFixture> lex;
  std::unique_ptr<PersonalRes> personal;

  HotFixture() {
    std::string err;
    lex = make_lexicon("-\nx1\nx2\nx3\n", "<eps>\n<s>\n</s>\nwa x1\nwb x1\nwc x1\n", &err);
    EXPECT_TRUE(lex != nullptr) << err;
    personal.reset(new PersonalRes(lex->words.get()));
    const std::string text = "wa wb\n";
    EXPECT_EQ(0, personal->loadPersonalWord(text.data(), text.size()));
    personal->buildSortIndex();
  }
};

TEST(DecSearch, HotWordRewardsInPathScores) {
  HotFixture hot;
  tagDecResSet table;
  std::memset(&table, 0, sizeof table);
  table.pRes = hot.personal.get();
  std::strcpy(table.szResType, "RES_HOTWORD");
  struct Case {
    const char* att;
    int depthWeight;
    bool closed;
    int64_t reward;  // over the plain search's score
  } cases[] = {
      // wa: 2 x 256 x weight 1; wb ends the hot word: 512 more and (2 + 2 x depth weight) x 256.
      {"0 1 1 3\n1 2 2 4\n2\n", 0, false, 512 + 512 + 512},
      {"0 1 1 3\n1 2 2 4\n2\n", 3, false, 512 + 512 + (2 + 2 * 3) * 256},
      {"0 1 1 3\n1 2 2 4\n2\n", 0, true, 0},
      // An epsilon arc carries wb.
      {"0 1 1 3\n1 2 0 4 1\n2 3 2 0\n3\n", 0, false, 512 + 512 + 512},
      // wc in between sends the path back to the root: wb alone earns nothing.
      {"0 1 1 3\n1 2 2 5\n2 3 1 4\n3\n", 0, false, 512},
      // wb alone is no hot-word prefix.
      {"0 1 1 4\n1\n", 0, false, 0},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    std::unique_ptr<WfstInputs> in = wfst_inputs(c.att, 2, 1);
    in->make_entries({table});
    NetDecoder dec;
    CFG_OXA_DEC cfg = wide_config(1);
    cfg.hotwordDepthWeight = c.depthWeight;
    cfg.bPass1RewardClose = c.closed;
    start(dec, *in, cfg);
    ASSERT_NE(nullptr, dec.wDecGetHotTree());
    const RefGraph g = graph_of(in->plain, 0);
    const std::vector<std::vector<int16_t>> f = target_frames(g, 1, map_of(*in->map), 8, rng);
    decode(dec, f);
    const RefResult want = viterbi(g, f, 1, map_of(*in->map));
    const RefResult got = decoded(dec);
    ASSERT_TRUE(got.found) << c.att;
    EXPECT_EQ(want.score + c.reward, got.score) << c.att;
    EXPECT_EQ(want.ac, got.ac) << c.att;
    ASSERT_EQ(want.words.size(), got.words.size()) << c.att;
  }
}

TEST(DecSearch, HotWordRewardDecidesBetweenPaths) {
  HotFixture hot;
  tagDecResSet table;
  std::memset(&table, 0, sizeof table);
  table.pRes = hot.personal.get();
  std::strcpy(table.szResType, "RES_HOTWORD");
  // Two sentences: "wa wb" (the hot word) and "wa wc", wc 3 units better.
  const std::string att = "0 1 1 3\n1 2 2 4\n1 2 3 5\n2\n";
  for (bool closed : {false, true}) {
    std::unique_ptr<WfstInputs> in = wfst_inputs(att, 3, 1);
    in->map->stateUnits = {0, 1, 2};
    in->make_entries({table});
    NetDecoder dec;
    CFG_OXA_DEC cfg = wide_config(1);
    cfg.bPass1RewardClose = closed;
    start(dec, *in, cfg);
    std::vector<int16_t> f1(kDim, -500), f2(kDim, -500);
    f1[0] = 100;
    f2[1] = 100;
    f2[2] = 100 + 3 * 256;
    ASSERT_EQ(0, dec.wDecProcessFrame(f1.data(), false));
    ASSERT_EQ(0, dec.wDecProcessFrame(f2.data(), false));
    ASSERT_EQ(0, dec.wDecProcessFrame(nullptr, true));
    const RefResult got = decoded(dec);
    ASSERT_EQ(2u, got.words.size());
    EXPECT_EQ(closed ? 5 : 4, got.words[1].word);
    EXPECT_EQ(closed ? 200 + 3 * 256 : 200 + 1536, got.score);
  }
}

// A bonus per word crossed: both decoder kinds match the plain search that
// adds the bonus at every word arc (emitting and epsilon), the bonus taken
// to the nearest 1/256 of a unit.
TEST(DecSearch, WordBonusMatchesViterbi) {
  std::mt19937 rng(91);
  const struct {
    float units;
    int64_t score;
  } bonuses[] = {{6.5f, 1664}, {0.01f, 3}, {50.0f, 12800}};
  for (const auto& b : bonuses) {
    const std::string what = "bonus " + std::to_string(b.units);
    for (const NamedNet& n : kNets) {
      for (int states = 1; states <= 3; ++states) {
        std::unique_ptr<WfstInputs> in = wfst_inputs(n.att, n.triphones, states);
        NetDecoder dec;
        CFG_OXA_DEC c = wide_config(states);
        c.word_bonus = b.units;
        start(dec, *in, c);
        const RefGraph g = graph_of(in->plain, 0);
        const std::vector<int32_t> map = map_of(*in->map);
        const std::vector<std::vector<int16_t>> f = target_frames(g, states, map, 21, rng);
        decode(dec, f);
        const RefResult want = viterbi(g, f, states, map, b.score);
        const RefResult got = decoded(dec);
        ASSERT_TRUE(got.found) << what << " " << n.name;
        EXPECT_EQ(want.score, got.score) << what << " " << n.name;
        EXPECT_EQ(want.ac, got.ac) << what << " " << n.name;
        EXPECT_EQ(want.words, got.words) << what << " " << n.name;
      }
    }
    for (int states = 1; states <= 3; ++states) {
      std::unique_ptr<GrammarInputs> in = grammar_inputs({kGrammarA, kGrammarB}, states);
      GrammarDecoder dec;
      CFG_OXA_DEC c = wide_config(states);
      c.decoderNetType = "fsa";
      c.word_bonus = b.units;
      start(dec, *in, c);
      const RefGraph g = graph_of(in->mgr);
      const std::vector<int32_t> map = map_of(*in->map);
      const std::vector<std::vector<int16_t>> f = target_frames(g, states, map, 25, rng);
      decode(dec, f);
      const RefResult want = viterbi(g, f, states, map, b.score);
      const RefResult got = decoded(dec);
      ASSERT_TRUE(got.found) << what << " grammar";
      EXPECT_EQ(want.score, got.score) << what << " grammar";
      EXPECT_EQ(want.words, got.words) << what << " grammar";
    }
  }
}

// An optional short word ("eight of spades" against "eight spades"): the
// frames fit the path without it 3 units better, so it is dropped unless
// the bonus of the one word more outweighs that.
TEST(DecSearch, WordBonusKeepsOptionalShortWord) {
  // w3, then w4 or an epsilon arc, then w5.
  const std::string att = "0 1 1 3\n1 2 2 4\n1 2 0 0\n2 3 3 5\n3\n";
  const struct {
    float units;
    bool kept;
  } cases[] = {{0.0f, false}, {2.9f, false}, {3.1f, true}, {5.0f, true}, {10.0f, true}};
  for (const auto& c : cases) {
    std::unique_ptr<WfstInputs> in = wfst_inputs(att, 3, 1);
    in->map->stateUnits = {0, 1, 2};
    NetDecoder dec;
    CFG_OXA_DEC cfg = wide_config(1);
    cfg.word_bonus = c.units;
    start(dec, *in, cfg);
    std::vector<std::vector<int16_t>> f(3, std::vector<int16_t>(kDim, -500));
    f[0][0] = 100;
    f[1][1] = 100;
    f[1][0] = 100 + 3 * 256;  // w3 held a frame longer
    f[2][2] = 100;
    decode(dec, f);
    const RefResult got = decoded(dec);
    ASSERT_TRUE(got.found) << c.units;
    std::vector<int> words;
    for (const WordEnd& w : got.words) words.push_back(w.word);
    EXPECT_EQ(c.kept ? std::vector<int>({3, 4, 5}) : std::vector<int>({3, 5}), words) << c.units;
    const int64_t bonus = dec_score_units_frac(c.units);
    EXPECT_EQ(c.kept ? 300 + 3 * bonus : 100 + 868 + 100 + 2 * bonus, got.score) << c.units;
  }
}

TEST(DecSearch, SilenceRejection) {
  struct Case {
    bool use;
    int specialId;
    int penalty;
    bool kept;
  } cases[] = {{true, 1, 0, false},   // the path loses to silence
               {true, 1, 401, true},  // 401 per frame lifts it above
               {true, 1, 400, true},  // equal to the silence score: kept
               {true, 1, 399, false}, {false, 1, 0, true},
               {true, -1, 0, true}};  // no silence arc: nothing refused
  const int kBig = 9004;
  for (const Case& c : cases) {
    std::unique_ptr<WfstInputs> in(new WfstInputs);
    std::string err;
    ASSERT_TRUE(
        wfst_writer::WfstWriter::NetworkFromAtt("0 1 1 3\n1 1 1 0\n1\n", {}, {}, &in->plain, &err));
    in->net = attach(in->plain);
    in->map = state_map(1, 1, kBig);
    in->triphones = triphone_table(1, false);
    in->make_entries();
    NetDecoder dec;
    CFG_OXA_DEC cfg = wide_config(1, kBig);
    cfg.bUseSilDecode = c.use;
    cfg.nTriphoneSpecialID = c.specialId;
    cfg.nSilDecodePenalty = c.penalty;
    start(dec, *in, cfg);
    std::vector<int16_t> f(kBig, -100);
    f[9003] = 300;
    for (int t = 0; t < 6; ++t) ASSERT_EQ(0, dec.wDecProcessFrame(f.data(), false));
    EXPECT_EQ(c.specialId > 0 ? 6 * 300 : SCORE_MIN, dec.extend->get_sil_arc_nAcScore());
    ASSERT_EQ(0, dec.wDecProcessFrame(nullptr, true));
    EXPECT_EQ(c.kept, dec.pMaxPath != nullptr) << c.use << " " << c.penalty;
  }
}

TEST(DecSearch, FinalPassRightAfterStart) {
  // Only epsilon arcs from the start node can reach a final node.
  struct Case {
    const char* att;
    bool found;
  } cases[] = {{"0 1 0 0 2\n1 2 0 3\n2\n", true},
               // The final path's score is the final node's token: it counts
               // epsilon arcs after the last word record, and needs no record.
               {"0 1 0 3\n1 2 0 0 2\n2\n", true},
               {"0 1 0 0 2\n1\n", true},
               {"0 1 1 3\n1\n", false},
               {"0 1 0 3\n1 1 1 0\n0\n", false}};  // node 0 itself is never the final node
  for (const Case& c : cases) {
    std::unique_ptr<WfstInputs> in = wfst_inputs(c.att, 1, 1);
    NetDecoder dec;
    start(dec, *in, wide_config(1));
    ASSERT_EQ(0, dec.wDecProcessFrame(nullptr, true));
    EXPECT_EQ(c.found, dec.pMaxPath != nullptr) << c.att;
    if (c.found) {
      EXPECT_EQ(-512, dec.pMaxPath->nScore);
    }
  }
}

}  // namespace
