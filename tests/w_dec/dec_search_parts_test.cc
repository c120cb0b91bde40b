// The search's parts on their own: the histogram pruning (thresholds worked
// out by hand), the node pool (growth, exhaustion, slot order, and its id
// table against a plain map over random operations), the silence arc and
// the hot-word rewards.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "dec_extend.h"
#include "dec_prune.h"
#include "hottree/hot_tree.h"
#include "personal/personal_res.h"
#include "w_node_mem_pool_mul_thr.h"

namespace {

using namespace VELM_OXA;

// Scores are whole numbers in steps of 1/256 unit, so 100 * U is 25600 and the bare 128 in the
// cases below is half a unit.
const int32_t U = 256;  // one score unit

// Zeroes the whole arc first, so its best score is the only field that can influence the pruning.
tagArc arc_scoring(int32_t s) {
  tagArc a;
  std::memset(&a, 0, sizeof a);
  a.nMaxScore = s;
  return a;
}

// The expected threshold is the higher of two limits: best minus beam, and the score at which the
// histogram has counted enough arcs. In "histogram" the third best arc lies at 98 units, above 100
// - 30 = 70, so 98 wins. If the count is not reached, the second limit lies 2048 units below the
// previous best: 3000 - 2048 = 952 still beats 500 - 10 = 490. A first frame has no previous best
// and uses the beam alone.
TEST(DecPrune, ThresholdOfAFrame) {
  const int32_t kNone = SCORE_MIN;
  struct Case {
    const char* what;
    int32_t lastMax;  // best of the previous frame
    std::vector<int32_t> arcs;
    int32_t beam;
    int32_t hist;
    int32_t prune;  // expected threshold, effective beam and floor
    int32_t effBeam;
    int32_t floor;
  } cases[] = {
      {"first frame, count", kNone, {100 * U, 90 * U, 50 * U}, 10 * U, 1, 90 * U, 10 * U, 90 * U},
      {"first frame, beam", kNone, {100 * U, 90 * U, 50 * U}, 10 * U, 1000, 90 * U, 10 * U, 90 * U},
      {"empty frame",
       100 * U,
       {},
       10 * U,
       5,
       (100 - 2048) * U,
       kNone - (100 - 2048) * U,
       kNone - 10 * U},
      {"histogram",
       100 * U,
       {100 * U, 100 * U - 128, 98 * U, 97 * U, 96 * U, 80 * U},
       30 * U,
       3,
       98 * U,
       2 * U,
       70 * U},
      {"bin 0 holds enough", 100 * U, {103 * U, 102 * U}, 10 * U, 2, 100 * U, 3 * U, 93 * U},
      {"beam", 100 * U, {100 * U, 99 * U, 98 * U}, 1 * U, 100, 99 * U, 1 * U, 99 * U},
      {"uncounted arc",
       3000 * U,
       {500 * U},
       10 * U,
       1,
       (3000 - 2048) * U,
       (500 - 952) * U,
       490 * U},
  };
  for (const Case& c : cases) {
    DecPrune p;
    p.start(c.beam, 1);
    // Stands in for an earlier frame. It has to be set before the arcs are fed, because the
    // histogram counts them by their distance below this score.
    p.nLastMaxScore = c.lastMax;
    std::vector<tagArc> arcs;
    // All arcs are stored before the first is fed: a later push_back could move them, and the
    // address of arcs[0] is compared below.
    for (int32_t s : c.arcs) arcs.push_back(arc_scoring(s));
    for (const tagArc& a : arcs) p.update_prune_score_by_arc(&a, 5);
    if (!arcs.empty()) {
      // Each case lists its best arc first, so arcs[0] gives both the predict score (best - beam +
      // the delta of 5 units) and the expected best arc.
      EXPECT_EQ(c.arcs[0] - c.beam + 5 * U, p.get_arc_predict_score()) << c.what;
      EXPECT_EQ(&arcs[0], p.get_max_score_arc()) << c.what;
    }
    p.update_prune_score(c.beam, c.hist);
    EXPECT_EQ(c.prune, p.get_prune_score()) << c.what;
    // The effective beam is best minus threshold, 100 - 98 = 2 units in "histogram". It goes
    // negative when even the best arc lies under the threshold, as with 500 - 952.
    EXPECT_EQ(c.effBeam, p.nBeam) << c.what;
    EXPECT_EQ(c.floor, p.get_last_node_min_score()) << c.what;
    // The end of a frame hands its best score on as the next frame's reference and clears the
    // predict score and the bins, so no count carries over.
    EXPECT_EQ(c.arcs.empty() ? kNone : c.arcs[0], p.nLastMaxScore) << c.what;
    EXPECT_EQ(kNone, p.get_arc_predict_score()) << c.what;
    for (int k = 0; k < DecPrune::kBins; ++k) ASSERT_EQ(0u, p.pHistogram[k]) << c.what;
  }
}

TEST(DecPrune, BestArcAndBestState) {
  DecPrune p;
  p.start(10 * U, 3);
  tagArc a = arc_scoring(7 * U), b = arc_scoring(7 * U), c = arc_scoring(9 * U);
  p.update_prune_score_by_arc(&a, 0);
  p.update_prune_score_by_arc(&b, 0);
  EXPECT_EQ(&a, p.get_max_score_arc());  // a tie keeps the first
  p.update_prune_score_by_arc(&c, 0);
  EXPECT_EQ(&c, p.get_max_score_arc());
  tagPath paths[4];
  struct Case {
    int32_t s1, s2, s3;
    int state;
  } cases[] = {{5, 7, 7, 3}, {9, 7, 7, 1}, {5, 8, 7, 2}, {5, 5, 5, 3}};
  for (const Case& k : cases) {
    // States are numbered from 1, so entry 0 is only a filler. The scores go into c because it is
    // the best arc, the one whose states are compared. A tie with state 3 goes to state 3.
    const int32_t s[4] = {0, k.s1, k.s2, k.s3};
    for (int j = 1; j <= 3; ++j) {
      c.state[j].nScore = s[j];
      c.state[j].pPath = &paths[j];
    }
    EXPECT_EQ(&paths[k.state], p.update_max_path()) << k.s1 << k.s2 << k.s3;
  }
  // reset keeps what the frame's end already cleared; stop clears the rest.
  p.update_prune_score(10 * U, 100);
  p.reset(5 * U, 2);
  EXPECT_EQ(nullptr, p.update_max_path());
  EXPECT_EQ(SCORE_MIN, p.get_prune_score());
  EXPECT_EQ(5 * U, p.nBeam);
  p.stop();
  EXPECT_EQ(SCORE_MIN, p.nBeam);
}

TEST(NodePool, GrowsInChunksThenRunsOut) {
  WNodeMemPoolMulThr pool;
  std::vector<tagNode*> got;
  for (uint32_t id = 0; id < 32768; ++id) {
    tagNode* n = pool.NewWNode(id * 3 + 1);
    ASSERT_NE(nullptr, n) << id;
    EXPECT_EQ(static_cast<int32_t>(id), pool.slot_of(n));
    // Growth happens only when a node no longer fits: id 8191 still sees 8192 slots, id 8192 sees
    // 16384.
    const int32_t capacity = id < 8192 ? 8192 : id < 16384 ? 16384 : 32768;
    EXPECT_EQ(capacity, pool.nCapacity);
    got.push_back(n);
  }
  EXPECT_EQ(nullptr, pool.NewWNode(999999));
  EXPECT_EQ(1, pool.bExhausted);
  pool.recycleOffsetItem(1);
  EXPECT_EQ(nullptr, pool.NewWNode(999999));  // exhausted until Clear
  // Nodes handed out before a growth must keep their addresses, since callers hold pointers to
  // them. The loop skips id 0, whose key 1 was just recycled.
  for (uint32_t id = 1; id < 32768; ++id) EXPECT_EQ(got[id], pool.find(id * 3 + 1));
  EXPECT_EQ(nullptr, pool.find(1));
  pool.Clear();
  EXPECT_EQ(8192, pool.nCapacity);
  EXPECT_EQ(nullptr, pool.find(4));
  tagNode* first = pool.NewWNode(5);
  EXPECT_EQ(0, pool.slot_of(first));
}

TEST(NodePool, FreeSlotsComeBackFirstInFirstOut) {
  WNodeMemPoolMulThr pool;
  // Leaves two slots of the first chunk unused. Slots are handed out in order, so ids 3 and 7 sit
  // in slots 3 and 7.
  for (uint32_t id = 0; id < 8190; ++id) ASSERT_NE(nullptr, pool.NewWNode(id));
  pool.recycleOffsetItem(3);
  pool.recycleOffsetItem(7);
  // Slots 8190 and 8191 were free before 3 and 7.
  EXPECT_EQ(8190, pool.slot_of(pool.NewWNode(100000)));
  EXPECT_EQ(8191, pool.slot_of(pool.NewWNode(100001)));
  EXPECT_EQ(3, pool.slot_of(pool.NewWNode(100002)));
  EXPECT_EQ(7, pool.slot_of(pool.NewWNode(100003)));
  EXPECT_EQ(8192, pool.slot_of(pool.NewWNode(100004)));  // then the grown chunk
}

TEST(NodePool, IdTableAgreesWithAPlainMap) {
  std::mt19937 rng(13);
  WNodeMemPoolMulThr pool;
  std::map<uint32_t, tagNode*> ref;
  for (int op = 0; op < 60000; ++op) {
    // Ids cluster so that probe runs collide and deletions shift entries.
    const uint32_t id = static_cast<uint32_t>(rng() % 40000) * ((op / 20000) + 1);
    auto it = ref.find(id);
    if (it == ref.end()) {
      // An absent id is only looked up one time in three, and also once 30000 are live, which
      // keeps the pool below its limit of 32768 nodes, where NewWNode would return null.
      if (rng() % 3 == 0 || ref.size() >= 30000) {
        ASSERT_EQ(nullptr, pool.find(id));
        continue;
      }
      tagNode* n = pool.NewWNode(id);
      ASSERT_NE(nullptr, n);
      ref[id] = n;
    } else if (rng() % 2 == 0) {
      ASSERT_EQ(it->second, pool.find(id));
    } else {
      pool.recycleOffsetItem(id);
      ref.erase(it);
      ASSERT_EQ(nullptr, pool.find(id));
    }
    ASSERT_EQ(static_cast<int32_t>(ref.size()), pool.active());
  }
  // Checks every survivor at the end, so an entry lost while another id was being deleted shows up
  // even if it was never looked up again.
  for (const auto& e : ref) ASSERT_EQ(e.second, pool.find(e.first));
}

TEST(DecExtend, SilenceArcFollowsSilenceFromTheStart) {
  CFG_OXA_DEC cfg;
  // The silence score is read from the last output, 9003. The others hold -7, so reading a wrong
  // one would change the sum.
  std::vector<int16_t> f(9004, -7);
  for (int states = 1; states <= 3; ++states) {
    DecExtend ext(&cfg);
    EXPECT_EQ(SCORE_MIN, ext.get_sil_arc_nAcScore());
    ext.init_sil_arc(nullptr, -1, states);
    ext.update_sil_arc(f.data());
    EXPECT_EQ(SCORE_MIN, ext.get_sil_arc_nAcScore());  // off
    ext.init_sil_arc(nullptr, 5, states);
    int32_t sum = 0;
    for (int t = 1; t <= 6; ++t) {
      // Scores alternate in sign (40, -60, 120), so the running sum goes 40, -20, 100 and could
      // not be mistaken for a maximum. It is the same for 1, 2 and 3 states.
      f[9003] = static_cast<int16_t>(t % 2 ? 40 * t : -30 * t);
      sum += f[9003];
      ext.update_sil_arc(f.data());
      EXPECT_EQ(sum, ext.get_sil_arc_nAcScore()) << states << " " << t;
    }
    ext.reset();
    // The arc is still on after reset, without another init_sil_arc.
    f[9003] = 11;
    ext.update_sil_arc(f.data());
    EXPECT_EQ(11, ext.get_sil_arc_nAcScore());
    ext.stop();
    EXPECT_EQ(SCORE_MIN, ext.get_sil_arc_nAcScore());
  }
}

TEST(DecExtend, HotWordRewards) {
  // Hot words [3] (weight 0.25), [3 4] (0.5), [5 6 7] (2.0).
  PersonalRes t(nullptr);
  const std::vector<std::pair<float, std::vector<uint32_t>>> items = {
      {0.25f, {3}}, {0.5f, {3, 4}}, {2.0f, {5, 6, 7}}};
  for (const auto& it : items) {
    // Each item records where its ids start, so it must be pushed before they are appended: the
    // starts are 0, 1 and 3.
    t.items.push_back(
        {it.first, static_cast<int32_t>(t.ids.size()), static_cast<int32_t>(it.second.size())});
    t.ids.insert(t.ids.end(), it.second.begin(), it.second.end());
  }
  t.lineCount = 3;
  t.buildSortIndex();
  HotTree tree;
  tree.set_personal_res(&t);
  ASSERT_EQ(0, tree.createHotTree());
  const HotSearchEngineTree* nodes = tree.pHotSearchEngineTree_.get();
  const int n5 = find_hot_tree_node(nodes, 0, 5);
  const int n56 = find_hot_tree_node(nodes, n5, 6);
  // Node 0 is the root, so a child must have a number above 0; a 0 here would turn the later cases
  // into searches from the root.
  ASSERT_GT(n5, 0);
  ASSERT_GT(n56, 0);

  CFG_OXA_DEC cfg;
  cfg.hotwordDepthWeight = 1;
  DecExtend ext(&cfg);
  ext.start(nodes);
  // A matched word earns 512 times the weight: 128 for 0.25, 1024 for 2.0. The last word of a hot
  // word adds (2 + length * depth weight) * 256, so 7 after 5 6 earns 1024 + 1280 = 2304. The
  // state then returns to the root, even after 3, which [3 4] could continue.
  struct Case {
    int from;  // hot state of the path
    int word;
    int32_t reward;
    int hot;  // -1: the node of the word under `from`
  } cases[] = {
      {0, 3, 128 + (2 + 1) * 256, 0},  // [3] ends a hot word at once
      {0, 5, 1024, n5},
      {n5, 6, 1024, n56},
      {n56, 7, 1024 + (2 + 3) * 256, 0},
      {n5, 7, 0, 0},  // no such child: back to the root
      {0, 4, 0, 0},
  };
  for (const Case& c : cases) {
    tagPath path;
    std::memset(&path, 0, sizeof path);
    path.nHotState = static_cast<uint16_t>(c.from);
    int hot = 99;
    // A null path counts as being at the root. The 99 put into `hot` beforehand shows that the
    // call really wrote the new state.
    EXPECT_EQ(c.reward, ext.reward_hot_word(c.from != 0 ? &path : nullptr, hot, c.word))
        << c.from << " " << c.word;
    EXPECT_EQ(c.hot, hot) << c.from << " " << c.word;
  }
  // Takes effect without another start, because the extender reads the caller's configuration
  // through its pointer. With rewards closed, word 5 earns 0 instead of 1024 and `hot` is left
  // untouched.
  cfg.bPass1RewardClose = true;
  int hot = 99;
  EXPECT_EQ(0, ext.reward_hot_word(nullptr, hot, 5));
  EXPECT_EQ(99, hot);
  // Rewards are opened again so that the missing tree alone accounts for the 0 that follows.
  cfg.bPass1RewardClose = false;
  ext.start(nullptr);
  EXPECT_EQ(0, ext.reward_hot_word(nullptr, hot, 5));
  EXPECT_EQ(99, hot);
}

}  // namespace
