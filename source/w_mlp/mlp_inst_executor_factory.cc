// The table of executor makers by configuration value.
#include "mlp_inst_executor_factory.h"

#include "mlp/w_mlp.h"
#include "mlp_inst_dnnsparse_executor.h"
#include "mlp_inst_executor_cldnn_fix_point.h"
#include "mlp_inst_executor_cldnn_float.h"
#include "mlp_inst_executor_ublstm_fix_point.h"
#include "mlp_inst_executor_ublstm_float.h"

namespace VELM_OXA {

namespace {

// Maps a configuration value to a function that allocates the matching executor. Both create and
// set_maker test the value with is_kind before indexing g_makers, one table shared by the whole
// process, so replacing a maker affects each later create for that kind.
template <class E>
MlpInstExecutorBase* make(CFG_OXA_MLP* cfg) {
  return new E(cfg);
}

// Index = wmlp_param_mlp_inst_executor_type. Executors add their maker here.
MlpInstExecutorFactory::Maker g_makers[kMlpExecKindCount] = {
    &make<MlpInstExecutorUblstmFloat>,     // kMlpExecUblstmFloat
    &make<MlpInstExecutorUblstmFixPoint>,  // kMlpExecUblstmFixPoint
    &make<MlpInstDNNSPARSEExecutor>,       // kMlpExecDnnSparse
    nullptr,                               // kMlpExecNone
    &make<MlpInstExecutorCldnnFloat>,      // kMlpExecCldnnFloat
    &make<MlpInstExecutorCldnnFixPoint>,   // kMlpExecCldnnFixPoint
};

bool is_kind(int type) { return type >= 0 && type < kMlpExecKindCount && type != kMlpExecNone; }

}  // namespace

int MlpInstExecutorFactory::create(int type, CFG_OXA_MLP* cfg,
                                   std::unique_ptr<MlpInstExecutorBase>* out) {
  // Emptied before the checks, so a failed call leaves no older executor in *out.
  out->reset();
  if (!is_kind(type)) return OxaErr_Mlp_InvParaVal;
  if (g_makers[type] == nullptr) return OxaErr_Mlp_NotSupported;
  out->reset(g_makers[type](cfg));
  return 0;
}

MlpInstExecutorFactory::Maker MlpInstExecutorFactory::set_maker(int type, Maker maker) {
  // A null result can mean an ignored type or a kind that had no maker.
  if (!is_kind(type)) return nullptr;
  Maker old = g_makers[type];
  g_makers[type] = maker;
  return old;
}

}  // namespace VELM_OXA
