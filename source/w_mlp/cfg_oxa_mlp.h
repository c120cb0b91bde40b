// The neural network module's configuration: section [mlp] of oxa.cfg in a
// process-wide singleton, copied into every network instance, plus the table
// of parameter names by number and the description of each field (type and
// place), which the file reader and the Set/GetParameter entry points share.
// The defaults are those of the engine's key list (oxa_default,
// w_oxa/cfg_oxa_fields.h).
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

// Parameter numbers: 0..13 the configuration keys in field order, 14..17 the
// specials.
enum MlpParam {
  kMlpNormalNone = 0,
  kMlpExecutorType = 1,
  kMlpNmaxInst = 2,
  kMlpPriorFactor = 3,
  kMlpAcmodelScale = 4,
  kMlpNeedAddPri = 5,
  kMlpReluScale = 6,
  kMlpReluLayer = 7,
  kMlpMatrixThreads = 8,
  kMlpEncldnn = 9,
  kMlpUbbwdWindow = 10,
  kMlpUbbwdStep = 11,
  kMlpNormalCount = 12,
  kMlpDoIntent = 13,
  kMlpSpecialNone = 14,
  kMlpSid = 15,
  kMlpOutputSize = 16,
  kMlpSpecialCount = 17,
};

extern const char* const mlp_param_str[18];

struct CFG_OXA_MLP {
  // read, used nowhere
  int32_t wmlp_param_normal_none = oxa_default::wmlp_param_normal_none;
  // executor of a new instance
  int32_t wmlp_param_mlp_inst_executor_type = oxa_default::wmlp_param_mlp_inst_executor_type;
  // reported only
  int32_t wmlp_param_nmax_inst = oxa_default::wmlp_param_nmax_inst;
  // weight of the prior values
  float wmlp_param_acmodel_prior_factor = oxa_default::wmlp_param_acmodel_prior_factor;
  // factor on the scores
  float wmlp_param_acmodel_scale = oxa_default::wmlp_param_acmodel_scale;
  // add the weighted prior
  bool wmlp_is_need_add_pri = oxa_default::wmlp_is_need_add_pri;
  // negative slope of hidden layers
  float wmlp_param_relu_scale = oxa_default::wmlp_param_relu_scale;
  // hidden layers 0..n-1 get it
  float wmlp_param_relu_layer = oxa_default::wmlp_param_relu_layer;
  // matrix workers when > 1
  int32_t wmlp_param_multi_thread_matrix_multiple_num =
      oxa_default::wmlp_param_multi_thread_matrix_multiple_num;
  // reported only
  bool wmlp_encldnn = oxa_default::wmlp_encldnn;
  // input vectors per backward window
  int32_t wmlp_param_ubbwd_window = oxa_default::wmlp_param_ubbwd_window;
  // input vectors output per window
  int32_t wmlp_param_ubbwd_step = oxa_default::wmlp_param_ubbwd_step;
  // read, used nowhere
  int32_t wmlp_param_normal_count = oxa_default::wmlp_param_normal_count;
  // fixed-point executors queue intents
  bool wmlp_param_do_intent = oxa_default::wmlp_param_do_intent;

  // The process-wide record, made with the defaults at first use.
  static CFG_OXA_MLP& get_inst();

  // Reads section "mlp" of `path` over the current values: keys 0..13 that
  // are present with a non-empty value (integers strtol base 0, floats
  // strtod, bools "true"/"false" in any case or a base-0 integer). A file
  // that cannot be read changes nothing.
  void init(const char* path);

  // Parameter n (1..11) from text by boost::lexical_cast rules (complete
  // conversion; bools only "0", "1", "+0", "+1", "-0"). False, and nothing
  // changed, for other numbers or texts.
  bool set_value(int n, const char* text);
  // Parameter n (1..11) as text: integers in decimal, floats with nine
  // significant digits, bools "1"/"0". False for other numbers.
  bool get_value(int n, std::string* text) const;
};

// The number of `name` among mlp_param_str[0..last] (case matters), or -1.
int mlp_param_find(const char* name, int last);

}  // namespace VELM_OXA
