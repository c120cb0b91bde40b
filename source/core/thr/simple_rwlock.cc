/*
 * Wraps a pthread read-write lock: the try calls never block and return false on any failure,
 * while a failing unlock ends the process through THR_CHECK.
 */
#include "thr/simple_rwlock.h"

#include "thr/thr_check.h"

RwLock::RwLock() {
  int rs = pthread_rwlock_init(&lock_, nullptr);
  THR_CHECK(0 == rs, "0 == rs");
}

RwLock::~RwLock() { pthread_rwlock_destroy(&lock_); }

bool RwLock::try_lock_write() { return pthread_rwlock_trywrlock(&lock_) == 0; }

bool RwLock::try_lock_read() { return pthread_rwlock_tryrdlock(&lock_) == 0; }

void RwLock::unlock_write() {
  int rs = pthread_rwlock_unlock(&lock_);
  THR_CHECK(0 == rs, "0 == rs");
}

void RwLock::unlock_read() {
  int rs = pthread_rwlock_unlock(&lock_);
  THR_CHECK(0 == rs, "0 == rs");
}
