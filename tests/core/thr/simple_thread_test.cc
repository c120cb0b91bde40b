/*
 * Tests how a SimpleThread ends: through its destructor, after an exception, and when its callable
 * has already returned. Atomics carry the results between the threads.
 */
#include "thr/simple_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

struct Worker {
  std::atomic<int> ran{0};
  std::atomic<bool> go{false};
  int loop(int arg) {
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ran = arg;
    return 7;  // discarded
  }
};

TEST(SimpleThread, DestructorWaitsForARunningCallable) {
  Worker w;
  std::thread releaser;
  {
    SimpleThread t(std::bind(&Worker::loop, &w, 42));
    // The callable cannot have ended yet, as go is still false.
    EXPECT_FALSE(t.finished());
    // Another thread has to set go, because this one is about to block in the destructor. Had the
    // destructor not waited, ran could still be 0 instead of 42.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      w.go = true;
    });
  }  // joins here
  EXPECT_EQ(w.ran.load(), 42);
  releaser.join();
}

// An exception that leaves the callable ends the thread, not the process.
TEST(SimpleThread, ExceptionOfTheCallableEndsOnlyTheThread) {
  SimpleThread t([] { throw std::runtime_error("lost"); });
  t.join();
  EXPECT_TRUE(t.finished());
}

TEST(SimpleThread, FinishedCallableJoinsAtOnce) {
  std::atomic<int> calls{0};
  SimpleThread t([&] { ++calls; });
  while (!t.finished()) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  t.join();
  t.join();  // nothing attached any more
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(t.finished());
}

}  // namespace
