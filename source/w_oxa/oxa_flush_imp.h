// VELM_OXA::OxaFlushImp: a session's result assembler. It feeds audio to the
// session's feature instance, decodes the frames read back, runs the
// end-of-segment flush and keeps the result texts of the six formats in
// buffers that the session hands out (OxaResultBuffer below).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cfg_oxa.h"
#include "dec/w_dec_api.h"
#include "thr/simple_mutex.h"
#include "util/aes_endec.h"
#include "w_oxa/oxa_types.h"

namespace VELM_OXA {

class OxaResParser;

// Texts of one result format. Guarded by the assembler's result mutex.
// Texts are malloc'ed; the buffer frees what it holds. A text taken by the
// session (take_texts) is the session's from then on.
struct OxaResultBuffer {
  std::vector<char*> texts;
  std::vector<int32_t> indexes;
  int32_t seq = -1;         // index of the newest final text, -1 before the first
  bool handed_out = false;  // set by the session; the next store drops old texts

  // Appends a text (ownership passes to the buffer); first drops the texts
  // kept since the buffer was marked handed out (none of them reached the
  // caller: handed-out texts are taken out of the buffer).
  void store(char* text, int32_t index) {
    if (handed_out) {
      free_texts();
      handed_out = false;
    }
    texts.push_back(text);
    indexes.push_back(index);
  }
  void free_texts() {
    for (char* t : texts) std::free(t);
    texts.clear();
    indexes.clear();
  }
  OxaResultBuffer() = default;
  ~OxaResultBuffer() { free_texts(); }
  OxaResultBuffer(const OxaResultBuffer&) = delete;
  OxaResultBuffer& operator=(const OxaResultBuffer&) = delete;
};

class OxaFlushImp {
 public:
  static const int kKeySize = 260;
  static const int kFormatCount = 6;

  // Any instance may be null. Begin frame -1, counters 0.
  OxaFlushImp(void* vad, void* fea, DecInst* dec, void* rescore, void* fa, void* pp,
              CFG_OXA* config, OxaResParser* resolver);
  ~OxaFlushImp();

  // Binds the configuration and language for an utterance; 0 or 10008 when
  // the wake/intent classifier is on and no "MLP_WAKEUP" resource is held.
  int start(CFG_OXA* config, OXA_LANGUAGE_TYPE language);
  // Frees every result text and clears the per-utterance state.
  void stop();
  // Feeds audio to the features and decodes what comes back; adds `bytes`
  // to the byte counter. 0 or the first failing module's code.
  int wOxaWriteNoVad(const char* pcm, int bytes);
  // Ends a segment; unless `noFinal` also stores the final texts.
  int flush(bool noFinal);
  // The closing punctuation element in readable JSON (position 2: end of a
  // sentence).
  std::string getPuncJsonStr(int position);
  // Clears the per-utterance counters and flags (the session's start).
  void reset_utterance();

  // Result buffers by format id: 0 htk, 1 readable, 2 pgs, 3 plain, 4 vad, 5 intent.
  OxaResultBuffer* buffer(int format) { return &buffers_[format]; }
  fast_mutex* result_mutex() { return &rsltMutex; }
  AESENDEC* cipher() { return &aesEndec; }

  // Output key of the result cipher (at most 259 characters, terminated).
  char szOutputKey[kKeySize];

  // Per-utterance state. With voice activity detection only the worker
  // thread touches it between the start and the stop's wait.
  int32_t nLastPgsLen;
  int64_t nBytes;  // audio bytes fed since the last final flush
  bool bLastBlock;
  bool bStopping;
  int32_t nBeginFrame;
  int32_t nStartFrame;
  int32_t nEndFrame;
  bool bEndSeen;

  void* feaInst;

 private:
  OxaFlushImp(const OxaFlushImp&) = delete;
  OxaFlushImp& operator=(const OxaFlushImp&) = delete;

  void* vadInst_;
  DecInst* decInst_;
  void* rescoreInst_;
  void* faInst_;
  void* ppInst_;
  CFG_OXA* cfg_;
  OxaResParser* resolver_;
  OXA_LANGUAGE_TYPE language_;
  fast_mutex rsltMutex;
  AESENDEC aesEndec;
  OxaResultBuffer buffers_[kFormatCount];
};

}  // namespace VELM_OXA
