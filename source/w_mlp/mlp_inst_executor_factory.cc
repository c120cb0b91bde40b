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

const int kKinds = 6;
const int kNoExecutor = 3;

template <class E>
MlpInstExecutorBase* make(CFG_OXA_MLP* cfg) {
  return new E(cfg);
}

// Index = wmlp_param_mlp_inst_executor_type. Executors add their maker here.
MlpInstExecutorFactory::Maker g_makers[kKinds] = {
    &make<MlpInstExecutorUblstmFloat>,     // 0
    &make<MlpInstExecutorUblstmFixPoint>,  // 1
    &make<MlpInstDNNSPARSEExecutor>,       // 2
    nullptr,                               // 3 none
    &make<MlpInstExecutorCldnnFloat>,      // 4
    &make<MlpInstExecutorCldnnFixPoint>,   // 5
};

}  // namespace

int MlpInstExecutorFactory::create(int type, CFG_OXA_MLP* cfg,
                                   std::unique_ptr<MlpInstExecutorBase>* out) {
  out->reset();
  if (type < 0 || type >= kKinds || type == kNoExecutor) return OxaErr_Mlp_InvParaVal;
  if (g_makers[type] == nullptr) return OxaErr_Mlp_NotSupported;
  out->reset(g_makers[type](cfg));
  return 0;
}

MlpInstExecutorFactory::Maker MlpInstExecutorFactory::set_maker(int type, Maker maker) {
  if (type < 0 || type >= kKinds || type == kNoExecutor) return nullptr;
  Maker old = g_makers[type];
  g_makers[type] = maker;
  return old;
}

}  // namespace VELM_OXA
