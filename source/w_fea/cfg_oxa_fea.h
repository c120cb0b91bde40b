// Configuration record of the feature module, section [fea] of oxa.cfg: one
// process-wide singleton read at start-up, and one copy per feature instance.
// Every key is named once, in visit(), which serves the file reader, the
// dump and the parameter routing. The defaults are those of the engine's key
// list (oxa_default, w_oxa/cfg_oxa_fields.h).
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

struct CFG_OXA_FEA {
  int32_t wfea_param_normal_none = oxa_default::wfea_param_normal_none;
  int32_t wftr_param_mlp_in = oxa_default::wftr_param_mlp_in;
  int32_t wftr_param_ac_prune_beam = oxa_default::wftr_param_ac_prune_beam;
  int32_t wftr_param_ac_prune_hist = oxa_default::wftr_param_ac_prune_hist;
  int32_t wfea_param_feaType = oxa_default::wfea_param_feaType;
  int32_t wfea_param_cmn_type = oxa_default::wfea_param_cmn_type;
  int32_t wmlp_param_normal_none = oxa_default::wmlp_param_normal_none;
  int32_t wmlp_param_mlp_inst_executor_type = oxa_default::wmlp_param_mlp_inst_executor_type;
  int32_t wmlp_param_nmax_inst = oxa_default::wmlp_param_nmax_inst;
  float wmlp_param_acmodel_prior_factor = oxa_default::wmlp_param_acmodel_prior_factor;
  float wmlp_param_acmodel_scale = oxa_default::wmlp_param_acmodel_scale;
  bool wmlp_is_need_add_pri = oxa_default::wmlp_is_need_add_pri;
  float wmlp_param_relu_scale = oxa_default::wmlp_param_relu_scale;
  float wmlp_param_relu_layer = oxa_default::wmlp_param_relu_layer;
  int32_t wmlp_param_multi_thread_matrix_multiple_num =
      oxa_default::wmlp_param_multi_thread_matrix_multiple_num;
  bool wmlp_encldnn = oxa_default::wmlp_encldnn;
  int32_t wmlp_param_ubbwd_window = oxa_default::wmlp_param_ubbwd_window;
  int32_t wmlp_param_ubbwd_step = oxa_default::wmlp_param_ubbwd_step;
  int32_t wmlp_param_normal_count = oxa_default::wmlp_param_normal_count;
  bool wmlp_param_do_intent = oxa_default::wmlp_param_do_intent;
  int32_t wfea_param_normal_count = oxa_default::wfea_param_normal_count;

  // Calls v(name, field) for the 21 fields in table order.
  template <class Visitor>
  void visit(Visitor& v) {
    v("wfea_param_normal_none", wfea_param_normal_none);
    v("wftr_param_mlp_in", wftr_param_mlp_in);
    v("wftr_param_ac_prune_beam", wftr_param_ac_prune_beam);
    v("wftr_param_ac_prune_hist", wftr_param_ac_prune_hist);
    v("wfea_param_feaType", wfea_param_feaType);
    v("wfea_param_cmn_type", wfea_param_cmn_type);
    v("wmlp_param_normal_none", wmlp_param_normal_none);
    v("wmlp_param_mlp_inst_executor_type", wmlp_param_mlp_inst_executor_type);
    v("wmlp_param_nmax_inst", wmlp_param_nmax_inst);
    v("wmlp_param_acmodel_prior_factor", wmlp_param_acmodel_prior_factor);
    v("wmlp_param_acmodel_scale", wmlp_param_acmodel_scale);
    v("wmlp_is_need_add_pri", wmlp_is_need_add_pri);
    v("wmlp_param_relu_scale", wmlp_param_relu_scale);
    v("wmlp_param_relu_layer", wmlp_param_relu_layer);
    v("wmlp_param_multi_thread_matrix_multiple_num", wmlp_param_multi_thread_matrix_multiple_num);
    v("wmlp_encldnn", wmlp_encldnn);
    v("wmlp_param_ubbwd_window", wmlp_param_ubbwd_window);
    v("wmlp_param_ubbwd_step", wmlp_param_ubbwd_step);
    v("wmlp_param_normal_count", wmlp_param_normal_count);
    v("wmlp_param_do_intent", wmlp_param_do_intent);
    v("wfea_param_normal_count", wfea_param_normal_count);
  }

  static CFG_OXA_FEA& get_inst();
  // Reads section [fea] of `path` ("./oxa.cfg" when NULL) over the current
  // values; a file that cannot be opened changes nothing. Returns 0.
  int init(const char* path);
  // "key:value," for every field, no blanks.
  std::string dump() const;
};

}  // namespace VELM_OXA
