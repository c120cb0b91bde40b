#include "pass_stages.h"

#include "lattice_merge.h"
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

// The pinyin hot-word step and the recurrent model are not built yet: no
// hot-word arc is added and the recurrent model is never armed.

int RescoreInst::postArcUsePYTree(LatticeVelm<int>*, LatticeVelm<OtherInfo>*) { return 0; }

bool RescoreInst::rlm_armed() const { return false; }

int RescoreInst::getRlmScoreFromNbest(std::vector<wRecResult>&) { return 0; }

}  // namespace VELM_OXA
