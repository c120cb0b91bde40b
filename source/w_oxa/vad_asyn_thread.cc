#include "vad_asyn_thread.h"

#include "log/logging.h"
#include "oxa_flush_imp.h"
#include "oxa_interface_imp.h"
#include "vad/w_vad.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

using Kestrum::kVadReadFinished;
using Kestrum::kVadReadSpeechEnd;
using Kestrum::kVadReadSpeechStart;

VadAsynThread::VadAsynThread(AsynRingBuf* ring, CFG_OXA* config, OxaFlushImp* flush)
    : stop_(false),
      busy_(false),
      ring_(ring),
      cfg_(config),
      flush_(flush),
      thread_(nullptr),
      failure_(0) {
  thread_ = new SimpleThread([this] { service(0); });
}

VadAsynThread::~VadAsynThread() {
  {
    fast_mutex_autolock hold(&mutex_);
    stop_ = true;
    cond_.notify_one();
  }
  delete thread_;  // joins
}

void VadAsynThread::make_room() {
  fast_mutex_autolock hold(&mutex_);
  queue_.make_room();
}

void VadAsynThread::push(const VadAsynThreadTask& task) {
  fast_mutex_autolock hold(&mutex_);
  queue_.push_back(task);
  cond_.notify_one();
}

void VadAsynThread::wait_idle() {
  fast_mutex_autolock hold(&mutex_);
  while ((busy_ || !queue_.empty()) && !stop_) idle_.wait(&mutex_);
}

void VadAsynThread::service(int) {
  for (;;) {
    VadAsynThreadTask task;
    {
      fast_mutex_autolock hold(&mutex_);
      while (queue_.empty() && !stop_) cond_.wait(&mutex_);
      if (stop_) return;
      task = queue_.front();
      queue_.pop_front();
      busy_ = true;
    }
    do_job(task);
    {
      fast_mutex_autolock hold(&mutex_);
      busy_ = false;
      if (queue_.empty()) idle_.notify_one();
    }
  }
}

void VadAsynThread::keep_failure(int code) {
  int none = 0;
  failure_.compare_exchange_strong(none, code);
}

// A flush that fails lost the segment's results: logged, and kept for the
// session's next call as a write without voice activity returns it.
void VadAsynThread::flush_failed(int code) {
  if (code == 0) return;
  LOG(ERROR) << "pOxaFlushImp_->flush error" << error_ret(code);
  keep_failure(code);
}

void VadAsynThread::do_job(const VadAsynThreadTask& task) {
  bool released = false;
  try {
    handle(task, &released);
  } catch (...) {
    int code = engine_err::kInvCall;
    try {
      code = engine_exception_code("VadAsynThread::do_job");
    } catch (...) {
      // The log line could not be written either: the code is still kept.
    }
    keep_failure(code);
  }
  // Whatever happened: the writer may wait for the block's space, and
  // wOxaGetResult and wOxaStop for the end it carries.
  if (!released) ring_->release(task.len);
  if (task.status == kVadReadSpeechEnd || task.status == kVadReadFinished) ring_->lower_pending();
}

void VadAsynThread::handle(const VadAsynThreadTask& task, bool* released) {
  OxaFlushImp* f = flush_;
  // The boundaries the voice activity instance reported with this block.
  if (task.status == kVadReadSpeechStart) {
    f->bEndSeen = false;
    if (f->nBeginFrame == -1) {
      f->nBeginFrame = task.segFrameNoMargin;
      f->nStartFrame = task.segFrame;
    }
  } else if (task.status == kVadReadSpeechEnd) {
    f->bEndSeen = true;
    f->nEndFrame = task.segFrameNoMargin;
  } else if (task.status == kVadReadFinished) {
    if (task.segFrameNoMargin != -1 && f->nEndFrame == -1 && !f->bEndSeen)
      f->nEndFrame = task.segFrameNoMargin;
  }

  int ret = f->wOxaWriteNoVad(task.data, task.len);
  ring_->release(task.len);
  *released = true;
  if (ret != 0) {
    // The block's audio is lost to the utterance: kept for the session's
    // next call, as a failed flush is.
    LOG(ERROR) << "pOxaFlushImp_->wOxaWriteNoVad error" << error_ret(ret);
    keep_failure(ret);
  } else if (task.status == kVadReadSpeechEnd) {
    bool link = false;
    if (cfg_->woxa_param_flushWithoutDecOnVadStatusEnd) {
      int r = f->flush(true);
      flush_failed(r);
      f->reset_features();
    }
    if (cfg_->woxa_param_bVadLinkOn && f->nBytes <= kLinkBytes) link = true;
    if (!link) {
      int r = f->flush(false);
      flush_failed(r);
      f->reset_features();
      f->nBytes = 0;
    }
  } else if (task.status == kVadReadFinished) {
    f->bLastBlock = true;
    int r = f->flush(false);
    flush_failed(r);
    f->reset_features();
  }
}

}  // namespace VELM_OXA
