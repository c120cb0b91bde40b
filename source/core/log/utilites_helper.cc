// Process facts of the logger.
#include "log/utilites_helper.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <new>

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
  // In static storage: a line written when memory runs out needs none.
  alignas(UtilitesHelper) static unsigned char storage[sizeof(UtilitesHelper)];
  static UtilitesHelper* inst = new (storage) UtilitesHelper;
  return *inst;
}
