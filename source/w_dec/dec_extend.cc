/*
 * Computes two scores for a word search: how well unbroken silence explains the audio, and the
 * bonus for words that continue a hot word. The silence side is a short left-to-right chain in
 * sil_arc_, seeded by reset_sil_arc and advanced once a frame while nSilArcSwitch is positive. The
 * hot-word side stores no position: it reads the node from the path and hands the next one back
 * through hotState.
 */
#include "dec_extend.h"

#include <cmath>
#include <cstring>

#include "dec_prune.h"

namespace VELM_OXA {

namespace {

// A float amount as a score, truncated toward zero, kept within +/- 2^24
// (the score's own bound, not int32's as sp::trunc_sat would give).
int32_t bounded_score(double v) {
  const double kLimit = 16777216.0;
  // NaN fails both comparisons below, and casting it to an integer is undefined, so it is caught
  // first.
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return static_cast<int32_t>(kLimit);
  if (v <= -kLimit) return -static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(v);
}

}  // namespace

DecExtend::DecExtend(const CFG_OXA_DEC* config)
    : cfg(config), sil_arc_(), nSilArcSwitch(-1), nState(1), pSearchTree(nullptr) {
  std::memset(static_cast<void*>(&sil_arc_), 0, sizeof sil_arc_);
}

void DecExtend::init_sil_arc(const int32_t*, int32_t specialId, int32_t states) {
  nSilArcSwitch = specialId;
  if (specialId <= 0) return;
  nState = states < 1 ? 1 : states > kDecMaxStates ? kDecMaxStates : states;
  for (int j = 1; j <= nState; ++j) sil_arc_.nStateId[j] = kSilenceOutput;
  for (tagArcState& s : sil_arc_.state) {
    s.nScore = SCORE_MIN;
    s.nAcScore = SCORE_MIN;
  }
  reset_sil_arc();
}

void DecExtend::start(const HotSearchEngineTree* tree) {
  pSearchTree = tree;
  reset_sil_arc();
}

void DecExtend::reset_sil_arc() {
  if (nSilArcSwitch <= 0) return;
  sil_arc_.nMaxScore = sil_arc_.nMaxAcScore = SCORE_MIN;
  sil_arc_.pArc = nullptr;
  sil_arc_.pNext = nullptr;
  for (tagArcState& s : sil_arc_.state) s.nAcScore = SCORE_MIN;
  // State 0 reads no output; it holds the single entry score, which the first update uses up.
  sil_arc_.state[0].nAcScore = 0;
}

void DecExtend::update_sil_arc(const int16_t* scores) {
  if (nSilArcSwitch <= 0 || scores == nullptr) return;
  sil_arc_.nMaxAcScore = SCORE_MIN;
  const int32_t a = scores[kSilenceOutput];
  // Runs from the last state down so that a score moves one state per frame. At -5 a frame, the
  // first frame leaves state 1 at -5 and the second leaves states 1 and 2 at -10.
  for (int j = nState; j >= 1; --j) {
    int32_t v = sil_arc_.state[j].nAcScore;
    if (sil_arc_.state[j - 1].nAcScore > v) {
      v = sil_arc_.state[j - 1].nAcScore;
      sil_arc_.state[j].nAcScore = v;
    }
    if (v > SCORE_MIN) {
      sil_arc_.state[j].nAcScore = v + a;
      if (sil_arc_.state[j].nAcScore > sil_arc_.nMaxAcScore)
        sil_arc_.nMaxAcScore = sil_arc_.state[j].nAcScore;
    }
  }
  sil_arc_.state[0].nAcScore = SCORE_MIN;
}

int32_t DecExtend::get_sil_arc_nAcScore() const {
  return nSilArcSwitch > 0 ? sil_arc_.nMaxAcScore : SCORE_MIN;
}

int DecExtend::find_hot_tree_node(int node, int wordId) const {
  if (pSearchTree == nullptr) return 0;
  return ::find_hot_tree_node(pSearchTree, node, wordId);
}

int32_t DecExtend::reward_hot_word(const tagPath* path, int& hotState, int wordId) const {
  if (pSearchTree == nullptr || cfg->bPass1RewardClose) return 0;
  const int cur = path != nullptr ? path->nHotState : 0;
  const int c = find_hot_tree_node(cur, wordId);
  if (c <= 0) {
    hotState = 0;
    return 0;
  }
  const HotSearchEngineTree& node = pSearchTree[c];
  // Widened to 64 bits so that the multiplication cannot overflow. hotwordenhance 3 and weight 0.5
  // give 768 x 0.5 = 384; a last word at depth 2 with hotwordDepthWeight 1 adds
  // dec_score_units(5).
  const float enhance = static_cast<float>(int64_t{cfg->hotwordenhance} * 256);
  int64_t reward = bounded_score(static_cast<double>(enhance * node.weight));
  if (node.end) {
    hotState = 0;
    reward += dec_score_units(int64_t{cfg->hotwordenhance} +
                              int64_t{node.depth} * cfg->hotwordDepthWeight);
  } else {
    // Paths keep their hot-word node in 16 bits; a deeper node ends the walk.
    hotState = c <= 0xFFFF ? c : 0;
  }
  return dec_clamp_score(reward);
}

}  // namespace VELM_OXA
