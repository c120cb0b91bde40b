// VELM_OXA::VadAsynThread: a session's worker thread. It takes the audio
// blocks that the writer queued (in order), feeds them to the result
// assembler, frees their ring space and runs the end-of-segment flushes.
// A block whose handling throws (memory ran out) is given up: its ring space
// and its place in the pending-flush count are still given back, the worker
// goes on with the next block, and the failure's code is kept until the
// session takes it (take_failure) to report it on its next call. So is the
// code of a flush that fails (a segment's results lost); a block's feed that
// returns a code is only logged.
#pragma once

#include <atomic>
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
  // starts the thread at once (std::system_error when it cannot start).
  VadAsynThread(AsynRingBuf* ring, CFG_OXA* config, OxaFlushImp* flush);
  // Stops and joins the thread; queued tasks are dropped.
  ~VadAsynThread();

  // Room for one more task in the queue (allocating when needed), so that
  // the next push allocates nothing and cannot fail.
  void make_room();
  void push(const VadAsynThreadTask& task);
  // Waits until every queued task is handled and none is being handled:
  // the instances the tasks feed may then be stopped. The pending-flush
  // count alone does not say so when a block was queued without the end
  // that would follow it (its write failed).
  void wait_idle();
  void service(int);
  // Handles one block; never throws.
  void do_job(const VadAsynThreadTask& task);
  // The code of the first block given up (the engine's code of the
  // exception) or flush failed since the last call, or 0; clears it.
  int take_failure() { return failure_.exchange(0); }

 private:
  VadAsynThread(const VadAsynThread&) = delete;
  VadAsynThread& operator=(const VadAsynThread&) = delete;
  // The work of do_job that may throw; `*released` is set once the block's
  // ring space was given back.
  void handle(const VadAsynThreadTask& task, bool* released);
  void keep_failure(int code);
  void flush_failed(int code);

  fast_mutex mutex_;
  CondVariable cond_;
  CondVariable idle_;  // signalled when the queue is empty and no task runs
  bool stop_;
  bool busy_;                             // a task taken from the queue is being handled
  VectorQueue<VadAsynThreadTask> queue_;  // keeps its storage: no allocation per task
  AsynRingBuf* ring_;
  CFG_OXA* cfg_;
  OxaFlushImp* flush_;
  SimpleThread* thread_;
  std::atomic<int> failure_;
};

}  // namespace VELM_OXA
