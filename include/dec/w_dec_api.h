// Function interface of the decoder module as the engine uses it: the module
// set-up, the decoder factory (DecInterface), one decoder (DecInst) and the
// resource entries a decoder is started with. Codes are of base 12000.
#pragma once

#include <cstdint>
#include <string>

#include "util/oxa_errors.h"
#include "util/oxa_export.h"
#include "w_oxa/oxa_types.h"

struct CFG_OXA_DEC;
struct DecResult;
class HotTree;

// One start entry: an object the decoder reads in place (borrowed, never
// freed by the decoder) and its type name ("RES_MAP", "WFST_NET", "FSA_NET",
// "FSA_DIALECT_NET", "RES_HOTWORD", "WORDSYMS", "WORDSYMS_MAIN",
// "WORDSYMS_DIALECT", "TRIPHONESYMS").
struct tagDecResSet {
  void* pRes;
  char szResType[32];
};

// The decoder's codes (0 is success).
namespace dec_err {
const int kNotInit = oxa_err::kDec + oxa_err::kNotInit;            // 12002 module not initialised
const int kNotStart = oxa_err::kDec + oxa_err::kNotStart;          // 12004 decoder not running
const int kAlreadyStart = oxa_err::kDec + oxa_err::kAlreadyStart;  // 12005 decoder running
const int kBufTooSmall = oxa_err::kDec + oxa_err::kBufTooSmall;  // 12010 caller's buffer too small
// 12011: call not allowed in this state; anything thrown inside the module.
const int kInvCall = oxa_err::kDec + oxa_err::kInvCall;
const int kInvHandle = oxa_err::kDec + oxa_err::kInvHandle;    // 12012 NULL or unknown decoder
const int kInvPara = oxa_err::kDec + oxa_err::kInvPara;        // 12013 NULL or unknown parameter
const int kInvParaVal = oxa_err::kDec + oxa_err::kInvParaVal;  // 12014 value or resource refused
// 12015: too many grammar networks, epsilon sweeps or lattice nodes.
const int kOutOfRange = oxa_err::kDec + oxa_err::kOutOfRange;
}  // namespace dec_err

// Decoder kinds as wDecGetDecoderType reports them.
enum DecKind : int {
  kDecKindWfst = 0,       // "wfst": network decoder
  kDecKindFsa = 1,        // "fsa": grammar decoder
  kDecKindComposite = 2,  // "wfst_fsa", "wfst_multifsa", "multifsa"
};

// One decoder. Every int result is 0 or a code of base 12000; no call throws.
// The slot order is fixed: the session and the result assembler call through
// it.
class DecInst {
 public:
  virtual ~DecInst() {}
  // Sets one parameter of this instance ("wdec_param_..." names).
  virtual int wDecSetParameter(const char* name, const char* value) = 0;
  // Writes one parameter's value as text into buf (len bytes with the NUL).
  virtual int wDecGetParameter(const char* name, char* buf, int len) = 0;
  // Clears the search between utterances, keeping the resources.
  virtual int wDecReset() = 0;
  // Binds the entries, takes the language and, when `config` is not null,
  // copies it over the instance's configuration; then starts the search.
  virtual int wDecStart(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language,
                        CFG_OXA_DEC* config) = 0;
  // Ends the search; the instance's configuration returns to the engine-wide one.
  virtual int wDecStop() = 0;
  // One frame of int16 acoustic scores; `last` finishes the utterance.
  virtual int wDecProcessFrame(const short* scores, bool last) = 0;
  // The one-best result; the words stay owned by the decoder until its next
  // wDecGetResult. `isMandarin` picks the grammar side of a composite.
  virtual int wDecGetResult(DecResult& result, bool isMandarin) = 0;
  // The word lattice (a LatticeVelm<int>*, or null), owned by the decoder.
  virtual int wDecGenerateLattice(void** lattice, int& kind) = 0;
  // Node id (24 bits) of the final network node of the last result.
  virtual int wDecGetFinalnodeId() = 0;
  // Text of a word id.
  virtual int wDecGetWordStr(int wordId, std::string& word) = 0;
  // Index of a grammar slot of the grammar that produced the result, or -1.
  virtual int wDecGetFSASlotId(const char* slotName) = 0;
  // Checks a replacement entry list before the first frame; binds nothing.
  virtual int wDecUpdateDecRes(tagDecResSet* entries, int n) = 0;
  // The hot-word tree built by wDecStart from the "RES_HOTWORD" entries, or null.
  virtual HotTree* wDecGetHotTree() = 0;
  // Frames decoded since the start or the last reset.
  virtual int wDecGetDecFrame() const = 0;
  // Writes a lattice (LatticeVelm<int>*) as text to the file `path`.
  virtual int wDecPrintLattice(void* lattice, const char* path) = 0;
  // The kind of this decoder (kDecKind*), fixed when it was made.
  virtual int wDecGetDecoderType() const = 0;
};

// The decoder factory: makes decoders of the configured kind.
class DecInterface {
 public:
  virtual ~DecInterface() {}
  // 0, or 12013 for an unknown "wdec_param_decoderNetType" (then *out is null).
  virtual int wDecCreate(DecInst** out) = 0;
  // Deletes *inst (null allowed); always 0.
  virtual int wDecDestroy(DecInst** inst) = 0;
  // Kind of the decoder this factory made last (0 after a failed create).
  // Each decoder reports its own kind through DecInst::wDecGetDecoderType.
  virtual int wDecGetDecoderType() const = 0;
};

extern "C" {
// Stores a new factory in *out, then reads [dec] of <dir>/oxa.cfg
// (./oxa.cfg when dir is null or empty).
OXA_EXPORT int wOxaDecInitialize(DecInterface** out, const char* dir);
// Deletes the factory (null allowed).
OXA_EXPORT int wOxaDecUninitialize(DecInterface* mgr);
// Engine-wide parameters: only "wdec_param_decoderNetType" takes effect.
OXA_EXPORT int wOxaDecSetParameter(const char* name, const char* value);
OXA_EXPORT int wOxaDecGetParameter(const char* name, char* buf, int len);
}
