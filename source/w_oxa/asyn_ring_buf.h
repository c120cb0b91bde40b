// AsynRingBuf: a session's ring of audio blocks on their way from the writer's
// thread to the worker, and the pending-flush counter (asyn_refcount_flag)
// of end and finished blocks queued but not yet handled. Blocks are stored
// contiguously and never split; the ring never fills completely.
#pragma once

#include <cstdint>
#include <vector>

#include "thr/simple_mutex.h"

class AsynRingBuf {
 public:
  static const int kCapacity = 32001;

  explicit AsynRingBuf(int capacity = kCapacity);
  ~AsynRingBuf() {}

  // Reserves `n` contiguous bytes (0..1024) and returns where they start;
  // while the ring is full, waits until the worker gives bytes back.
  char* reserve(int n);
  // Gives back the `n` bytes of the oldest block.
  void release(int n);
  // Empties the ring and sets the counter to 0 (logs when it was not 0).
  void reset();

  // The pending-flush counter: raised before an end or finished block is
  // queued, lowered (never below 0) when the worker has handled it.
  void raise_pending();
  void lower_pending();
  // Waits until the counter is 0.
  void wait_pending();
  int pending();

  int used();  // bytes between the read and the write index (for tests)

 private:
  AsynRingBuf(const AsynRingBuf&) = delete;
  AsynRingBuf& operator=(const AsynRingBuf&) = delete;
  bool try_reserve(int n, int* at);

  int32_t asyn_refcount_flag;
  CondVariable cond_;
  fast_mutex mutex_;
  fast_mutex ringMutex_;
  CondVariable space_;  // signalled by release: bytes were given back
  std::vector<char> storage_;
  int32_t capacity_;
  int32_t read_;
  int32_t write_;
};
