// Makes the network executor that a configuration value names: 0 float LSTM,
// 1 fixed-point LSTM, 2 sparse DNN, 4 float and 5 fixed-point convolutional
// LSTM; 3 and any other value name none. Each kind has a maker in the table
// of mlp_inst_executor_factory.cc; a kind whose executor is not part of this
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
  // a kind without a maker, OxaErr_Mlp_InvParaVal for 3 and unknown values.
  static int create(int type, CFG_OXA_MLP* cfg, std::unique_ptr<MlpInstExecutorBase>* out);

  // Replaces the maker of kind `type` (0..5 but 3; others are ignored) and
  // returns the one it had. Not thread-safe: for set-up and tests.
  static Maker set_maker(int type, Maker maker);
};

}  // namespace VELM_OXA
