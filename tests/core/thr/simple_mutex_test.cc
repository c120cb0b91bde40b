#include "thr/simple_mutex.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// True when another thread can take `m` without waiting (and gives it back).
bool FreeForOthers(fast_mutex* m) {
  bool ok = false;
  std::thread t([&] {
    ok = pthread_mutex_trylock(m->native_handle()) == 0;
    if (ok) pthread_mutex_unlock(m->native_handle());
  });
  t.join();
  return ok;
}

TEST(FastMutex, RecursiveLockIsFreeAfterAsManyUnlocks) {
  fast_mutex m;
  m.lock();
  m.lock();
  EXPECT_FALSE(FreeForOthers(&m));
  m.unlock();
  EXPECT_FALSE(FreeForOthers(&m));
  m.unlock();
  EXPECT_TRUE(FreeForOthers(&m));
  {
    fast_mutex_autolock a(&m);
    fast_mutex_autolock b(&m);
    EXPECT_FALSE(FreeForOthers(&m));
  }
  EXPECT_TRUE(FreeForOthers(&m));
}

TEST(FastMutex, AutolockSerialisesIncrements) {
  fast_mutex m;
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        fast_mutex_autolock hold(&m);
        ++counter;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 80000);
}

// Bounded queue: producers wait while it is full, consumers while it is empty,
// each on its own condition variable and always in a loop.
struct BoundedQueue {
  static const int kCap = 4;
  fast_mutex mu;
  CondVariable not_full, not_empty;
  int items[kCap];
  int head = 0, count = 0;

  void Put(int v) {
    fast_mutex_autolock hold(&mu);
    while (count == kCap) not_full.wait(&mu);
    items[(head + count) % kCap] = v;
    ++count;
    not_empty.notify_one();
  }
  int Take() {
    fast_mutex_autolock hold(&mu);
    while (count == 0) not_empty.wait(&mu);
    int v = items[head];
    head = (head + 1) % kCap;
    --count;
    not_full.notify_one();
    return v;
  }
};

TEST(CondVariable, ProducersAndConsumersPassEveryItemOnce) {
  const int kProducers = 3, kConsumers = 3, kPerProducer = 3000;
  BoundedQueue q;
  std::vector<std::vector<int>> seen(kConsumers, std::vector<int>(kProducers * kPerProducer, 0));
  std::vector<std::thread> ts;
  for (int c = 0; c < kConsumers; ++c) {
    ts.emplace_back([&, c] {
      for (;;) {
        int v = q.Take();
        if (v < 0) return;
        ++seen[c][v];
      }
    });
  }
  std::vector<std::thread> ps;
  for (int p = 0; p < kProducers; ++p) {
    ps.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) q.Put(p * kPerProducer + i);
    });
  }
  for (auto& t : ps) t.join();
  for (int c = 0; c < kConsumers; ++c) q.Put(-1);
  for (auto& t : ts) t.join();
  for (int v = 0; v < kProducers * kPerProducer; ++v) {
    int total = 0;
    for (int c = 0; c < kConsumers; ++c) total += seen[c][v];
    ASSERT_EQ(total, 1) << "item " << v;
  }
}

}  // namespace

namespace {

// A failing system call in CondVariable is a programming error that ends the
// process: here a wait on a mutex the caller does not hold.
TEST(CondVariableDeathTest, WaitWithoutTheMutexEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fast_mutex m;
        CondVariable cv;
        cv.wait(&m);
      },
      "");
}

}  // namespace
