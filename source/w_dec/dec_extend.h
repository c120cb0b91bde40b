// DecExtend: two extensions of the search. The free-running silence arc: one
// arc whose states all read acoustic output 9003, started once per
// utterance, whose score says how well silence alone explains the audio so
// far (a final path must beat it when silence rejection is on). And the
// hot-word reward: a word arc that continues a hot word of the user's
// personal lists earns score, more at the hot word's last word. O(states)
// per frame, O(log children) per word.
#pragma once

#include <cstdint>

#include "cfg_oxa_dec.h"
#include "dec_records.h"
#include "hottree/hot_tree.h"

namespace VELM_OXA {

class DecExtend {
 public:
  // The acoustic output every state of the silence arc reads.
  static const int kSilenceOutput = 9003;

  // `cfg` is the decoder's configuration copy (rewards read it at each use).
  explicit DecExtend(const CFG_OXA_DEC* cfg);

  // Switches the silence arc on when `specialId` > 0, with `nState` states
  // (1..3), and restarts it. The state map is not read.
  void init_sil_arc(const int32_t* stateMap, int32_t specialId, int32_t nState);
  // Binds the hot-word search nodes (null: no rewards); restarts the silence arc.
  void start(const HotSearchEngineTree* tree);
  void reset() { reset_sil_arc(); }
  void reset_sil_arc();
  void stop() { nSilArcSwitch = -1; }

  // Advances the silence arc by one frame of scores (which must hold output
  // 9003); nothing while it is off.
  void update_sil_arc(const int16_t* scores);
  // The silence arc's score, or SCORE_MIN while it is off.
  int32_t get_sil_arc_nAcScore() const;

  // Child of hot-word search node `node` with word `wordId`, or 0.
  int find_hot_tree_node(int node, int wordId) const;
  // The reward for entering `wordId` after `path` (null: from the root) and
  // the hot-word node reached (0 at the root or after a whole hot word);
  // `hotState` is left alone when rewards are off or no tree is bound.
  int32_t reward_hot_word(const tagPath* path, int& hotState, int wordId) const;

  const CFG_OXA_DEC* cfg;
  tagArc sil_arc_;
  int32_t nSilArcSwitch;
  int32_t nState;
  const HotSearchEngineTree* pSearchTree;
};

}  // namespace VELM_OXA
