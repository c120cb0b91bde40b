// Recursive mutex, its scoped holder and a condition variable: the locks of
// the resource manager, the engine manager, the session's task queue and the
// neural network's thread pool.
//
//   fast_mutex mu;
//   { fast_mutex_autolock hold(&mu); ... }
//
// Every fast_mutex is recursive: the owner may lock it again and it is free
// after as many unlocks. Lock and unlock results are not checked.
#pragma once

#include <pthread.h>

class fast_mutex {
 public:
  fast_mutex();
  ~fast_mutex();
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  // The underlying mutex, for CondVariable::wait.
  pthread_mutex_t* native_handle() { return &mutex_; }

 private:
  fast_mutex(const fast_mutex&) = delete;
  fast_mutex& operator=(const fast_mutex&) = delete;
  pthread_mutex_t mutex_;
};

// Holds a fast_mutex from construction to the end of the scope.
class fast_mutex_autolock {
 public:
  explicit fast_mutex_autolock(fast_mutex* m) : mutex_(m) { mutex_->lock(); }
  ~fast_mutex_autolock() { mutex_->unlock(); }

 private:
  fast_mutex_autolock(const fast_mutex_autolock&) = delete;
  fast_mutex_autolock& operator=(const fast_mutex_autolock&) = delete;
  fast_mutex* mutex_;
};

// Condition variable with default attributes. There is no timed wait and no
// wake-all: callers wait in a loop that re-checks their own condition, holding
// the mutex exactly once. A failing system call ends the process.
class CondVariable {
 public:
  CondVariable();
  ~CondVariable();
  // Wakes one waiter.
  void notify_one() const;
  // Releases `m` (held once by the caller) while waiting; holds it again on return.
  void wait(fast_mutex* m) const;

 private:
  CondVariable(const CondVariable&) = delete;
  CondVariable& operator=(const CondVariable&) = delete;
  mutable pthread_cond_t cond_;
};
