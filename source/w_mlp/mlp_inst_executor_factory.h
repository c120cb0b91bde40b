// Makes the network executor that a configuration value names (an
// MlpExecutorKind, mlp/w_mlp.h); kMlpExecNone and any value outside the
// kinds name none. Each kind has a maker in the table of
// mlp_inst_executor_factory.cc; a kind whose executor is not part of this
// build has none yet. Tests may replace a kind's maker.
#pragma once

#include <memory>

#include "cfg_oxa_mlp.h"
#include "mlp_inst_executor_base.h"

namespace VELM_OXA {

class MlpInstExecutorFactory {
 public:
  typedef MlpInstExecutorBase* (*Maker)(CFG_OXA_MLP* cfg);

  // 0 with the new executor in *out; OxaErr_Mlp_NotSupported (out empty) for
  // a kind without a maker, OxaErr_Mlp_InvParaVal for kMlpExecNone and
  // unknown values.
  static int create(int type, CFG_OXA_MLP* cfg, std::unique_ptr<MlpInstExecutorBase>* out);

  // Replaces the maker of kind `type` and returns the one it had
  // (kMlpExecNone and unknown values are ignored). Not thread-safe: for
  // set-up and tests.
  static Maker set_maker(int type, Maker maker);
};

}  // namespace VELM_OXA
