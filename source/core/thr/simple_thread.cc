/*
 * Runs a stored function on a pthread and publishes a finished flag under flag_mutex_. Start gives
 * the thread the object itself, so the object must stay alive until join, which the destructor
 * calls.
 */
#include "thr/simple_thread.h"

#include <system_error>

#include "thr/thr_check.h"

void SimpleThread::Start() {
  pthread_t handle;
  const int ret = pthread_create(&handle, nullptr, &SimpleThread::ThreadProc, this);
  if (ret != 0) throw std::system_error(ret, std::generic_category(), "pthread_create");
  handle_ = handle;
}

void* SimpleThread::ThreadProc(void* arg) {
  SimpleThread* self = static_cast<SimpleThread*>(arg);
  self->SetFinished(false);
  try {
    self->func_();
  } catch (...) {
    // Logging can throw too, and an exception leaving the thread's entry function would end the
    // process.
    try {
      LOG(ERROR) << "SimpleThread::ThreadProc | the thread's function ended by an exception";
    } catch (...) {
    }
  }
  self->SetFinished(true);
  return nullptr;
}

void SimpleThread::SetFinished(bool v) {
  fast_mutex_autolock hold(&flag_mutex_);
  finished_ = v ? 1 : 0;
}

bool SimpleThread::finished() const {
  fast_mutex_autolock hold(&flag_mutex_);
  return finished_ != 0;
}

void SimpleThread::join() {
  // Zero means nothing is left to join, so join can be repeated.
  if (handle_ == 0) return;
  int ret = pthread_join(handle_, nullptr);
  THR_CHECK(0 == ret, "0==ret");
  handle_ = 0;
}

SimpleThread::~SimpleThread() {
  join();
  SetFinished(true);
}
