// Fatal check of the thread primitives: a failing system call there is a
// programming error, logged at FATAL with the failed expression, and the
// process ends whatever the log level.
#pragma once

#include <cstdlib>

#include "log/logging.h"

#define THR_CHECK(cond, text)                              \
  do {                                                     \
    if (!(cond)) {                                         \
      ::LogMessage(__FILE__, __LINE__, OXA_FATAL).stream() \
          << __func__ << " | Check failed: " << text;      \
      std::abort();                                        \
    }                                                      \
  } while (0)
