// CFG_OXA: the engine configuration record, section [oxa] of oxa.cfg, and the
// parameter name table oxa_param_str whose positions are the parameter ids by
// which the manager and the sessions route their parameter calls. Start-up
// fills the process-wide record; every session works on its own copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "w_oxa/cfg_oxa_fields.h"

// Parameter name table: the record's fixed keys (the rows of OXA_CFG_FIELDS),
// the special names, then the added keys (OXA_ADDED_ROWS), so that an added
// key moves no fixed id.
// clang-format off
inline constexpr const char* oxa_param_str[] = {
#define OXA_CFG_NAME(kind, key, member, def) #key,
    OXA_CFG_FIELDS(OXA_CFG_NAME)
#undef OXA_CFG_NAME
    "woxa_param_special_none", "woxa_param_engine_version", "woxa_param_sid",
    "woxa_param_input_encodekey", "woxa_param_output_encodekey", "woxa_param_err_str",
    "woxa_param_no_use", "wfea_param_special_none", "wfea_param_sid", "wmlp_param_special_none",
    "wmlp_param_sid", "wmlp_param_output_size", "wmlp_param_special_count",
    "wfea_param_special_count", "wvad_param_special_none", "wvad_param_sid",
    "wvad_param_finish_status", "wvad_param_special_count", "wdec_param_special_none",
    "wdec_param_sid", "wdec_param_special_count", "wres_param_special_none",
    "wres_param_special_count", "wrescore_param_special_none", "wrescore_param_sid",
    "wrescore_param_err_str", "wrescore_param_special_count", "pproc_param_none",
    "pproc_param_numproc", "pproc_param_replaceproc", "pproc_param_puncproc",
    "pproc_param_needJianToFan", "pproc_param_languagetype", "pproc_param_outputtype",
    "pproc_param_interfacetype", "pproc_param_itune", "pproc_param_sid",
    "pproc_param_puncCacheModule", "pproc_param_outCmInfo", "pproc_param_reserveAllAttribute",
    "numproc", "replaceproc", "puncproc", "needJianToFan", "languagetype", "outputtype",
    "interfacetype", "itune", "smoothproc", "outCmInfo", "pproc_param_count",
    "woxa_param_special_count",
#define OXA_CFG_NAME(kind, key, member, def) #key,
    OXA_ADDED_ALL(OXA_CFG_NAME)
#undef OXA_CFG_NAME
};
// clang-format on
// The names of the table: OXA_PARAM_END in all, the fixed ones (ids
// 0..OXA_PARAM_COUNT - 1) before the added ones.
const int OXA_PARAM_END = static_cast<int>(sizeof oxa_param_str / sizeof oxa_param_str[0]);
#define OXA_CFG_ONE(kind, key, member, def) +1
const int OXA_PARAM_COUNT = OXA_PARAM_END - (0 OXA_ADDED_ALL(OXA_CFG_ONE));
#undef OXA_CFG_ONE

// The id of `name` among ids 0..last and the added keys' ids, or -1 (also
// for a null name).
int oxa_param_id(const char* name, int last);

