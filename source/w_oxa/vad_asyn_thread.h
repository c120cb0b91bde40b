// VELM_OXA::VadAsynThread: a session's worker thread. It takes the audio
// blocks that the writer queued (in order), feeds them to the result
// assembler, frees their ring space and runs the end-of-segment flushes.
#pragma once

#include <cstdint>

#include "asyn_ring_buf.h"
#include "cfg_oxa.h"
#include "thr/simple_mutex.h"
#include "thr/simple_thread.h"
#include "util/vector_queue.h"

namespace VELM_OXA {

class OxaFlushImp;

// One queued block with what the voice activity instance reported with it.
struct VadAsynThreadTask {
  char* data;  // inside the ring
  int32_t len;
  int32_t status;            // a Kestrum::VadReadState, kVadReadSpeechStart..kVadReadFinished
  int32_t segFrame;          // boundary with margin
  int32_t segFrameNoMargin;  // boundary without margin
};

class VadAsynThread {
 public:
  static const int64_t kLinkBytes = 320000;

  // Borrows the ring, the session's configuration copy and the assembler;
  // starts the thread at once.
  VadAsynThread(AsynRingBuf* ring, CFG_OXA* config, OxaFlushImp* flush);
  // Stops and joins the thread; queued tasks are dropped.
  ~VadAsynThread();

  void push(const VadAsynThreadTask& task);
  void service(int);
  void do_job(const VadAsynThreadTask& task);

 private:
  VadAsynThread(const VadAsynThread&) = delete;
  VadAsynThread& operator=(const VadAsynThread&) = delete;

  fast_mutex mutex_;
  CondVariable cond_;
  bool stop_;
  VectorQueue<VadAsynThreadTask> queue_;  // keeps its storage: no allocation per task
  AsynRingBuf* ring_;
  CFG_OXA* cfg_;
  OxaFlushImp* flush_;
  SimpleThread* thread_;
};

}  // namespace VELM_OXA
