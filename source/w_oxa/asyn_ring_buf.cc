/*
 * Hands out contiguous byte blocks through a read and a write index and counts pending work beside
 * them. ringMutex_ guards the indexes, mutex_ the counter, and no method holds both. No block
 * lengths are stored, so release has to get the reserved sizes in the same order.
 */
#include "asyn_ring_buf.h"

#include "log/logging.h"

AsynRingBuf::AsynRingBuf(int capacity)
    : asyn_refcount_flag(0), storage_(capacity), capacity_(capacity), read_(0), write_(0) {}

// Called with ringMutex_ held.
bool AsynRingBuf::try_reserve(int n, int* at) {
  const int r = read_, w = write_, c = capacity_;
  if (w >= r) {
    // The tests are strict because equal indexes mean empty: a wrapped write index must stop short
    // of the read index.
    if (w + n < c) {
      *at = w;
      write_ = w + n;
      return true;
    }
    if (n < r) {
      *at = 0;
      write_ = n;
      return true;
    }
    return false;
  }
  if (w + n < r) {
    *at = w;
    write_ = w + n;
    return true;
  }
  return false;
}

char* AsynRingBuf::reserve(int n) {
  int at = 0;
  fast_mutex_autolock hold(&ringMutex_);
  while (!try_reserve(n, &at)) space_.wait(&ringMutex_);
  return storage_.data() + at;
}

void AsynRingBuf::release(int n) {
  fast_mutex_autolock hold(&ringMutex_);
  if (n <= 0 || read_ == write_) return;
  const int r = read_, w = write_, c = capacity_;
  // Mirrors the placement in try_reserve: with capacity 100, a 20-byte block that met write index
  // 90 went to 0, so releasing it from 90 sets read_ to 20.
  if (r < w) {
    if (r + n <= w) read_ = r + n;
  } else if (r + n < c) {
    read_ = r + n;
  } else if (n <= w) {
    read_ = n;
  }
  space_.notify_one();  // the one writer of the session, if it waits
}

void AsynRingBuf::reset() {
  {
    fast_mutex_autolock hold(&mutex_);
    if (asyn_refcount_flag != 0) {
      LOG(ERROR) << "ring buf error nevel happened, asyn_refcount_flag must be 0, but now is "
                 << asyn_refcount_flag;
    }
    asyn_refcount_flag = 0;
  }
  {
    fast_mutex_autolock hold(&ringMutex_);
    read_ = 0;
    write_ = 0;
    space_.notify_one();
  }
  LOG(INFO) << "Vad ring buffer reset | success";
}

void AsynRingBuf::raise_pending() {
  fast_mutex_autolock hold(&mutex_);
  ++asyn_refcount_flag;
}

void AsynRingBuf::lower_pending() {
  fast_mutex_autolock hold(&mutex_);
  if (asyn_refcount_flag > 0) --asyn_refcount_flag;
  if (asyn_refcount_flag == 0) cond_.notify_one();
}

void AsynRingBuf::wait_pending() {
  fast_mutex_autolock hold(&mutex_);
  while (asyn_refcount_flag > 0) cond_.wait(&mutex_);
}

int AsynRingBuf::pending() {
  fast_mutex_autolock hold(&mutex_);
  return asyn_refcount_flag;
}

int AsynRingBuf::used() {
  fast_mutex_autolock hold(&ringMutex_);
  // A tail skipped by a wrap counts as used: read 90, write 20, capacity 100 give 30.
  if (write_ >= read_) return write_ - read_;
  return capacity_ - read_ + write_;
}
