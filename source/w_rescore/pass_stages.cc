#include "pass_stages.h"

#include "lattice_merge.h"
#include "pinyin_match.h"
#include "rescore_inst.h"

namespace VELM_OXA {

int PassStages::merge(RescoreInst& inst, LatticeVelm<int>* lattice) {
  return inst.mergeLattice(lattice);
}

int PassStages::cut(RescoreInst& inst, LatticeVelm<int>* lattice) {
  return inst.cutLattice(lattice);
}

int PassStages::hot_words(RescoreInst& inst, LatticeVelm<int>* lattice,
                          LatticeVelm<OtherInfo>* copy) {
  return inst.postArcUsePYTree(lattice, copy);
}

bool PassStages::rlm_armed(RescoreInst& inst) { return inst.rlm_armed(); }

int PassStages::rlm_score(RescoreInst& inst, std::vector<wRecResult>& list) {
  return inst.getRlmScoreFromNbest(list);
}

// The number of merge cycles is the engine-wide value; the cut's levels are
// the instance's.
int RescoreInst::mergeLattice(LatticeVelm<int>* lattice) {
  return merge_lattice(lattice, CFG_RESCORE::get_inst().compose_loop_count);
}

int RescoreInst::cutLattice(LatticeVelm<int>* lattice) {
  return cut_lattice(lattice, pCfg_->cut_nbest_count);
}

// Without a syllable tree (no hot words, or no syllables) nothing is added.
int RescoreInst::postArcUsePYTree(LatticeVelm<int>* lattice, LatticeVelm<OtherInfo>* copy) {
  if (pPYTree_ == nullptr || pWordSyms_ == nullptr || lattice == nullptr || copy == nullptr)
    return 0;
  return match_hot_words(*pPYTree_, *pWordSyms_, marker_word(), *lattice, copy);
}

bool RescoreInst::rlm_armed() const { return rlm_.armed(); }

int RescoreInst::getRlmScoreFromNbest(std::vector<wRecResult>& list) {
  return rlm_.getRlmScoreFromNbest(list);
}

}  // namespace VELM_OXA
