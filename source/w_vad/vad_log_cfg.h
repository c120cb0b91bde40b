// Configuration of the voice activity module's logger (Log_Cfg) and the
// reader of its configuration file (section "logger" of "Kestrum.cfu" or
// "waqc.cfu"). Read by Log_Impl when it opens and, every 11 seconds, when the
// file has changed.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Level bits and the writer each one has.
enum LOG_LEVEL {
  LOG_LEVEL_CRIT = 1,
  LOG_LEVEL_ERROR = 2,
  LOG_LEVEL_WARN = 4,
  LOG_LEVEL_INFO = 8,
  LOG_LEVEL_VERBOSE = 16,
  LOG_LEVEL_DEBUG = 32,
  LOG_LEVEL_PERF = 64,
  LOG_LEVEL_TRACE = 128,
  LOG_LEVEL_SPEAK = 256,
};

// Style bits: which parts a line gets. kLogStyleNone alone means a bare
// message, no added newline and no file head or tail.
enum LOG_STYLE {
  LOG_STYLE_SHORT_TIME = 1,
  LOG_STYLE_LONG_TIME = 2,
  LOG_STYLE_LEVEL = 4,
  LOG_STYLE_THREAD = 8,
  LOG_STYLE_NEWLINE = 16,
  LOG_STYLE_SUBJECT = 32,
  LOG_STYLE_PROCESS = 64,
  LOG_STYLE_NONE = 256,
};

// Output bits.
enum LOG_OUTPUT { LOG_OUTPUT_FILE = 1, LOG_OUTPUT_STDOUT = 2 };

// Reads one section of an INI-like file: "[name]" starts a section, "key =
// value" lines follow; '#' and ';' start comments. Names compare ignoring case.
class Log_Cfg_Heap {
 public:
  Log_Cfg_Heap(const std::string& path, const std::string& section);
  // False when the file cannot be read.
  bool loaded() const { return loaded_; }
  // The first value of `key` in the section; false (out unchanged) when absent.
  bool get_string_value(const char* key, std::string& out) const;
  // The value split at ';' or ',' (empty pieces dropped); false when absent.
  bool get_string_arr(const char* key, std::vector<std::string>& out) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  bool loaded_ = false;
};

// The logger's settings. The constructor's values stand until a
// configuration file changes them.
struct Log_Cfg {
  std::string file_name;
  std::string title;
  int64_t max_size = 10485760;
  int32_t max_count = 20;
  int32_t output = 0;
  int32_t level = 0;
  int32_t style = 255;
  int32_t filter = -1;
  bool overwrite = false;
  bool flush_always = false;
  bool has_head = true;
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  std::string cfg_file;
  std::string section = "logger";
  time_t cfg_mtime = 0;
  int32_t mode = 0;  // 0 "a+t", 1 "a+b", 2 "wt", 3 "wb"
  uint32_t xor_byte = 0;
  std::string locale = ".ACP";  // read and kept; the logger never applies it
  int32_t console_level = 0;
  int32_t charset = 0;

  Log_Cfg(const char* file, const char* title, int mode);

  // Applies section `section` (when given) of `file` (when given; relative
  // paths are normalised with '/'). Returns 0, or -1 when the file cannot be
  // read (nothing changes then).
  int read_config(const char* section, const char* file);
};

// Number with base detection (decimal, leading 0 octal, 0x hexadecimal);
// text that is not a number reads as 0.
int64_t log_cfg_number(const std::string& text);
// Level mask of a level text: a number, or a token when the number reads 0.
int32_t log_cfg_level(const std::string& text);
