// CFG_RESCORE: the rescoring configuration, section [rescore] of oxa.cfg.
// One engine-wide singleton (written only by wRescoreInitialize) and one copy
// in every rescoring instance. Each field is named once, in visit(), which
// serves the file reader, the dump and the parameter calls; the key of a field
// is "wrescore_param_" followed by its name. Values are read and printed the
// same way in every locale.
#pragma once

#include <cstdint>
#include <string>

// The 20 names of the rescoring parameter table: the 16 fields (0 and 15 are
// range markers without a parameter), then four special names.
const int kRescoreParamCount = 20;
const int kRescoreParamFirstField = 1;  // debug_on
const int kRescoreParamLastField = 14;  // max_ngram_count
const int kRescoreParamSid = 17;        // wrescore_param_sid
const int kRescoreParamErrStr = 18;     // wrescore_param_err_str
extern const char* const rescore_param_str[kRescoreParamCount];

struct CFG_RESCORE {
  int32_t normal_none = 0;
  bool debug_on = false;              // kept and reported only
  bool use_higher_ngram = false;      // n-gram order 4 instead of 3, taken at start
  float lmscale = 1.6f;               // language-model weight of the expansion
  float wordpenalty = 0.0f;           // per-word penalty of the expansion
  int32_t nbest = 1;                  // hypotheses handed out; at least 1
  float rlmscale = 0.4f;              // recurrent-model weight (engine-wide value)
  int32_t memctrol = 1;               // N-best pool size factor (engine-wide value)
  bool is_dump_lattice = false;       // kept and reported only
  int32_t compose_loop_count = 1;     // merge rounds (engine-wide value)
  bool merge_cut_lattice = true;      // allows merging and cutting large lattices
  float cut_arc_node_ratio = 10.0f;   // arcs per node above which a lattice is cut
  int32_t cut_arc_threshold = 2000;   // arc count above which a lattice is cut
  int32_t cut_nbest_count = 16;       // the N-best search stops at this many
  int32_t max_ngram_count = 1000000;  // bound of the n-gram expansion
  int32_t normal_count = 0;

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
