// Process facts of the logger.
#include "log/utilites_helper.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> cached_pid(0);

void RenewPidAfterFork() {
  cached_pid.store(static_cast<int>(getpid()), std::memory_order_relaxed);
}

}  // namespace

int UtilitesHelper::CurrentPid() {
  int pid = cached_pid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static bool registered = (pthread_atfork(nullptr, nullptr, RenewPidAfterFork) == 0);
  (void)registered;
  RenewPidAfterFork();
  return cached_pid.load(std::memory_order_relaxed);
}

UtilitesHelper::UtilitesHelper() : pid_(CurrentPid()), program_name_(nullptr), init_thread_() {}

UtilitesHelper& UtilitesHelper::get_inst() {
  static UtilitesHelper* inst = new UtilitesHelper;
  return *inst;
}
