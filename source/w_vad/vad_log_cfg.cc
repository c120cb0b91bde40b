/*
 * Turns an INI-like text file into logger settings. Log_Cfg_Heap reads the file once, keeps the
 * trimmed key and value pairs of a single section in file order, and answers lookups from memory.
 * Log_Cfg::read_config builds such a heap and runs the values it finds through the number, level
 * and style parsers into its own fields. No lock is taken here, so a Log_Cfg shared between
 * threads must be guarded by its owner.
 */
#include "vad_log_cfg.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/regular_file.h"
#include "vad_log_util.h"

namespace {

// The masks are sums of LOG_LEVEL bits: 7 = 1 + 2 + 4 (critical, error, warning), 15 adds info, 63
// adds verbose and debug, and -1 sets every bit.
const VELM_LOG::TokenEntry kLevelTokens[] = {{0, "none"},
                                             {7, "low;warning"},
                                             {15, "normal;medium;info"},
                                             {63, "detail;debug"},
                                             {-1, "all;full"}};
// 61 = 1 + 4 + 8 + 16 + 32 has the short time and no process id; 126 has the long time and the
// process id.
const VELM_LOG::TokenEntry kStyleTokens[] = {
    {61, "short;simple"}, {126, "long;normal"}, {255, "all;full"}, {256, "none"}};

// Also removes the line end that fgets leaves. The unsigned casts keep bytes above 127, such as
// UTF-8 text, from counting as control characters.
std::string trim_line(std::string s) {
  size_t b = 0, e = s.size();
  while (b < e && ((unsigned char)s[b] < 32 || s[b] == ' ')) ++b;
  while (e > b && ((unsigned char)s[e - 1] < 32 || s[e - 1] == ' ')) --e;
  return s.substr(b, e - b);
}

bool same_i(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  }
  return true;
}

}  // namespace

// strtoll reports overflow only through errno, hence the reset first. Trailing text is ignored:
// "12abc" gives 12.
int64_t log_cfg_number(const std::string& text) {
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 0);
  if (errno == ERANGE) return 0;
  return (int64_t)v;
}

int32_t log_cfg_level(const std::string& text) {
  int32_t v = (int32_t)log_cfg_number(text);
  // A token such as "debug" reads as number 0 and then maps to 63; text matching neither leaves 0,
  // which enables no level.
  if (v == 0) {
    int t = 0;
    if (VELM_LOG::get_maped_token(t, text, kLevelTokens, 5) == 0) v = t;
  }
  return v;
}

Log_Cfg_Heap::Log_Cfg_Heap(const std::string& path, const std::string& section) {
  // Closed on every way out, an allocation that throws included.
  sp::unique_file file(sp::fopen_regular(path.c_str()));
  FILE* f = file.get();
  if (f == nullptr) return;
  // Set once the file opens, so a file lacking the section still counts as read, with no entries.
  loaded_ = true;
  bool in_section = false;
  // Pieces of at most 999 bytes; a longer line continues as the next piece.
  char buf[1000];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    std::string line = trim_line(buf);
    // Comment signs count only at the start of a line; later ones belong to the value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name =
          trim_line(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      in_section = same_i(name, section);
      continue;
    }
    if (!in_section) continue;
    // Splits at the first '=', so "title = a=b" keeps "a=b" as its value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    entries_.emplace_back(trim_line(line.substr(0, eq)), trim_line(line.substr(eq + 1)));
  }
}

bool Log_Cfg_Heap::get_string_value(const char* key, std::string& out) const {
  for (const auto& e : entries_) {
    if (same_i(e.first, key)) {
      out = e.second;
      return true;
    }
  }
  return false;
}

bool Log_Cfg_Heap::get_string_arr(const char* key, std::vector<std::string>& out) const {
  std::string v;
  if (!get_string_value(key, v)) return false;
  out.clear();
  VELM_LOG::split_str(v, out, ";,", true, true);
  return true;
}

Log_Cfg::Log_Cfg(const char* file, const char* t, int m)
    : file_name(file ? file : ""), title(t ? t : ""), mode(m) {
  // The binary modes default to bare messages; a "style" key can still change that.
  if (m == 1 || m == 3) style = LOG_STYLE_NONE;
  console_level = level;
}

int Log_Cfg::read_config(const char* sec, const char* file) {
  if (sec != nullptr && *sec) section = sec;
  if (file != nullptr && *file) cfg_file = file;
  if (!cfg_file.empty() && !VELM_LOG::is_abs_path(cfg_file))
    VELM_LOG::normalize_path(cfg_file, '/');
  Log_Cfg_Heap heap(cfg_file, section);
  if (!heap.loaded()) return -1;
  cfg_mtime = VELM_LOG::file_mtime(cfg_file);

  std::string v;
  // An empty value counts as absent. The text lands in the shared v, so it must be used before the
  // next call.
  auto has = [&](const char* key) { return heap.get_string_value(key, v) && !v.empty(); };
  if (has("output")) output = (int32_t)log_cfg_number(v);
  if (has("subjects")) filter = (int32_t)log_cfg_number(v);
  if (has("maxsize")) {
    max_size = log_cfg_number(v);
    // Raises small limits, 5000 becoming 20480, but keeps negative ones, which turn rotation off.
    if (max_size >= 0 && max_size < 20480) max_size = 20480;
  }
  // Unlike the other settings, these two fall back to false when their key is missing.
  overwrite = has("overwrite") && log_cfg_number(v) != 0;
  flush_always = has("flush") && log_cfg_number(v) != 0;
  if (has("maxcount")) max_count = (int32_t)log_cfg_number(v);
  if (has("mode")) mode = (int32_t)log_cfg_number(v);
  if (has("head")) has_head = log_cfg_number(v) != 0;
  if (has("locale")) locale = v;
  if (has("charset")) {
    int64_t c = log_cfg_number(v);
    if (c < 3) charset = (int32_t)c;
  }
  bool level_given = false;
  if (has("level")) {
    level = log_cfg_level(v);
    level_given = true;
  }
  if (has("style")) {
    style = (int32_t)log_cfg_number(v);
    int t = 0;
    if (VELM_LOG::get_maped_token(t, v, kStyleTokens, 4) == 0) style = t;
  }
  if (has("console_level")) {
    console_level = log_cfg_level(v);
  } else if (level_given) {
    console_level = level;
  }
  if (has("title")) title = v;
  if (has("file")) file_name = v;
  heap.get_string_arr("include", includes);
  heap.get_string_arr("exclude", excludes);
  return 0;
}
