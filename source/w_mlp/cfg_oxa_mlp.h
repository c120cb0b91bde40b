// The neural network module's configuration: section [mlp] of oxa.cfg in a
// process-wide singleton, copied into every network instance, plus the table
// of parameter names by number and the description of each field (type and
// place), which the file reader and the Set/GetParameter entry points share.
#pragma once

#include <cstdint>
#include <string>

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
  int32_t wmlp_param_normal_none = 0;                       // read, used nowhere
  int32_t wmlp_param_mlp_inst_executor_type = 1;            // executor of a new instance
  int32_t wmlp_param_nmax_inst = 128;                       // reported only
  float wmlp_param_acmodel_prior_factor = 0.8f;             // weight of the prior values
  float wmlp_param_acmodel_scale = 1.3f;                    // factor on the scores
  bool wmlp_is_need_add_pri = true;                         // add the weighted prior
  float wmlp_param_relu_scale = 0.0f;                       // negative slope of hidden layers
  float wmlp_param_relu_layer = 1.0f;                       // hidden layers 0..n-1 get it
  int32_t wmlp_param_multi_thread_matrix_multiple_num = 1;  // matrix workers when > 1
  bool wmlp_encldnn = false;                                // reported only
  int32_t wmlp_param_ubbwd_window = 10;                     // input vectors per backward window
  int32_t wmlp_param_ubbwd_step = 4;                        // input vectors output per window
  int32_t wmlp_param_normal_count = 0;                      // read, used nowhere
  bool wmlp_param_do_intent = false;                        // fixed-point executors queue intents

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
