// Warnings about configuration files (oxa.cfg and the like): a key whose
// value is not what it should be, a line that cannot be read. The engine
// reads its settings and its log's before the logger is set up, when a
// WARNING line would be dropped; while a ConfigWarningHold lives, the
// warnings are kept instead, and its release writes them as WARNING lines in
// the order they came. Without a hold a warning is written at once.
//
//   ConfigWarningHold held;
//   settings.init(path);        // its warnings are kept
//   ...set up the logger...
//   held.release();             // and written here
#pragma once

#include <string>

// Writes `text` as a WARNING line, or keeps it while a hold lives. A line
// that cannot be kept for want of memory is dropped.
void config_warning(const std::string& text) noexcept;

class ConfigWarningHold {
 public:
  ConfigWarningHold() noexcept;
  // Releases the hold if release() did not.
  ~ConfigWarningHold();
  // Ends this hold; when no other hold lives, writes the kept warnings.
  void release() noexcept;

  ConfigWarningHold(const ConfigWarningHold&) = delete;
  ConfigWarningHold& operator=(const ConfigWarningHold&) = delete;

 private:
  bool held_;
};
