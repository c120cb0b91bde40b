/*
 * Tries the lock from two sides: the test's own thread, and Holder objects that each make one
 * attempt on a thread of their own and keep what they got until released. The unlock is made on
 * the thread that took the lock.
 */
#include "thr/simple_rwlock.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A thread that holds `l` for reading (or writing) until Release().
class Holder {
 public:
  Holder(RwLock* l, bool write) : l_(l), write_(write), t_([this] { Run(); }) {
    std::unique_lock<std::mutex> g(mu_);
    // Waits until the thread has made its attempt. state_ does not change after that, so took()
    // can read it without the mutex.
    cv_.wait(g, [this] { return state_ != 0; });
  }
  ~Holder() { Release(); }
  bool took() const { return state_ == 1; }
  void Release() {
    {
      std::lock_guard<std::mutex> g(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (t_.joinable()) t_.join();
  }

 private:
  void Run() {
    bool ok = write_ ? l_->try_lock_write() : l_->try_lock_read();
    std::unique_lock<std::mutex> g(mu_);
    state_ = ok ? 1 : 2;
    cv_.notify_all();
    // A failed attempt waits here as well, so Release ends both kinds in the same way; only the
    // unlock is left out.
    cv_.wait(g, [this] { return stop_; });
    if (ok) write_ ? l_->unlock_write() : l_->unlock_read();
  }
  RwLock* l_;
  bool write_;
  std::mutex mu_;
  std::condition_variable cv_;
  int state_ = 0;
  bool stop_ = false;
  // Declared last: the thread starts as soon as it is built and uses the members above, which must
  // exist by then.
  std::thread t_;
};

TEST(RwLock, TriesNeverWaitAndExcludeAsExpected) {
  RwLock l;
  {
    Holder r1(&l, false);
    ASSERT_TRUE(r1.took());
    EXPECT_TRUE(Holder(&l, false).took());  // readers share
    EXPECT_FALSE(Holder(&l, true).took());  // a writer does not get in
    EXPECT_FALSE(l.try_lock_write());
  }
  ASSERT_TRUE(l.try_lock_write());
  EXPECT_FALSE(Holder(&l, false).took());
  EXPECT_FALSE(Holder(&l, true).took());
  l.unlock_write();
  EXPECT_TRUE(Holder(&l, true).took());
  EXPECT_TRUE(l.try_lock_read());
  l.unlock_read();
}

TEST(ScopedTryWriteLock, FailedAttemptDoesNotUnlock) {
  RwLock l;
  {
    Holder reader(&l, false);
    ASSERT_TRUE(reader.took());
    {
      ScopedTryWriteLock w(&l);
      EXPECT_FALSE(w.locked());
    }
    // The reader still holds it: a wrongful unlock would have let a writer in.
    EXPECT_FALSE(Holder(&l, true).took());
  }
  {
    ScopedTryWriteLock w(&l);
    EXPECT_TRUE(w.locked());
    EXPECT_FALSE(Holder(&l, false).took());
  }
  EXPECT_TRUE(Holder(&l, true).took());
}

}  // namespace
