// Where finished log lines go: one file object per severity, of which the one
// of the configured level writes, and standard error (coloured on a colour
// terminal). Also sets the level and file up.
#pragma once

#include <cstddef>
#include <string>

#include "log/log_file_object.h"
#include "log/logging.h"

// Writes one line to standard error: WARNING yellow, ERROR and FATAL red when
// colour is on, TERM names a colour terminal and standard error is a terminal;
// INFO always plain.
void ColoredWriteToStderr(int severity, const char* text, size_t length);

// The destination of one severity.
struct LogDestinationData {
  explicit LogDestinationData(int severity) : fileobject_(severity), logger_(&fileobject_) {}
  LogFileObject fileobject_;
  base::Logger* logger_;
};

class LogDestination {
 public:
  static LogDestination& get_inst();

  // Sets the logger's level (-1..3) and, unless -1, the file of that level
  // ("" asks for no file). Takes the log lock.
  static void SetLogDestination(LogSeverity severity, const char* path);

  // The destination of `severity` (0..3), made on first use. Call with the
  // log lock held.
  LogDestinationData* log_destination(LogSeverity severity);
  // The destination of `severity` if it exists, else null.
  LogDestinationData* existing(LogSeverity severity) const { return destinations_[severity]; }

  bool terminal_supports_color() const { return terminal_supports_color_; }
  // The node name for file headers, looked up once; "(unknown)" when none.
  const std::string& hostname();

 private:
  friend void ShutdownLogging();
  LogDestination();
  ~LogDestination() = delete;
  void DeleteDestinations();

  std::string hostname_;
  LogDestinationData* destinations_[NUM_SEVERITIES];
  bool terminal_supports_color_;
};
