// The rescoring pass against brute force: on seeded random lattices of up to
// 8 nodes without epsilon arcs and a synthetic model made by the converter,
// every path from the start to the end is enumerated and scored as the pass
// must score it: the first arc with its own scores, each later arc with its
// acoustic score plus lmscale x LM + wordpenalty, LM the back-off oracle's
// score of the arc's n-gram (its word and up to N - 1 words before it),
// quantised to 1/256 of log10 and turned into natural-log units. With the
// order 4 the second arc may also keep its own scores (its start state's
// twin). Paths of fewer than N - 1 words reach no end state.
//
// The one-best must be the best of those paths (its words and exact sums);
// every N-best entry must be one of them (words and exact sums), and no two
// entries may share their words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "arpa_oracle.h"
#include "lattice_text.h"
#include "pass_fixture.h"
#include "res_writer/arpa_synthetic.h"

namespace {

using rescore_test::entry;

struct Scored {
  std::vector<int> words;
  float score, am, lm;
};

bool same(const Scored& p, const wRecResult& r) {
  if (static_cast<int>(p.words.size()) != r.nWordNum) return false;
  for (int i = 0; i < r.nWordNum; ++i)
    if (p.words[static_cast<size_t>(i)] != r.pWords[i].nWordId) return false;
  return p.score == r.fScore && p.am == r.fAmScore && p.lm == r.fLmScore;
}

class Oracle {
 public:
  Oracle(const rescore_test::ArpaOracle& arpa, const std::vector<std::string>& table, int order,
         float lmscale, float penalty)
      : arpa_(arpa), table_(table), order_(order), lmscale_(lmscale), penalty_(penalty) {}

  // Whether a path from the start to the end has `words` arcs.
  bool has_path_of(const LatticeVelm<int>& lat, int words) {
    paths(lat);
    return std::find(lengths_.begin(), lengths_.end(), words) != lengths_.end();
  }

  // Every complete path of `lat` with each of its score variants.
  std::vector<Scored> paths(const LatticeVelm<int>& lat) {
    out_.clear();
    arcs_.clear();
    lengths_.clear();
    walk(lat, 0);
    return out_;
  }

 private:
  float lm_value(const std::vector<int>& ids) const {
    std::vector<std::string> w;
    for (int id : ids) w.push_back(table_[static_cast<size_t>(id)]);
    const short s = arpa_.score(w);
    float lm = 0.0f;
    if (s >= -10000 && s <= -1) lm = static_cast<float>(s) * 2.302585f * 0.00390625f;
    lm *= lmscale_;
    return lm + penalty_;
  }

  void walk(const LatticeVelm<int>& lat, int node) {
    if (node == lat.nEndNode) {
      lengths_.push_back(static_cast<int>(arcs_.size()));
      if (static_cast<int>(arcs_.size()) >= order_ - 1) score_path();
      return;
    }
    for (const LatticeVelmArc<int>* a = lat.get_node(node).pFirstArc; a != nullptr; a = a->pNext) {
      if (a->nToNode < 0) continue;
      arcs_.push_back(a);
      walk(lat, a->nToNode);
      arcs_.pop_back();
    }
  }

  void score_path() {
    std::vector<int> words;
    for (const LatticeVelmArc<int>* a : arcs_) words.push_back(a->nWordId);
    // With the order 4 the second arc has two variants.
    const int variants = order_ == 4 ? 2 : 1;
    for (int v = 0; v < variants; ++v) {
      Scored p{words, 0.0f, 0.0f, 0.0f};
      for (size_t i = 0; i < arcs_.size(); ++i) {
        const LatticeVelmArc<int>* a = arcs_[i];
        float score = a->fScore, am = a->fAcScore, lm = a->fLmScore;
        if (i > 0 && !(i == 1 && v == 1)) {
          const size_t from = i + 1 >= static_cast<size_t>(order_) ? i + 1 - order_ : 0;
          lm = lm_value(std::vector<int>(words.begin() + static_cast<long>(from),
                                         words.begin() + static_cast<long>(i) + 1));
          score = am + lm;
        }
        p.score += score;
        p.am += am;
        p.lm += lm;
      }
      out_.push_back(p);
    }
  }

