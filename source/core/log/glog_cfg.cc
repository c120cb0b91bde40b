// The logger flags, frozen from the [log] configuration at first use.
#include "log/glog_cfg.h"

#include "log/cfg_log.h"

// Takes a one-time copy of the [log] settings; log_to_stderr sets two flags here, and the flags
// without a setting get fixed values.
GlogCfg::GlogCfg() {
  const CFG_LOG& c = CFG_LOG::get_inst();
  logtostderr = c.log_to_stderr;
  alsologtostderr = c.log_to_stderr;
  colorlogtostderr = c.log_to_stderr_color;
  stderrthreshold = c.stderr_threshold;
  log_prefix = true;
  logbuflevel = 0;
  logbufsecs = c.logbufsecs;
  minloglevel = 0;
  max_log_size = c.max_log_size;
  stop_logging_if_full_disk = true;
  log_count = c.log_count;
}

const GlogCfg& GlogCfg::get_inst() {
  // Never deleted, so statements in late static destructors can still read it.
  static const GlogCfg* inst = new GlogCfg;
  return *inst;
}
