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

// The same, unless the same text was warned about through this call since
// the first of the holds that live (or lived last) began: a fault of a file
// that several records read section by section is named once per reading.
void config_warning_once(const std::string& text) noexcept;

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
