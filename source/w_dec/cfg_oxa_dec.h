// CFG_OXA_DEC: the decoder's configuration, section [dec] of oxa.cfg. The
// engine holds one record (get_inst); every decoder object copies it when it
// is made and at every stop. The parameter name table dec_param_str gives
// each key its index; visit() names every field once, for the file reader,
// the parameter calls and the dump. The defaults are those of the engine's
// key list (oxa_default, w_oxa/cfg_oxa_fields.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

// Indexes of dec_param_str: 1..24 are the fields in order, the rest markers
// and the instance-only session id.
enum DecParam {
  kDecParamNormalNone = 0,
  kDecParamFirst = 1,
  kDecParamDecoderNetType = 14,
  kDecParamLast = 24,
  kDecParamNormalCount = 25,
  kDecParamSpecialNone = 26,
  kDecParamSid = 27,
  kDecParamSpecialCount = 28,
  kDecParamCount = 29,
};

extern const char* const dec_param_str[kDecParamCount];

// The index of `name` among dec_param_str[0..last] (exact, case-sensitive),
// or -1.
int dec_param_find(const char* name, int last);

struct CFG_OXA_DEC {
  bool debug_on = oxa_default::wdec_param_debug_on;
  // HMM states per network arc
  int32_t state_count = oxa_default::wdec_param_state_count;
  float LatticeBeamThreshold = oxa_default::wdec_param_LatticeBeamThreshold;
  int32_t BeamThreshold = oxa_default::wdec_param_BeamThreshold;
  int32_t HistogramThreshold = oxa_default::wdec_param_HistogramThreshold;
  bool bPass1RewardClose = oxa_default::wdec_param_bPass1RewardClose;
  int32_t hotwordenhance = oxa_default::wdec_param_hotwordenhance;
  int32_t hotwordDepthWeight = oxa_default::wdec_param_hotwordDepthWeight;
  bool bUseSilDecode = oxa_default::wdec_param_bUseSilDecode;
  int32_t nSilDecodePenalty = oxa_default::wdec_param_nSilDecodePenalty;
  int32_t DecSkipMask = oxa_default::wdec_param_DecSkipMask;
  int32_t nPredictScoreDelta = oxa_default::wdec_param_nPredictScoreDelta;
  int32_t nTriphoneSpecialID = oxa_default::wdec_param_nTriphoneSpecialID;
  std::string decoderNetType = oxa_default::wdec_param_decoderNetType;
  int32_t nFrameSplit = oxa_default::wdec_param_nFrameSplit;
  int32_t nDimSplitStep = oxa_default::wdec_param_nDimSplitStep;
  int32_t nDialects = oxa_default::wdec_param_nDialects;
  float fsaScale = oxa_default::wdec_param_fsaScale;
  float patchScale = oxa_default::wdec_param_patchScale;
  float fPatchPerFrameAcScore = oxa_default::wdec_param_fPatchPerFrameAcScore;
  bool fsa_nbest = oxa_default::wdec_param_fsa_nbest;
  bool fsa_slot_nbest = oxa_default::wdec_param_fsa_slot_nbest;
  float fsa_slot_enhance = oxa_default::wdec_param_fsa_slot_enhance;
  // kept and reported; nothing acts on it
  bool path_bitnum = oxa_default::wdec_param_path_bitnum;

  // Calls v(index, field) for indexes 1..24 in order.
  template <class V>
  void visit(V& v) {
    visit_fields(*this, v);
  }
  template <class V>
  void visit(V& v) const {
    visit_fields(*this, v);
  }

  // The engine-wide record, with the defaults at first use. Read and change
  // it through the engine_* calls, which hold engine_lock().
  static CFG_OXA_DEC& get_inst();
  static std::mutex& engine_lock();
  // A copy of the engine-wide record.
  static CFG_OXA_DEC engine_copy();

  // Reads section "dec" of `path` ("./oxa.cfg" when null or empty) over the
  // current values: keys present with a non-empty value; integers strtol
  // base 0 (so "010" is 8, "0x10" 16), floats strtod, bools "true"/"false"
  // in any case, else a base-0 integer not 0; the text without quotes and
  // control bytes. A file that cannot be opened changes nothing.
  void init(const char* path);

  // Parses `value` for key index 1..24 and stores it: integers are decimal
  // digits with an optional sign within 32 bits, floats a whole decimal
  // number, bools exactly "0", "1", "+0", "+1" or "-0", the text as given.
  // False, and nothing changed, for another key or a value that does not
  // convert.
  bool set_para_value(const char* key, const char* value);
  // Writes the value of key index 1..24 with its NUL into buf: integers in
  // decimal, floats with 9 significant digits, bools "0"/"1". 0; 12013 for
  // another key; 12010 (nothing written) when the text and its NUL do not
  // fit in `size` bytes, except that an empty text with no room succeeds.
  int get_para_value(const char* key, char* buf, int size) const;

  // "key:value," for every field, no blanks.
  std::string dump() const;

 private:
  template <class Self, class V>
  static void visit_fields(Self& c, V& v) {
    v(1, c.debug_on);
    v(2, c.state_count);
    v(3, c.LatticeBeamThreshold);
    v(4, c.BeamThreshold);
    v(5, c.HistogramThreshold);
    v(6, c.bPass1RewardClose);
    v(7, c.hotwordenhance);
    v(8, c.hotwordDepthWeight);
    v(9, c.bUseSilDecode);
    v(10, c.nSilDecodePenalty);
    v(11, c.DecSkipMask);
    v(12, c.nPredictScoreDelta);
    v(13, c.nTriphoneSpecialID);
    v(14, c.decoderNetType);
    v(15, c.nFrameSplit);
    v(16, c.nDimSplitStep);
    v(17, c.nDialects);
    v(18, c.fsaScale);
    v(19, c.patchScale);
    v(20, c.fPatchPerFrameAcScore);
    v(21, c.fsa_nbest);
    v(22, c.fsa_slot_nbest);
    v(23, c.fsa_slot_enhance);
    v(24, c.path_bitnum);
  }
};
