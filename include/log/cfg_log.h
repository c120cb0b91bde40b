// The logger's configuration, section [log] of oxa.cfg, and the table of its
// parameter names. Engine start-up reads it and sets the logger up from it;
// the logger flags (GlogCfg) copy it at their first use.
#pragma once

#include <atomic>
#include <string>

// Parameter ids index this table; ids 0 and 9 bracket the ordinary names,
// 10 and 11 an empty group of special ones.
const int LOG_PARAM_COUNT = 12;
extern const char* const log_param_str[LOG_PARAM_COUNT];

struct CFG_LOG {
  static CFG_LOG& get_inst();

  // Reads [log] of the file at `path` ("./oxa.cfg" when null). A missing
  // file, section or key leaves the fields as they are.
  void init(const char* path);

  int normal_none = 0;
  // -1 turns all logging off. Atomic: the engine manager sets it while
  // another caller may be starting the engine.
  std::atomic<int> log_level{1};
  bool log_to_stderr = false;
  bool log_to_stderr_color = true;
  int stderr_threshold = 2;
  std::string log_file = "./log/oxa.log";
  int logbufsecs = 2;    // flush interval, seconds
  int max_log_size = 2;  // MiB
  int log_count = 10;
  int normal_count = 0;
};
