// One worker thread started by its constructor on a callable without
// arguments (the session's worker loop, the matrix thread pool's service
// loop) and joined by its destructor. Stopping the callable is the owner's
// affair: it sets its own stop flag and wakes the thread before the join.
// A thread the system cannot start (a process limit, no memory for its
// stack) makes the constructor throw std::system_error; nothing is left
// behind.
//
//   SimpleThread t(std::bind(&Worker::loop, this, 0));
#pragma once

#include <pthread.h>

#include <functional>
#include <utility>

#include "thr/simple_mutex.h"

class SimpleThread {
 public:
  // Starts the thread at once; the callable's result is discarded. Throws
  // std::system_error when the thread cannot be started.
  template <class F>
  explicit SimpleThread(F f) : handle_(0), finished_(0), func_(std::move(f)) {
    Start();
  }
  // Joins the thread when one is attached.
  ~SimpleThread();
  // Waits for the thread to end and detaches it; does nothing when none is attached.
  void join();
  // False while the callable runs; true once it has returned or the object is being destroyed.
  bool finished() const;

  // Thread entry; `arg` is the SimpleThread. An exception that leaves the
  // callable ends the thread (logged), never the process: owners that must
  // keep a failure catch it in their callable.
  static void* ThreadProc(void* arg);

 private:
  SimpleThread(const SimpleThread&) = delete;
  SimpleThread& operator=(const SimpleThread&) = delete;
  void Start();
  void SetFinished(bool v);

  pthread_t handle_;
  unsigned char finished_;
  mutable fast_mutex flag_mutex_;
  std::function<void()> func_;
};
