// Reader/writer lock of a loaded resource, only ever tried, never waited for:
// an in-place update (writer) and a save (reader) that meet fail at once with
// their own code. ScopedTryWriteLock makes the write attempt for one scope.
#pragma once

#include <pthread.h>

class RwLock {
 public:
  RwLock();
  ~RwLock();
  // Non-blocking attempts; true when the lock was taken.
  bool try_lock_write();
  bool try_lock_read();
  void unlock_write();
  void unlock_read();

 private:
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;
  pthread_rwlock_t lock_;
};

// Tries the write lock at construction; unlocks at the end of the scope only
// when the attempt succeeded. The owner checks locked() and reports its own
// code when the lock was not taken.
class ScopedTryWriteLock {
 public:
  explicit ScopedTryWriteLock(RwLock* lock) : lock_(lock), locked_(lock->try_lock_write()) {}
  ~ScopedTryWriteLock() {
    if (locked_) lock_->unlock_write();
  }
  bool locked() const { return locked_; }

 private:
  ScopedTryWriteLock(const ScopedTryWriteLock&) = delete;
  ScopedTryWriteLock& operator=(const ScopedTryWriteLock&) = delete;
  RwLock* lock_;
  bool locked_;
};
