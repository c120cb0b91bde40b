// The logger's flags, taken once from the [log] configuration (CFG_LOG) at
// their first use and never again. Read by the statement, the destinations
// and the file objects.
#pragma once

struct GlogCfg {
  static const GlogCfg& get_inst();

  bool logtostderr;                // every line to stderr only, no file
  bool alsologtostderr;            // every line also to stderr
  bool colorlogtostderr;           // colour stderr lines on a colour terminal
  int stderrthreshold;             // this severity and above also to stderr
  bool log_prefix;                 // records start with the line header
  int logbuflevel;                 // files of a higher severity flush every line
  int logbufsecs;                  // longest time a line stays unflushed
  int minloglevel;                 // records below it are dropped
  int max_log_size;                // MiB that start a rotation (<= 0 counts as 1)
  bool stop_logging_if_full_disk;  // a full disk suspends file writing
  int log_count;                   // rotated files at which one is removed

 private:
  GlogCfg();
};
