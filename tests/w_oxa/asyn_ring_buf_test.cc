// The session's ring: contiguous blocks, wrapping, release, blocking while
// full, and the pending-flush counter.
#include "asyn_ring_buf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <random>
#include <thread>

namespace {

// Reserves and releases random blocks in FIFO order (as writer and worker
// do) and checks that no live block overlaps another and none leaves the ring.
TEST(AsynRingBuf, RandomBlocksNeverOverlap) {
  for (int capacity : {6001, 32001}) {
    AsynRingBuf ring(capacity);
    char* base = ring.reserve(0);
    ring.reset();
    std::mt19937 rng(capacity);
    std::deque<std::pair<int, int>> live;  // offset, length
    std::vector<int> owner(static_cast<size_t>(capacity), -1);
    int used = 0;
    for (int step = 0; step < 20000; ++step) {
      const int n = static_cast<int>(rng() % 1025);
      // Below this fill level a block always finds room (the unusable tail
      // left by a wrap is under 1025 bytes).
      const bool canHold = used + n < capacity - 2 * 1025 - 1;
      if (canHold && rng() % 3 != 0) {
        char* p = ring.reserve(n);
        const int at = static_cast<int>(p - base);
        ASSERT_GE(at, 0);
        ASSERT_LE(at + n, capacity - 1);  // a block never ends at the last byte
        for (int i = at; i < at + n; ++i) {
          ASSERT_EQ(-1, owner[static_cast<size_t>(i)]) << "overlap at " << i;
          owner[static_cast<size_t>(i)] = step;
        }
        live.push_back({at, n});
        used += n;
      } else if (!live.empty()) {
        auto b = live.front();
        live.pop_front();
        for (int i = b.first; i < b.first + b.second; ++i) owner[static_cast<size_t>(i)] = -1;
        ring.release(b.second);
        used -= b.second;
      }
    }
  }
}

TEST(AsynRingBuf, WriterWaitsWhileFullAndResumes) {
  AsynRingBuf ring(4000);
  std::atomic<int> reserved{0};
  std::deque<int> sizes;
  for (int i = 0; i < 3; ++i) {
    ring.reserve(1000);
    sizes.push_back(1000);
  }
  std::thread writer([&] {
    ring.reserve(1000);  // 3000 + 1000 does not fit before the end, nor at 0
    reserved = 1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(0, reserved.load());
  ring.release(1000);  // read index 1000: a block of 1000 still does not fit at 0
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(0, reserved.load());
  ring.release(1000);  // read index 2000: it goes at 0
  writer.join();
  EXPECT_EQ(1, reserved.load());
}

TEST(AsynRingBuf, PendingCounterWaitAndReset) {
  AsynRingBuf ring;
  ring.raise_pending();
  ring.raise_pending();
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    ring.wait_pending();
    done = true;
  });
  ring.lower_pending();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(done.load());
  ring.lower_pending();
  waiter.join();
  EXPECT_TRUE(done.load());
  ring.lower_pending();  // never below 0
  EXPECT_EQ(0, ring.pending());
  ring.raise_pending();
  ring.reset();
  EXPECT_EQ(0, ring.pending());
  EXPECT_EQ(0, ring.used());
}

}  // namespace
