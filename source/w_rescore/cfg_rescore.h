// CFG_RESCORE: the rescoring configuration, section [rescore] of oxa.cfg.
// One engine-wide singleton (written only by wRescoreInitialize) and one copy
// in every rescoring instance. Each field is named once, in visit(), which
// serves the file reader, the dump and the parameter calls; the key of a field
// is "wrescore_param_" followed by its name. Values are read and printed the
// same way in every locale. The defaults are those of the engine's key list
// (oxa_default, w_oxa/cfg_oxa_fields.h).
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

// The 20 names of the rescoring parameter table: the 16 fields (0 and 15 are
// range markers without a parameter), then four special names.
const int kRescoreParamCount = 20;
const int kRescoreParamFirstField = 1;  // debug_on
const int kRescoreParamLastField = 14;  // max_ngram_count
const int kRescoreParamSid = 17;        // wrescore_param_sid
const int kRescoreParamErrStr = 18;     // wrescore_param_err_str
extern const char* const rescore_param_str[kRescoreParamCount];

struct CFG_RESCORE {
  int32_t normal_none = oxa_default::wrescore_param_normal_none;
  // kept and reported only
  bool debug_on = oxa_default::wrescore_param_debug_on;
  // n-gram order 4 instead of 3, taken at start
  bool use_higher_ngram = oxa_default::wrescore_param_use_higher_ngram;
  // language-model weight of the expansion
  float lmscale = oxa_default::wrescore_param_lmscale;
  // per-word penalty of the expansion
  float wordpenalty = oxa_default::wrescore_param_wordpenalty;
  // hypotheses handed out; at least 1
  int32_t nbest = oxa_default::wrescore_param_nbest;
  // recurrent-model weight (engine-wide value)
  float rlmscale = oxa_default::wrescore_param_rlmscale;
  // N-best pool size factor (engine-wide value)
  int32_t memctrol = oxa_default::wrescore_param_memctrol;
  // kept and reported only
  bool is_dump_lattice = oxa_default::wrescore_param_is_dump_lattice;
  // merge rounds (engine-wide value)
  int32_t compose_loop_count = oxa_default::wrescore_param_compose_loop_count;
  // allows merging and cutting large lattices
  bool merge_cut_lattice = oxa_default::wrescore_param_merge_cut_lattice;
  // arcs per node above which a lattice is cut
  float cut_arc_node_ratio = oxa_default::wrescore_param_cut_arc_node_ratio;
  // arc count above which a lattice is cut
  int32_t cut_arc_threshold = oxa_default::wrescore_param_cut_arc_threshold;
  // the N-best search stops at this many
  int32_t cut_nbest_count = oxa_default::wrescore_param_cut_nbest_count;
  // bound of the n-gram expansion
  int32_t max_ngram_count = oxa_default::wrescore_param_max_ngram_count;
  int32_t normal_count = oxa_default::wrescore_param_normal_count;

  // Calls v(index, field) for the 16 fields in table order.
  template <class Visitor>
  void visit(Visitor& v) {
    v(0, normal_none);
    v(1, debug_on);
    v(2, use_higher_ngram);
    v(3, lmscale);
    v(4, wordpenalty);
    v(5, nbest);
    v(6, rlmscale);
    v(7, memctrol);
    v(8, is_dump_lattice);
    v(9, compose_loop_count);
    v(10, merge_cut_lattice);
    v(11, cut_arc_node_ratio);
    v(12, cut_arc_threshold);
    v(13, cut_nbest_count);
    v(14, max_ngram_count);
    v(15, normal_count);
  }

  // The engine-wide record, made with the defaults at first use.
  static CFG_RESCORE& get_inst();

  // Reads section "rescore" of `path` ("./oxa.cfg" when null) over the
  // current values: integers as strtol base 0, floats as strtod in the C
  // locale, booleans "true"/"false" in any case, "0", else a non-zero integer.
  // Absent keys and empty values change nothing; an nbest below 1 is logged
  // and ignored. A file that cannot be opened changes nothing. Returns 0.
  int init(const char* path);

  // Field `index` (1..14) from parameter text, as boost::lexical_cast reads it
  // (the whole text; booleans "0"/"1"), independent of the locale. False
  // leaves the field unchanged: text that does not convert, or an nbest below 1.
  bool set_field(int index, const char* text);
  // Field `index` (1..14) as text: booleans "0"/"1", integers in decimal,
  // floats as "%.9g" in the C locale. False for another index.
  bool get_field(int index, std::string* text) const;

  // "key:value," for every field, no blanks.
  std::string dump() const;
};

// Index of `name` in rescore_param_str, or -1.
int rescore_param_index(const char* name);
