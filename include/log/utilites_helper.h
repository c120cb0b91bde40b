// Process facts the logger keeps: the process id (updated when a fork is
// noticed), the program name that marks the logger initialised, and the
// thread that initialised it.
#pragma once

#include <pthread.h>

#include <atomic>

class UtilitesHelper {
 public:
  static UtilitesHelper& get_inst();

  // The current process id, without a system call per use: cached, and
  // renewed in the child after every fork.
  static int CurrentPid();

  int pid() const { return pid_; }
  void set_pid(int pid) { pid_ = pid; }
  const char* program_name() const { return program_name_.load(); }
  bool IsLoggingInitialized() const { return program_name_.load() != nullptr; }

 private:
  friend int InitLogging(const char* program_name);
  friend void ShutdownLogging();
  UtilitesHelper();
  ~UtilitesHelper() = delete;

  int pid_;
  std::atomic<const char*> program_name_;
  pthread_t init_thread_;
};
