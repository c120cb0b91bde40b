// Configuration record of the feature module, section [fea] of oxa.cfg: one
// process-wide singleton read at start-up, and one copy per feature instance.
// Every key is named once, in visit(), which serves the file reader, the
// dump and the parameter routing. The defaults are those of the engine's key
// list (oxa_default, w_oxa/cfg_oxa_fields.h).
#pragma once

#include <cstdint>
#include <string>

#include "cfg_oxa_mlp.h"
#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

struct CFG_OXA_FEA {
  int32_t wfea_param_normal_none = oxa_default::wfea_param_normal_none;
  int32_t wftr_param_mlp_in = oxa_default::wftr_param_mlp_in;
  int32_t wftr_param_ac_prune_beam = oxa_default::wftr_param_ac_prune_beam;
  int32_t wftr_param_ac_prune_hist = oxa_default::wftr_param_ac_prune_hist;
  int32_t wfea_param_feaType = oxa_default::wfea_param_feaType;
  int32_t wfea_param_cmn_type = oxa_default::wfea_param_cmn_type;
  OXA_MLP_FIELDS(OXA_MLP_FIELD_DECLARE)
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
#define OXA_MLP_FIELD_VISIT(type, key) v(#key, key);
    OXA_MLP_FIELDS(OXA_MLP_FIELD_VISIT)
#undef OXA_MLP_FIELD_VISIT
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
