// Function interface of the rescoring module: module set-up, instances, their
// start entries, and the rescoring pass with the hypotheses it hands out to
// the result assembler. Codes are of base 16000.
#pragma once

#include <cstdint>
#include <vector>

#include "util/oxa_errors.h"
#include "util/oxa_export.h"

// The rescoring module's codes (0 is success).
namespace rescore_err {
const int kNotInit = oxa_err::kRescore + oxa_err::kNotInit;    // 16002 language model not open
const int kNotStart = oxa_err::kRescore + oxa_err::kNotStart;  // 16004 instance not started
const int kAlreadyStart = oxa_err::kRescore + oxa_err::kAlreadyStart;  // 16005 instance started
const int kNotSupported =
    oxa_err::kRescore + oxa_err::kNotSupported;  // 16006 resource kind not supported
const int kResMissing =
    oxa_err::kRescore + oxa_err::kResMissing;  // 16008 required resource missing
const int kResInvalid = oxa_err::kRescore + oxa_err::kResInvalid;  // 16009 word not in the model
const int kBufTooSmall =
    oxa_err::kRescore + oxa_err::kBufTooSmall;                   // 16010 buffer or pool too small
const int kInvHandle = oxa_err::kRescore + oxa_err::kInvHandle;  // 16012 NULL instance
const int kInvPara = oxa_err::kRescore + oxa_err::kInvPara;      // 16013 NULL or unknown parameter
// 16014: value, lattice or file refused.
const int kInvParaVal = oxa_err::kRescore + oxa_err::kInvParaVal;
// 16015: a count out of range, an empty result; anything thrown inside.
const int kOutOfRange = oxa_err::kRescore + oxa_err::kOutOfRange;
}  // namespace rescore_err

// One start entry: an object read in place and its type name ("LM",
// "WORDSYMS", "RLM", "RES_HOTWORD").
struct RescoreResSet {
  void* pRes;
  char szResType[16];
};

// One word of a rescoring hypothesis.
struct wRecWord {
  int32_t nWordId;           // word-symbol id
  char szWord[256];          // the word's text, NUL-terminated
  float fLmScore;            // graph (language-model) score of the word's arc
  float fAmScore;            // acoustic score of the word's arc
  const char* slotName;      // null from rescoring
  wRecWord* pNext;           // further words of the same position; null from rescoring
  std::vector<int> wordIds;  // empty from rescoring; freed with the word list
};

// One rescoring hypothesis; its words are contiguous.
struct wRecResult {
  uint8_t bFsa;         // 0 from rescoring; the result assembler sets the grammar flag
  int16_t nWordNum;     // number of words at pWords
  float fScore;         // total score of the path
  float fAmScore;       // acoustic part
  float fLmScore;       // language-model part
  int32_t nConfidence;  // 0 from rescoring; the result assembler writes it
  wRecWord* pWords;     // first word
};

extern "C" {
OXA_EXPORT int wRescoreInitialize(const char* dir);
OXA_EXPORT int wRescoreUninitialize();
OXA_EXPORT int wRescoreCreateInst(void** out);
OXA_EXPORT int wRescoreDestroyInst(void* inst);
OXA_EXPORT int wRescoreStart(void* inst, const RescoreResSet* set, int n);
OXA_EXPORT int wRescoreStop(void* inst);
OXA_EXPORT int wRescoreSetParameter(void* inst, const char* name, const char* value);
OXA_EXPORT int wRescoreGetParameter(void* inst, const char* name, char* buf, int len);
// Rescores the decoder's word lattice (a LatticeVelm<int>*), which it may
// change in place; the decoder does not use the lattice during the call.
OXA_EXPORT int wRescoreBuild(void* inst, void* lattice);
// On 0, *out points to *count hypotheses owned by the instance, valid until
// the next wRescoreReset, start, stop or result request.
OXA_EXPORT int wRescoreGetResult(void* inst, wRecResult** out, int* count);
// Clears the per-utterance state between utterances.
OXA_EXPORT int wRescoreReset(void* inst);
}