  const rescore_test::ArpaOracle& arpa_;
  const std::vector<std::string>& table_;
  int order_;
  float lmscale_, penalty_;
  std::vector<const LatticeVelmArc<int>*> arcs_;
  std::vector<Scored> out_;
  std::vector<int> lengths_;
};

// A random lattice of `minNodes` to 8 nodes without epsilon arcs and
// without repeated (source, target, word) arcs.
void random_plain_lattice(uint32_t seed, int words, int minNodes, LatticeVelm<int>* lat) {
  rescore_test::LatticeShape shape;
  shape.nodes = minNodes + static_cast<int>(seed % static_cast<uint32_t>(9 - minNodes));
  shape.extraArcs = static_cast<int>(seed % 7);
  shape.words = words;
  shape.epsilon = 0.0;
  shape.duplicates = 0.0;
  LatticeVelm<int> raw;
  rescore_test::random_lattice(seed, shape, &raw);
  std::set<std::vector<int>> seen;
  for (size_t n = 0; n < raw.vNodes.size(); ++n)
    for (const LatticeVelmArc<int>* a = raw.vNodes[n].pFirstArc; a != nullptr; a = a->pNext)
      if (seen.insert({static_cast<int>(n), a->nToNode, a->nWordId}).second)
        lat->add_arc(static_cast<int>(n), a->nToNode, a->nWordId, a->fScore, a->fAcScore,
                     a->fLmScore, 0, nullptr);
  lat->nEndNode = raw.nEndNode;
}

class RescoreOracle : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { CFG_RESCORE::get_inst() = CFG_RESCORE(); }
  void TearDown() override { CFG_RESCORE::get_inst() = CFG_RESCORE(); }
};

TEST_P(RescoreOracle, BestPathAndNBestEntriesAreRealPaths) {
  const int order = GetParam();
  const std::vector<uint64_t> counts =
      order == 3 ? std::vector<uint64_t>{10, 40, 60} : std::vector<uint64_t>{10, 40, 60, 60};
  const std::string text = res_writer::synthetic_arpa(17, counts);
  rescore_test::ArpaOracle arpa(text);
  const std::vector<std::string> table = rescore_test::decoder_words(arpa.vocab());
  rescore_test::ConvertedLm lm("oracle" + std::to_string(order), text, &table);
  ASSERT_TRUE(lm.ok);
  const float penalty = -0.5f;
  WordSymsRes syms;
  rescore_test::fill_words(table, &syms);
  void* inst = nullptr;
  ASSERT_EQ(0, wRescoreCreateInst(&inst));
  ASSERT_EQ(0,
            wRescoreSetParameter(inst, "wrescore_param_use_higher_ngram", order == 4 ? "1" : "0"));
  ASSERT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_wordpenalty", "-0.5"));
  const RescoreResSet set[] = {entry(const_cast<VELM_OXA::LMResParser*>(lm.lm()), "LM"),
                               entry(&syms, "WORDSYMS")};
  ASSERT_EQ(0, wRescoreStart(inst, set, 2));
  Oracle oracle(arpa, table, order, 1.6f, penalty);

  int compared = 0, nbestEntries = 0, skipped = 0;
  int rescored = 0;
  for (uint32_t seed = 1; seed <= 1000 && rescored < 80; ++seed) {
    SCOPED_TRACE(seed);
    LatticeVelm<int> lat;
    random_plain_lattice(seed, static_cast<int>(arpa.vocab().size()), order == 4 ? 5 : 3, &lat);
    // With the order 4 a lattice whose expansion has at most 4 nodes gets an
    // arc from its node count to the end state, which may complete a path of
    // two words: such lattices are left out.
    if (order == 4 && oracle.has_path_of(lat, 2)) {
      ++skipped;
      continue;
    }
    const std::vector<Scored> paths = oracle.paths(lat);
    ASSERT_FALSE(paths.empty());
    ++rescored;
    ASSERT_EQ(0, wRescoreBuild(inst, &lat));

    ASSERT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_nbest", "1"));
    wRecResult* out = nullptr;
    int count = 0;
    const int ret = wRescoreGetResult(inst, &out, &count);
    ASSERT_EQ(0, ret);
    ASSERT_EQ(1, count);
    const Scored* best = &paths[0];
    for (const Scored& p : paths)
      if (p.score > best->score) best = &p;
    bool tie = false;
    for (const Scored& p : paths) tie |= p.score == best->score && p.words != best->words;
    EXPECT_EQ(best->score, out[0].fScore);
    if (!tie) {
      EXPECT_TRUE(same(*best, out[0]));
      ++compared;
    }

    ASSERT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_nbest", "1000"));
    ASSERT_EQ(0, wRescoreGetResult(inst, &out, &count));
    std::set<std::vector<int>> distinct;
    for (int i = 0; i < count; ++i) {
      bool found = false;
      for (const Scored& p : paths) found |= same(p, out[i]);
      EXPECT_TRUE(found) << "entry " << i;
      std::vector<int> words;
      for (int k = 0; k < out[i].nWordNum; ++k) words.push_back(out[i].pWords[k].nWordId);
      EXPECT_TRUE(distinct.insert(words).second) << "entry " << i;
    }
    nbestEntries += count;
    EXPECT_EQ(0, wRescoreReset(inst));
  }
  EXPECT_GT(compared, 70) << skipped << " skipped";
  EXPECT_GT(nbestEntries, 240);
  EXPECT_EQ(0, wRescoreStop(inst));
  EXPECT_EQ(0, wRescoreDestroyInst(inst));
}

INSTANTIATE_TEST_SUITE_P(Orders, RescoreOracle, ::testing::Values(3, 4));

}  // namespace
