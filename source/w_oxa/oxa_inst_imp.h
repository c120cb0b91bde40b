// VELM_OXA::OxaInstImp: one recognition session. It owns an instance of every
// processing module it uses, a copy of the engine configuration, the resource
// resolver, the result assembler, the ring buffer and the worker thread, and
// implements the session interface OxaInstBase.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cfg_oxa.h"
#include "dec/w_dec_api.h"
#include "util/md5.h"
#include "utterance_limit.h"
#include "w_oxa/oxa_inst_base.h"
#include "warp_lanes.h"

class AsynRingBuf;
class DecFsaNetMgr;
struct tagOXA_FEA_SET;

namespace VELM_OXA {

class OxaFlushImp;
class OxaInterfaceImp;
class OxaResParser;
class VadAsynThread;

class OxaInstImp : public OxaInstBase {
 public:
  static const int kKeySize = 260;
  static const int kSidMax = 255;
  static const int kVadReadBytes = 1024;
  static const int kPieceBytes = 320;
  // The session state, handed out as the status of the result record.
  enum ResultState : int32_t {
    kDecoding = 0,
    kSpeechEnded = 1,    // a speech end was reached
    kLastBlockDone = 2,  // the last block was handled
  };
  // Creates the module instances the manager's flags call for; a module
  // instance that cannot be created is logged and left null, unless memory
  // ran out for it (the module answered its code for that). Throws
  // std::bad_alloc when memory runs out and std::system_error when the
  // worker thread cannot start, after freeing everything made so far.
  explicit OxaInstImp(OxaInterfaceImp* mgr);
  // Joins the worker and frees every instance and buffer of the session.
  ~OxaInstImp() override;

  int wOxaSetParameter(const char* name, const char* value) override;
  int wOxaGetParameter(const char* name, char* value, int len) override;
  int wOxaStart(const OxaResSet* set, int count) override;
  int wOxaStop() override;
  int wOxaWrite(const char* data, int bytes, OXA_AUDIO_STATUS status) override;
  int wOxaGetResult(OxaResult_** result, const char* formats) override;

  bool isStart() const { return started_; }
  int res_parser_stop();

  // Format id of `name` in htk, readable, pgs, plain, vad, intent; -1 otherwise.
  static int parser_result_type(const char* name);

  // For tests.
  OxaFlushImp* flush_imp() { return flush_; }
  AsynRingBuf* ring() { return ring_; }
  OxaResParser* resolver() { return parser_; }
  const CFG_OXA& config() const { return *cfg_; }
  OXA_LANGUAGE_TYPE language() const { return lang_; }
  bool vad_in_use() const { return vadInUse_; }
  void* vad_inst() const { return vad_; }
  const std::vector<WarpLane>& lanes() const { return lanes_.list(); }

 private:
  OxaInstImp(const OxaInstImp&) = delete;
  OxaInstImp& operator=(const OxaInstImp&) = delete;

  int start_imp(const OxaResSet* set, int count);
  bool isDecTypeAndResMatch(int grammarCount);
  // The stop steps. `undo`: run for a start that failed (no voice activity
  // flush or drain: nothing was written).
  int wOxaStopImp(bool undo);
  int undo_start(int code);
  int write_imp(const char* data, int bytes, OXA_AUDIO_STATUS status);
  // Joins a byte kept from the previous write to `*data`, keeps a trailing
  // lone byte for the next write, and points *data and *bytes at whole
  // 16-bit samples.
  void whole_samples(const char** data, int* bytes);
  // Ends an utterance without voice activity detection that reached
  // kMaxUtteranceBytes (utterance_limit.h; write_imp cuts the piece that
  // reaches it there): its final results are stored and the session state
  // becomes kSpeechEnded, as at a speech end; the rest of the write is
  // decoded as the next utterance.
  int end_long_utterance();
  int wOxaReadWriteFeaVad();
  int get_result_imp(OxaResult_** result, const char* formats);
  // The code of a block the worker gave up since the last call (logged
  // under `fn`), or 0.
  int worker_failure(const char* fn);
  // Starts the warp lanes of the session's factor list (WarpLanes::start).
  void start_lanes(const tagOXA_FEA_SET& feaSet, std::vector<tagDecResSet>& entries);
  // Checks and sets woxa_param_warp_factors, woxa_param_warp_margin,
  // woxa_param_warp_choice, woxa_param_warp_rescue or a rejection setting
  // (woxa_param_reject_threshold, _score, _noise_drop) against its range.
  int set_warp_setting(const char* name, const char* value);
  void append_rec_result(int formatId);
  void free_held_texts();
  int set_language(const char* value);
  // Gives the session the engine's language type (woxa_param_language_type
  // of oxa.cfg's [oxa], 0 when it sets none), as a caller's setting would:
  // when it is made and at every stop. `ppAtStart` says that the session's
  // post-processing instance is at its own start (just made, or stopped),
  // where its type is 0 already; otherwise type 0 is set in it too. 0, or
  // the code of post-processing.
  int take_default_language(bool ppAtStart);

  OxaInterfaceImp* mgr_;
  void* vad_;
  DecInst* dec_;
  void* fea_;
  void* rescore_;
  void* pp_;
  void* fa_;
  char inputKey_[kKeySize];
  std::vector<char> plain_;   // audio decoded from the caller's enciphered block
  std::vector<char> joined_;  // a kept byte and the caller's block, whole samples
  char carry_;                // the lone byte of the last write, when hasCarry_
  bool hasCarry_;
  bool lastWritten_;  // the caller has written the last block
  char sid_[kKeySize];
  STDMD5::MD5 md5_;
  bool started_;
  bool decStarted_ = false;  // the decoder was started and not stopped since
  bool vadInUse_;
  bool vadStarted_;
  bool handedOut_;
  OXA_LANGUAGE_TYPE lang_;
  OxaResParser* parser_;
  OxaResult_* result_;
  std::vector<OxaResultElem_> elems_;
  std::vector<char*> held_;  // texts handed out by the last wOxaGetResult
  DecFsaNetMgr* fsaMgr_;
  DecFsaNetMgr* fsaDialectMgr_;
  char* readBuf_;
  CFG_OXA* cfg_;
  AsynRingBuf* ring_;
  VadAsynThread* worker_;
  OxaFlushImp* flush_;
  // Made with the session when the engine's settings name warp factors,
  // else at the first start whose list needs them; kept until the session
  // is destroyed.
  WarpLanes lanes_;
  // The feature and decoder settings given to this session since its last
  // stop, the last value of each name, in the order of those last settings:
  // the lanes' instances get them too.
  std::vector<std::pair<std::string, std::string>> laneSettings_;
};

}  // namespace VELM_OXA
