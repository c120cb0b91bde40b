#include "pass_stages.h"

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

// Merging and cutting, the pinyin hot-word step and the recurrent model are
// not built yet: the lattice stays as it is, no hot-word arc is added, and
// the recurrent model is never armed.
int RescoreInst::mergeLattice(LatticeVelm<int>*) { return 0; }

int RescoreInst::cutLattice(LatticeVelm<int>*) { return 0; }

int RescoreInst::postArcUsePYTree(LatticeVelm<int>*, LatticeVelm<OtherInfo>*) { return 0; }

bool RescoreInst::rlm_armed() const { return false; }

int RescoreInst::getRlmScoreFromNbest(std::vector<wRecResult>&) { return 0; }

}  // namespace VELM_OXA
