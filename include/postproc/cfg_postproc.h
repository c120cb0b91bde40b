// CFG_POSTPROC: the process-wide configuration of post-processing, built from
// its defaults on first use and changed only by global parameter calls. Its
// switches reach sessions through the session template, rebuilt at every
// session creation; the punctuation texts are read by the punctuation
// engine, the label list by the number resource load. Every key is named
// once, in visit(). No lock: callers change it while no session is made or
// resource added.
#pragma once

#include <cstdint>
#include <string>

namespace VELM_OXA {

struct CFG_POSTPROC {
  bool wpostproc_param_closeallproc = false;
  bool wpostproc_param_smoothproc = true;
  bool wpostproc_param_puncproc = true;
  bool wpostproc_param_numproc = true;
  bool wpostproc_param_replaceproc = true;
  bool wpostproc_param_additionproc = true;
  bool wpostproc_param_puncCacheMoudle = true;
  bool wpostproc_param_pproc_test = false;
  int32_t wpostproc_param_outputtype = 0;
  int32_t wpostproc_param_languagetype = 0;
  std::string wpostproc_punc_param_prior_rate = "0.3";
  std::string wpostproc_punc_param_prior_value = "0.847,0.082,0.035,0.012,0.024";
  std::string wpostproc_punc_param_prior_value_en = "0.87,0.069,0.055,0.0002,0.0055";
  std::string wpostproc_punc_param_vad_punc_threshold = "0.9";
  std::string wpostproc_punc_param_calcType = "1";
  std::string wpostproc_punc_param_period_punc_threshold = "0";
  std::string wpostproc_punc_param_print_punc_result = "0";
  std::string wpostproc_number_param_semantic =
      "NumStr=on,NumSeq=on,BigNum=on,PersonalInformation=on,Date=on,Time=on,Fraction=on,"
      "LicensePlate=on,NumberOverWan=on,Delete=on,MathSymbol=on,SpecialWord=on,WebSite=on,"
      "NumstrUighur=on,NumseqUighur=on,MonthUighur=on,NumsymbolUighur=on,NumzeroUighur=on,"
      "SpecialwordUighur=on,SpecialnullUighur=on,SpecialpointUighur=on,CourtMeasure=on";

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
