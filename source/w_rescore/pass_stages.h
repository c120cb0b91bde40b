// VELM_OXA::PassStages: the stages of the rescoring pass that run only under
// conditions: merging and cutting of large lattices, the pinyin hot-word step
// and the recurrent language model. The pass and the result request call them
// through this interface; the default one forwards to the RescoreInst
// operations of the same names, and tests put stubs in its place
// (RescoreInst::set_stages) to count calls or to make a stage fail.
#pragma once

#include <vector>

#include "dec/lat_def.h"
#include "other_info.h"
#include "rescore/w_rescore_api.h"

namespace VELM_OXA {

class RescoreInst;

class PassStages {
 public:
  virtual ~PassStages() {}
  // Merging, then cutting, of the epsilon-free lattice in place: 0 or a code.
  virtual int merge(RescoreInst& inst, LatticeVelm<int>* lattice);
  virtual int cut(RescoreInst& inst, LatticeVelm<int>* lattice);
  // Adds hot-word shortcut arcs to `copy` (the rescoring copy of `lattice`):
  // 0, or a code after which the pass expands a fresh copy instead.
  virtual int hot_words(RescoreInst& inst, LatticeVelm<int>* lattice, LatticeVelm<OtherInfo>* copy);
  // Whether the recurrent model rescores the next list, and that rescoring.
  virtual bool rlm_armed(RescoreInst& inst);
  virtual int rlm_score(RescoreInst& inst, std::vector<wRecResult>& list);
};

}  // namespace VELM_OXA
