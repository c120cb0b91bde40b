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

// The network keys of section [mlp] in table order, as F(type, key): the
// fields of CFG_OXA_MLP. The feature module's record (CFG_OXA_FEA) holds the
// same keys and declares them from this list.
#define OXA_MLP_FIELDS(F)                                                                         \
  F(int32_t, wmlp_param_normal_none)                      /* read, used nowhere */                \
  F(int32_t, wmlp_param_mlp_inst_executor_type)           /* executor of a new instance */        \
  F(int32_t, wmlp_param_nmax_inst)                        /* reported only */                     \
  F(float, wmlp_param_acmodel_prior_factor)               /* weight of the prior values */        \
  F(float, wmlp_param_acmodel_scale)                      /* factor on the scores */              \
  F(bool, wmlp_is_need_add_pri)                           /* add the weighted prior */            \
  F(float, wmlp_param_relu_scale)                         /* negative slope of hidden layers */   \
  F(float, wmlp_param_relu_layer)                         /* hidden layers 0..n-1 get it */       \
  F(int32_t, wmlp_param_multi_thread_matrix_multiple_num) /* matrix workers when > 1 */           \
  F(bool, wmlp_encldnn)                                   /* reported only */                     \
  F(int32_t, wmlp_param_ubbwd_window)                     /* input vectors per backward window */ \
  F(int32_t, wmlp_param_ubbwd_step)                       /* input vectors output per window */   \
  F(int32_t, wmlp_param_normal_count)                     /* read, used nowhere */                \
  F(bool, wmlp_param_do_intent)                           /* fixed-point executors queue intents */

// A field of the list with the default of the engine's key list.
#define OXA_MLP_FIELD_DECLARE(type, key) type key = oxa_default::key;

struct CFG_OXA_MLP {
  OXA_MLP_FIELDS(OXA_MLP_FIELD_DECLARE)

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
