/*
 * Wraps a recursive pthread mutex and a condition variable, so a thread may lock the mutex again
 * while holding it and must unlock it as many times.
 */
#include "thr/simple_mutex.h"

#include "thr/thr_check.h"

fast_mutex::fast_mutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

fast_mutex::~fast_mutex() { pthread_mutex_destroy(&mutex_); }

CondVariable::CondVariable() {
  int ret = pthread_cond_init(&cond_, nullptr);
  THR_CHECK(0 == ret, "0==ret");
}

CondVariable::~CondVariable() {
  int ret = pthread_cond_destroy(&cond_);
  THR_CHECK(0 == ret, "0==ret");
}

void CondVariable::notify_one() const {
  int ret = pthread_cond_signal(&cond_);
  THR_CHECK(0 == ret, "0==ret");
}

// The caller holds m, locked once; wakeups can be spurious, so test the condition in a loop.
void CondVariable::wait(fast_mutex* m) const {
  int ret = pthread_cond_wait(&cond_, m->native_handle());
  THR_CHECK(0 == ret, "0==ret");
}
