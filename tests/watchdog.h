// A bound on a test step that waits for another thread (a session call that
// waits for its worker): when the step has not ended `seconds` after the
// watchdog was made, the program prints a failure naming the step and ends
// with status 1, instead of waiting until the test runner's own limit. The
// step ends when the watchdog is destroyed. Under an emulator (OXA_EMULATED
// set) the bound is six times as long. The watchdog makes its thread when it
// is made and allocates nothing afterwards, so it can watch steps whose
// allocations fail (failing_new.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
 public:
  Watchdog(const std::string& step, int seconds = 10)
      : step_(step), seconds_(std::getenv("OXA_EMULATED") != nullptr ? 6 * seconds : seconds) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> hold(mu_);
      if (cv_.wait_for(hold, std::chrono::seconds(seconds_), [this] { return done_; })) return;
      std::fprintf(stderr,
                   "Failure: %s did not end within %d s (a call waits for a thread that will "
                   "never answer)\n",
                   step_.c_str(), seconds_);
      std::fflush(nullptr);
      std::_Exit(1);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  const std::string step_;
  const int seconds_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};
