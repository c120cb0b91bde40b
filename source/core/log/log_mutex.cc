// The logger's reader-writer lock.
#include "log/log_mutex.h"

#include <cstdlib>

namespace {
// Wraps a pthread reader-writer lock and aborts the process when a pthread call fails, so callers
// have no error to handle.
inline void Check(int rc) {
  if (rc != 0) std::abort();
}
}  // namespace

Mutex::Mutex() : is_safe_(false) {
  Check(pthread_rwlock_init(&mutex_, nullptr));
  is_safe_ = true;
}

Mutex::~Mutex() {
  if (is_safe_) Check(pthread_rwlock_destroy(&mutex_));
}

void Mutex::Lock() {
  if (is_safe_) Check(pthread_rwlock_wrlock(&mutex_));
}

void Mutex::ReaderLock() {
  if (is_safe_) Check(pthread_rwlock_rdlock(&mutex_));
}

void Mutex::Unlock() {
  if (is_safe_) Check(pthread_rwlock_unlock(&mutex_));
}

// The same pthread call releases a read or a write hold.
void Mutex::ReaderUnlock() { Unlock(); }
