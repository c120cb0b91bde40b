// Function interface of the forced alignment module: instances and their
// start entries, the acoustic evidence of one utterance and the alignment
// result (word, triphone and HMM-state segments). Used by the session (create,
// start, stop, destroy) and the result assembler (process, get result).
// Codes are of base 19000 (fa_err below); a network that cannot be built
// gives -1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/oxa_errors.h"
#include "util/oxa_export.h"

// The module's codes: 19001 an alignment that failed (and running out of
// memory), 19006 a start entry of another kind, 19012 OxaErr_Fa_InvHandle,
// 19014 OxaErr_Fa_InvParaVal.
namespace fa_err {
const int kFailed = oxa_err::kFa + 1;
const int kNotSupported = oxa_err::kFa + oxa_err::kNotSupported;
const int kInvHandle = oxa_err::kFa + oxa_err::kInvHandle;
const int kInvParaVal = oxa_err::kFa + oxa_err::kInvParaVal;
}  // namespace fa_err

// One start entry: an object read in place and its kind: 1 the word symbols
// (WordSymsRes), 2 the triphone symbols (TriphoneSymsBase), 3 the
// triphone-to-state map (TriPhone2StateIdMap).
struct tagFAResSet {
  void* pRes;
  int32_t nType;
};

// Most HMM states per triphone a result record holds.
const int32_t FA_MAX_STATE_PER_TRIPH = 4;

// The acoustic evidence of one utterance, owned by the caller and lent to
// wFAProcess. Each frame is nTopN unit ids followed by their nTopN scores
// (int16, 8 fractional bits); units a frame does not list score -32768.
struct FAFea {
  int16_t* pFrameData;     // nFrameNum frames of 2 * nTopN values
  int32_t nFrameNum;       // frames held
  int32_t nTopN;           // (id, score) pairs per frame
  int32_t nFrameSkip;      // the caller's frame step; not read here
  int32_t nStatePerTriph;  // HMM states per triphone, 1 to 4
  int32_t nDim;            // units per score frame: every id lies below it
};
static_assert(sizeof(FAFea) == 32, "FAFea is 32 bytes");
static_assert(offsetof(FAFea, nFrameNum) == 8, "FAFea layout");
static_assert(offsetof(FAFea, nDim) == 24, "FAFea layout");

// One HMM state of a triphone segment. Frames index the evidence's frames;
// nScore is the part of the path score earned in this state.
struct FARsltState {
  int32_t nStateId;  // acoustic unit of the state
  int32_t nBeginFrame;
  int32_t nEndFrame;
  int32_t nScore;
};
static_assert(sizeof(FARsltState) == 16, "FARsltState is 16 bytes");

// One triphone of the path, in time order within its word.
struct FARsltTriph {
  int32_t nTriphId;
  const char* szPhone;  // centre phone's name in the triphone table, or null
  int32_t nStateNum;    // states used in stState
  FARsltState stState[FA_MAX_STATE_PER_TRIPH];
  FARsltTriph* pNext;  // next triphone of the word
};
static_assert(sizeof(FARsltTriph) == 96, "FARsltTriph layout");
static_assert(offsetof(FARsltTriph, stState) == 20, "FARsltTriph layout");

// One word of the sequence given to wFAProcess, in its order.
struct FARsltWord {
  int32_t nWordId;
  int32_t nTriphNum;  // 0 when the path gives the word no triphone
  FARsltTriph* pTriphHead;
  FARsltTriph* pTriphTail;
  FARsltWord* pNext;
};
static_assert(sizeof(FARsltWord) == 32, "FARsltWord layout");

// The result header of an instance: valid until the instance's next
// process, start, stop or destruction.
struct FARslt {
  int32_t nFrameNum;  // the evidence's frame count
  int32_t nWordNum;   // words given
  int32_t nTriphNum;  // triphone segments of all words
  int32_t nStateNum;  // state segments of the best path
  int32_t nScore;     // score of the best path
  FARsltWord* pWordHead;
  FARsltWord* pWordTail;
};
static_assert(sizeof(FARslt) == 40, "FARslt layout");
static_assert(offsetof(FARslt, pWordHead) == 24, "FARslt layout");

extern "C" {
// The module keeps no global state: these five do nothing and return 0.
OXA_EXPORT int wFAInitialize();
OXA_EXPORT int wFAUninitialize();
OXA_EXPORT int wFAReset(void* inst);
OXA_EXPORT int wFASetParameter(void* inst, const char* name, const char* value);
OXA_EXPORT int wFAGetParameter(void* inst, const char* name, char* buf, int len);

OXA_EXPORT int wFACreateInst(void** out);
OXA_EXPORT int wFADestroyInst(void* inst);
// Binds the entries (a later entry of a kind replaces an earlier one; kinds
// not named keep their binding); 19006 for an entry of another kind, the
// others still bound. Clears the result.
OXA_EXPORT int wFAStart(void* inst, const tagFAResSet* set, int n);
// Clears the result; the bindings stay.
OXA_EXPORT int wFAStop(void* inst);
// Aligns the evidence to the word sequence: 0; 19014 for a refused argument
// or when no path reaches the end of the network; -1 when the network cannot
// be built. Every call replaces the previous result.
// Any call that runs out of memory gives 19001 with an ERROR line.
OXA_EXPORT int wFAProcess(void* inst, const int32_t* wordsID, int16_t nWordCount,
                          const FAFea* pFeaVec);
// Stores a pointer to the instance's result header (not a copy).
OXA_EXPORT int wFAGetResult(void* inst, const FARslt** pRslt);
}
