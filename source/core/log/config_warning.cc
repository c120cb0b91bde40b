// Warnings about configuration files, kept while the logger is not set up.
#include "log/config_warning.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "log/logging.h"

namespace {

struct Kept {
  std::mutex mutex;
  int holds = 0;
  std::vector<std::string> lines;
  // The texts of config_warning_once since the first live hold began.
  std::vector<std::string> once;
};

// Made in static storage, so that a hold and a warning allocate nothing to
// reach it (they are noexcept); never destroyed: usable until the process ends.
Kept& kept() {
  alignas(Kept) static unsigned char storage[sizeof(Kept)];
  static Kept* k = new (storage) Kept;
  return *k;
}

void write(const std::string& text) noexcept {
  try {
    LOG(WARNING) << text;
  } catch (...) {
    // A line that cannot be made is dropped.
  }
}

}  // namespace

void config_warning(const std::string& text) noexcept {
  Kept& k = kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.holds > 0) {
      try {
        k.lines.push_back(text);
      } catch (...) {
      }
      return;
    }
  }
  write(text);
}

void config_warning_once(const std::string& text) noexcept {
  Kept& k = kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    for (const std::string& seen : k.once)
      if (seen == text) return;
    try {
      k.once.push_back(text);
    } catch (...) {
      // Not remembered: it may be written again.
    }
  }
  config_warning(text);
}

ConfigWarningHold::ConfigWarningHold() noexcept : held_(true) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (k.holds++ == 0) k.once.clear();
}

ConfigWarningHold::~ConfigWarningHold() { release(); }

void ConfigWarningHold::release() noexcept {
  if (!held_) return;
  held_ = false;
  std::vector<std::string> lines;
  Kept& k = kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (--k.holds > 0) return;
    lines.swap(k.lines);
  }
  for (const std::string& line : lines) write(line);
}
