// CFG_POSTPROC: the process-wide configuration of post-processing, built from
// its defaults on first use and changed only by global parameter calls. Its
// switches reach sessions through the session template, rebuilt at every
// session creation; the punctuation texts are read by the punctuation
// engine, the label list by the number resource load. Every key is named
// once, in visit(); the defaults are those of the engine's key list
// (oxa_default, w_oxa/cfg_oxa_fields.h). No lock: callers change it while no
// session is made or resource added.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

struct CFG_POSTPROC {
  bool wpostproc_param_closeallproc = oxa_default::wpostproc_param_closeallproc;
  bool wpostproc_param_smoothproc = oxa_default::wpostproc_param_smoothproc;
  bool wpostproc_param_puncproc = oxa_default::wpostproc_param_puncproc;
  bool wpostproc_param_numproc = oxa_default::wpostproc_param_numproc;
  bool wpostproc_param_replaceproc = oxa_default::wpostproc_param_replaceproc;
  bool wpostproc_param_additionproc = oxa_default::wpostproc_param_additionproc;
  bool wpostproc_param_puncCacheMoudle = oxa_default::wpostproc_param_puncCacheMoudle;
  bool wpostproc_param_pproc_test = oxa_default::wpostproc_param_pproc_test;
  int32_t wpostproc_param_outputtype = oxa_default::wpostproc_param_outputtype;
  int32_t wpostproc_param_languagetype = oxa_default::wpostproc_param_languagetype;
  std::string wpostproc_punc_param_prior_rate = oxa_default::wpostproc_punc_param_prior_rate;
  std::string wpostproc_punc_param_prior_value = oxa_default::wpostproc_punc_param_prior_value;
  std::string wpostproc_punc_param_prior_value_en =
      oxa_default::wpostproc_punc_param_prior_value_en;
  std::string wpostproc_punc_param_vad_punc_threshold =
      oxa_default::wpostproc_punc_param_vad_punc_threshold;
  std::string wpostproc_punc_param_calcType = oxa_default::wpostproc_punc_param_calcType;
  std::string wpostproc_punc_param_period_punc_threshold =
      oxa_default::wpostproc_punc_param_period_punc_threshold;
  std::string wpostproc_punc_param_print_punc_result =
      oxa_default::wpostproc_punc_param_print_punc_result;
  std::string wpostproc_number_param_semantic = oxa_default::wpostproc_number_param_semantic;

  // Calls v(name, field) for the 18 keys in table order (indices 1 to 18).
  template <class Visitor>
  void visit(Visitor& v) {
    v("wpostproc_param_closeallproc", wpostproc_param_closeallproc);
    v("wpostproc_param_smoothproc", wpostproc_param_smoothproc);
    v("wpostproc_param_puncproc", wpostproc_param_puncproc);
    v("wpostproc_param_numproc", wpostproc_param_numproc);
    v("wpostproc_param_replaceproc", wpostproc_param_replaceproc);
    v("wpostproc_param_additionproc", wpostproc_param_additionproc);
    v("wpostproc_param_puncCacheMoudle", wpostproc_param_puncCacheMoudle);
    v("wpostproc_param_pproc_test", wpostproc_param_pproc_test);
    v("wpostproc_param_outputtype", wpostproc_param_outputtype);
    v("wpostproc_param_languagetype", wpostproc_param_languagetype);
    v("wpostproc_punc_param_prior_rate", wpostproc_punc_param_prior_rate);
    v("wpostproc_punc_param_prior_value", wpostproc_punc_param_prior_value);
    v("wpostproc_punc_param_prior_value_en", wpostproc_punc_param_prior_value_en);
    v("wpostproc_punc_param_vad_punc_threshold", wpostproc_punc_param_vad_punc_threshold);
    v("wpostproc_punc_param_calcType", wpostproc_punc_param_calcType);
    v("wpostproc_punc_param_period_punc_threshold", wpostproc_punc_param_period_punc_threshold);
    v("wpostproc_punc_param_print_punc_result", wpostproc_punc_param_print_punc_result);
    v("wpostproc_number_param_semantic", wpostproc_number_param_semantic);
  }

  static CFG_POSTPROC& get_inst() {
    static CFG_POSTPROC inst;
    return inst;
  }

  // 1 with the value of key `name` as text in `value` (a boolean as "0" or
  // "1", an integer in decimal); 0 when `name` is not one of the 18 keys.
  int get_para_value(const char* name, std::string& value);
  // Stores `value` under key `name`: a boolean takes exactly "0", "1", "+0",
  // "+1" or "-0", an integer an optional sign and decimal digits that fit 32
  // bits, a text any value. Returns 1 when stored, 0 when the value does not
  // convert (nothing changes), -1 when `name` is not one of the 18 keys.
  int set_para_value(const char* name, const char* value);
};

// The global parameter names: index 0 and 19 to 21 are markers, 1 to 18 the
// keys of CFG_POSTPROC in visit() order.
const int kPostprocParamCount = 22;
extern const char* const postproc_param_str[kPostprocParamCount];

}  // namespace VELM_OXA
