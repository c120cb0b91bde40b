// The logger's own lock: a reader-writer lock that does nothing until it has
// been made usable. Used by the log controller, the destinations and the file
// objects; a failing lock call is a programming error and ends the process.
#pragma once

#include <pthread.h>

class Mutex {
 public:
  Mutex();
  ~Mutex();
  void Lock();          // exclusive
  void ReaderLock();    // shared
  void Unlock();        // releases an exclusive or a shared hold
  void ReaderUnlock();  // the same as Unlock

 private:
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  pthread_rwlock_t mutex_;
  bool is_safe_;
};

// Holds a Mutex exclusively for one scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex* mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() { mu_->Unlock(); }

 private:
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  Mutex* mu_;
};