// Ids that the manager and the sessions route by. Each is found by its name
// in the table when this compiles: a name that is not in the table, or that
// is in it twice, stops the build, and a range whose ends are out of order
// too; a change of the table moves the routes with it.
namespace oxa_pid {

constexpr bool same_name(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The id of the key `name`.
constexpr int id_of(const char* name) {
  for (int i = 0; i < OXA_PARAM_END; ++i) {
    if (!same_name(oxa_param_str[i], name)) continue;
    for (int j = i + 1; j < OXA_PARAM_END; ++j) {
      if (same_name(oxa_param_str[j], name)) throw "a parameter name is in the table twice";
    }
    return i;
  }
  throw "not a parameter name of the table";
}

// The ids from the key `first` to the key `last`, both included.
struct IdRange {
  int first;
  int last;
  constexpr bool has(int id) const { return id >= first && id <= last; }
};

constexpr IdRange id_range(const char* first, const char* last) {
  if (id_of(first) > id_of(last)) throw "a parameter range ends before it begins";
  return IdRange{id_of(first), id_of(last)};
}

// The module of an added key.
enum class Module { kNone, kEngine, kFea, kVad, kDec, kRes, kRescore, kPostproc };

// The first added key's id: the one after the last fixed name.
inline constexpr int kFirstAdded = id_of("woxa_param_special_count") + 1;  // 191
static_assert(kFirstAdded == OXA_PARAM_COUNT, "the added keys follow the fixed names");

// The module of the added key `id`, kNone for any other id (an MLP key is a
// key of the feature module).
constexpr Module added_module(int id) {
#define OXA_ADDED_IN_ENGINE(kind, key, member, def) \
  if (id == id_of(#key)) return Module::kEngine;
#define OXA_ADDED_IN_FEA(kind, key, member, def) \
  if (id == id_of(#key)) return Module::kFea;
#define OXA_ADDED_IN_VAD(kind, key, member, def) \
  if (id == id_of(#key)) return Module::kVad;
#define OXA_ADDED_IN_DEC(kind, key, member, def) \
  if (id == id_of(#key)) return Module::kDec;
#define OXA_ADDED_IN_RES(kind, key, member, def) \
  if (id == id_of(#key)) return Module::kRes;
#define OXA_ADDED_IN_RESCORE(kind, key, member, def) \
  if (id == id_of(#key)) return Module::kRescore;
#define OXA_ADDED_IN_POSTPROC(kind, key, member, def) \
  if (id == id_of(#key)) return Module::kPostproc;
  OXA_ADDED_ROWS(OXA_ADDED_IN_ENGINE, OXA_ADDED_IN_FEA, OXA_ADDED_IN_FEA, OXA_ADDED_IN_VAD,
                 OXA_ADDED_IN_DEC, OXA_ADDED_IN_RES, OXA_ADDED_IN_RESCORE, OXA_ADDED_IN_POSTPROC)
#undef OXA_ADDED_IN_ENGINE
#undef OXA_ADDED_IN_FEA
#undef OXA_ADDED_IN_VAD
#undef OXA_ADDED_IN_DEC
#undef OXA_ADDED_IN_RES
#undef OXA_ADDED_IN_RESCORE
#undef OXA_ADDED_IN_POSTPROC
  static_cast<void>(id);
  return Module::kNone;
}
// Looks up every added key when this compiles: a name that is also a fixed
// one, or that is added twice, stops the build.
static_assert(added_module(OXA_PARAM_END) == Module::kNone);

// The ids strictly between the markers `open` and `close`: a module's keys,
// so that a row added to a module's list is routed with it.
constexpr IdRange keys_between(const char* open, const char* close) {
  if (id_of(open) + 1 > id_of(close) - 1) throw "a module has no keys between its markers";
  return IdRange{id_of(open) + 1, id_of(close) - 1};
}

// The engine's own keys end where the feature module's rows begin.
inline constexpr int kLastEngineKey = id_of("wfea_param_normal_none") - 1;  // 22
inline constexpr int kSampleRate = id_of("woxa_param_sampleRate");          // 1
inline constexpr int kLanguageType = id_of("woxa_param_language_type");     // 17
inline constexpr int kLastRecordField = id_of("woxa_param_normal_count");   // 138
// The last name that the parameter calls look up (189).
inline constexpr int kLastLookup = id_of("pproc_param_count");
inline constexpr int kEngineVersion = id_of("woxa_param_engine_version");  // 140
inline constexpr int kSid = id_of("woxa_param_sid");                       // 141
inline constexpr int kInputKey = id_of("woxa_param_input_encodekey");      // 142
inline constexpr int kOutputKey = id_of("woxa_param_output_encodekey");    // 143
inline constexpr int kErrStr = id_of("woxa_param_err_str");                // 144
inline constexpr int kNoUse = id_of("woxa_param_no_use");                  // 145
inline constexpr int kWarpFactors = id_of("woxa_param_warp_factors");
inline constexpr int kWarpMargin = id_of("woxa_param_warp_margin");
inline constexpr int kWarpChoice = id_of("woxa_param_warp_choice");
inline constexpr int kWarpRescue = id_of("woxa_param_warp_rescue");
inline constexpr int kRejectThreshold = id_of("woxa_param_reject_threshold");
inline constexpr int kRejectScore = id_of("woxa_param_reject_score");
inline constexpr int kRejectNoiseDrop = id_of("woxa_param_reject_noise_drop");
inline constexpr int kWarpFactor = id_of("wfea_param_warp_factor");

// What each module takes: its keys of the record and its specials.
inline constexpr IdRange kFeaKeys =
    keys_between("wfea_param_normal_none", "wfea_param_normal_count");  // 24..42
inline constexpr IdRange kFeaSpecials =
    id_range("wfea_param_sid", "wmlp_param_special_count");  // 147..151
inline constexpr IdRange kVadKeys =
    keys_between("wvad_param_normal_none", "wvad_param_normal_count");  // 45..53
inline constexpr IdRange kVadSpecials =
    id_range("wvad_param_sid", "wvad_param_finish_status");  // 154..155
inline constexpr IdRange kDecKeys =
    keys_between("wdec_param_normal_none", "wdec_param_normal_count");  // 56..79
inline constexpr int kDecSid = id_of("wdec_param_sid");                 // 158
inline constexpr IdRange kResKeys =
    keys_between("wres_param_normal_none", "wres_param_normal_count");  // 82..96
inline constexpr IdRange kRescoreKeys =
    keys_between("wrescore_param_normal_none", "wrescore_param_normal_count");  // 103..116
inline constexpr IdRange kRescoreSpecials =
    id_range("wrescore_param_sid", "wrescore_param_err_str");  // 163..164
// The post-processing keys of the record, set process-wide through the manager.
inline constexpr IdRange kPpKeys =
    keys_between("wpostproc_param_normal_none", "wpostproc_param_normal_count");  // 119..136
// The post-processing session's own parameters.
inline constexpr IdRange kPpSession = id_range("pproc_param_numproc", "outCmInfo");  // 167..188
// Keys that a session accepts (a value of their type) and ignores.
inline constexpr IdRange kPpIgnored =
    id_range("wpostproc_param_smoothproc", "wpostproc_param_additionproc");  // 120..124
inline constexpr IdRange kResIgnored =
    id_range("wres_param_lmLoad", "wres_param_vadLoad");                           // 95..96
inline constexpr int kSemanticIgnored = id_of("wpostproc_number_param_semantic");  // 136

// The routes: a session hands these ids to its module instances, the manager
// the decoder, resource and post-processing ones to the process-wide modules.
// An added key goes where its module's fixed keys go.
constexpr bool is_engine_key(int id) {
  return (id >= 0 && id <= kLastEngineKey) || added_module(id) == Module::kEngine;
}
constexpr bool is_fea(int id) {
  return kFeaKeys.has(id) || kFeaSpecials.has(id) || added_module(id) == Module::kFea;
}
constexpr bool is_vad(int id) {
  return kVadKeys.has(id) || kVadSpecials.has(id) || added_module(id) == Module::kVad;
}
constexpr bool is_dec(int id) {
  return kDecKeys.has(id) || id == kDecSid || added_module(id) == Module::kDec;
}
constexpr bool is_rescore(int id) {
  return kRescoreKeys.has(id) || kRescoreSpecials.has(id) || added_module(id) == Module::kRescore;
}
constexpr bool is_pp_session(int id) { return kPpSession.has(id); }
constexpr bool is_session_ignored(int id) {
  return kPpIgnored.has(id) || kResIgnored.has(id) || id == kSemanticIgnored;
}
constexpr bool is_res(int id) { return kResKeys.has(id) || added_module(id) == Module::kRes; }
constexpr bool is_pp(int id) { return kPpKeys.has(id) || added_module(id) == Module::kPostproc; }

}  // namespace oxa_pid

// The decodes under band warps that a session runs beside its own
// (woxa_param_warp_factors, woxa_param_warp_margin, woxa_param_warp_choice,
// woxa_param_warp_rescue).
namespace warp_lanes {

constexpr int kMaxFactors = 4;
constexpr float kMinFactor = 0.8f;
constexpr float kMaxFactor = 1.2f;
constexpr float kMaxMargin = 100.0f;

// Reads a list of warp factors: decimal numbers separated by a comma or by
// blanks (or both, "1.06, 1.12"), each within kMinFactor..kMaxFactor and not
// 1, at most kMaxFactors. An empty or blank text is the empty list. False
// for anything else (an empty item between two commas, a list that starts
// or ends with a comma); *out is then left as it was.
bool parse_factors(const std::string& text, std::vector<float>* out);

// Whether `margin` is a margin a session takes: 0 to kMaxMargin.
inline bool margin_ok(float margin) { return margin >= 0.0f && margin <= kMaxMargin; }

// What the lanes compare (woxa_param_warp_choice): the best path's total
// score, the sentence score (the readable result's "sc") or the confidence
// against the decoder's phone loop (its "cf").
enum Choice : int32_t { kByTotal = 0, kBySentenceScore = 1, kByConfidence = 2 };
inline bool choice_ok(int32_t choice) { return choice >= kByTotal && choice <= kByConfidence; }

// Whether `threshold` is a rescue threshold a session takes: a sentence
// score, 0 (the lanes decode beside the session's own) or above.
inline bool rescue_ok(int32_t threshold) { return threshold >= 0; }

}  // namespace warp_lanes

// The rejection of results by their confidence (woxa_param_reject_threshold):
// a result whose "cf" is below the threshold ends as nothing matched; 0 off.
namespace rejection {
constexpr int32_t kMaxThreshold = 1000;
inline bool threshold_ok(int32_t threshold) { return threshold >= 0 && threshold <= kMaxThreshold; }

// The rejection that follows the noise (woxa_param_reject_score and
// woxa_param_reject_noise_drop): a final result with words is kept when its
// sentence score plus half its confidence reaches a threshold that is the
// score for a recording whose level spread (the feature instance's
// wOxaFeaLevelSpread, tenths of a dB) is kCleanSpread or more, the score
// less the drop at kNoisySpread or less, and linear between. A spread not
// measured counts as clean. The score 0 is off.
constexpr int32_t kCleanSpread = 400;  // 40 dB: a quiet room
constexpr int32_t kNoisySpread = 80;   // 8 dB: speech about as loud as the noise
constexpr int32_t kMaxScore = 100000;
inline bool score_ok(int32_t score) { return score >= 0 && score <= kMaxScore; }
inline bool drop_ok(int32_t drop) { return drop >= 0 && drop <= kMaxScore; }
// The threshold on sc + cf / 2 at `spread` (tenths of a dB, -1 unmeasured).
inline double noisy_threshold(int32_t score, int32_t drop, int32_t spread) {
  if (spread < 0 || spread >= kCleanSpread) return score;
  const int32_t s = spread < kNoisySpread ? kNoisySpread : spread;
  return score - static_cast<double>(drop) * (kCleanSpread - s) / (kCleanSpread - kNoisySpread);
}
}  // namespace rejection

// The one sample rate the engine decodes (woxa_param_sampleRate): 16-bit
// mono PCM at 16 kHz.
inline constexpr int32_t kOxaSampleRate = 16000;

struct CFG_OXA {
#define OXA_CFG_DECLARE(kind, key, member, def) OXA_KIND_TYPE(kind) key = def;
  OXA_CFG_ALL_FIELDS(OXA_CFG_DECLARE)
#undef OXA_CFG_DECLARE

  // The process-wide record, made with the defaults on first use.
  static CFG_OXA& get_inst();

  // Reads section [oxa] of `path` ("./oxa.cfg" when null). A file that cannot
  // be opened changes nothing; missing or empty keys keep their values. A
  // warp factor list or margin that a session would refuse is taken as off
  // ("" and 0), and a sample rate other than kOxaSampleRate as that rate,
  // with a WARNING naming the key.
  void init(const char* path);

  // "key:value," for every field in id order.
  std::string dump() const;

  // Sets the field named `name` (ids 1..137 and the added keys) from `value`, converted strictly
  // (bool: "0", "1", "+0", "+1", "-0"; int32: sign and decimal digits; float:
  // the whole text). False, and the field unchanged, otherwise.
  bool set_para_value(const char* name, const char* value);

  // Writes the text of the field named `name` (ids 1..137 and the added keys) into `buf` when it
  // and its NUL fit into `len` bytes (an empty text writes one NUL). Floats
  // are written with 9 significant digits. False otherwise, nothing written.
  bool get_para_value(const char* name, char* buf, uint32_t len) const;
};
