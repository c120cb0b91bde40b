// INI reader: line reading, trimming, sections and the typed getters.
#include "util/ini_section.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "log/config_warning.h"
#include "util/c_number.h"
#include "util/config_file.h"

namespace sp {

namespace {

// Longest line content that is kept: a longer line is read to its end, and
// skipped unless what passes this length is blank.
const size_t kMaxLineBytes = 9999;
// Longest key and value that a split keeps.
const size_t kMaxFieldBytes = 16383;

inline unsigned char lower_ascii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

inline bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20; }
inline bool is_control(char c) { return static_cast<unsigned char>(c) <= 0x1F; }

// Removes the bytes for which `drop` holds from both ends of `s`.
template <class Pred>
std::string strip(const std::string& s, Pred drop) {
  size_t b = 0, e = s.size();
  while (b < e && drop(s[b])) ++b;
  while (e > b && drop(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// strtol with base 0, cut to its low 32 bits.
int to_int32(const char* text) {
  long v = std::strtol(text, nullptr, 0);
  return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long>(v)));
}

// Whether `text` is one integer of 32-bit range, read whole by strtol with
// base 0.
bool whole_int32(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 0);
  return end != text && *end == '\0' && errno != ERANGE && v >= INT32_MIN && v <= INT32_MAX;
}

// Whether `text` is one finite number of float range, read whole.
bool whole_float(const char* text) {
  char* end = nullptr;
  const double v = sp::c_strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(v) && std::fabs(v) <= FLT_MAX;
}

bool read_whole(const char* v, int*) { return whole_int32(v); }
bool read_whole(const char* v, float*) { return whole_float(v); }
bool read_whole(const char* v, bool*) {
  return ascii_casecmp(v, "true") == 0 || ascii_casecmp(v, "false") == 0 || whole_int32(v);
}
const char* kind_of(int*) { return "a whole number of 32 bits"; }
const char* kind_of(float*) { return "a finite decimal number"; }
const char* kind_of(bool*) { return "true, false or a whole number of 32 bits"; }

template <class Ini>
void get_typed(const Ini& ini, const char* key, int& v) {
  ini.get_int_value(key, v);
}
template <class Ini>
void get_typed(const Ini& ini, const char* key, float& v) {
  ini.get_float_value(key, v);
}
template <class Ini>
void get_typed(const Ini& ini, const char* key, bool& v) {
  ini.get_bool_value(key, v);
}

std::string read_as(int v) { return std::to_string(v); }
std::string read_as(bool v) { return v ? "true" : "false"; }
std::string read_as(float v) { return sp::c_format_g(v, 9); }

}  // namespace

int ascii_casecmp(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    int d = static_cast<int>(lower_ascii(*p)) - static_cast<int>(lower_ascii(*q));
    if (d != 0 || *p == 0) return d;
  }
}

template <class C>
bool attr_val_t<C>::operator==(const C* name) const {
  return name != nullptr && ascii_casecmp(key.c_str(), name) == 0;
}

template <class C>
int get_attrib_and_value(const C* line, std::basic_string<C>& key, std::basic_string<C>& value,
                         const C* separators, bool trim) {
  value.clear();
  key.clear();
  if (line == nullptr) return 0;
  const char* seps = separators != nullptr ? separators : "";
  size_t n = std::strcspn(line, seps);
  bool has_value = line[n] != '\0';
  if (n > kMaxFieldBytes) {
    n = kMaxFieldBytes;
    has_value = false;
  }
  key.assign(line, n);
  if (trim) key = strip(key, is_blank_or_control);
  if (!has_value) return 0;
  const char* rest = line + n + 1;
  size_t len = std::strlen(rest);
  if (len > kMaxFieldBytes) len = kMaxFieldBytes;
  value.assign(rest, len);
  if (!trim) return 0;
  value = strip(value, is_blank_or_control);
  if (!value.empty() && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
  }
  return 0;
}

template <class C, class U, class H>
int ini_section<C, U, H>::open(const C* path, const C* section) {
  if (path == nullptr || section == nullptr) return 0;
  // The text a start-up holds for the path, or the file read whole now.
  std::shared_ptr<const std::string> held;
  std::string read;
  const std::string* text = nullptr;
  if (held_config_file(path, &held)) {
    text = held.get();
  } else {
    int err = 0;
    const config_read got = read_config_file(path, &read, &err);
    if (got == config_read::kFailed) return err;
    if (got == config_read::kRead) text = &read;
  }
  if (text == nullptr) return 0;
  const std::string& all = *text;
  const size_t end = all.size();
  size_t at = 0;
  bool inside = false;
  std::string line;
  // The line each key of the section was first given on, by its key in
  // small letters: a key given again is named in a warning (the getters
  // take the first).
  std::unordered_map<std::string, size_t> firstLine;
  for (size_t number = 1;; ++number) {
    line.clear();
    // Past kMaxLineBytes: whether a byte other than a blank or a control
    // byte came before the line's end (a NUL ends the line's text).
    bool cut = false, ended = false;
    while (at < end && all[at] != '\n') {
      const char c = all[at++];
      if (line.size() < kMaxLineBytes) {
        line.push_back(c);
      } else if (c == '\0') {
        ended = true;
      } else if (!ended && !is_blank_or_control(c)) {
        cut = true;
      }
    }
    const bool last = at == end;
    if (last && line.empty()) break;
    ++at;  // the line's newline
    // A UTF-8 byte-order mark before the first line is no part of it.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // The line is handled as a C text: it ends at an embedded NUL.
    const size_t chars = std::strlen(line.c_str());
    if (chars < line.size()) cut = false;
    line.resize(chars);
    std::string t = strip(line, is_blank_or_control);
    if (cut) {
      // Too long to be kept. A comment loses nothing; an entry of this
      // section, or a section header, is named. The lines after a header
      // that cannot be read belong to no section read here.
      if (!t.empty() && t[0] != '#' && t[0] != ';' && (inside || t[0] == '[')) {
        // Every section's reader meets a long header: it is named once.
        config_warning_once(std::string("ini_section::open | ") + path + " line " +
                            std::to_string(number) + " is longer than " +
                            std::to_string(kMaxLineBytes) +
                            " bytes: skipped, the lines after it are read");
      }
      if (!t.empty() && t[0] == '[') inside = false;
    } else if (!t.empty() && t[0] != '#' && t[0] != ';') {
      if (t[0] == '[') {
        std::string name = strip(t.substr(1), [](char ch) { return ch == ']' || is_control(ch); });
        inside = ascii_casecmp(name.c_str(), section) == 0;
      } else if (inside) {
        std::string k, v;
        get_attrib_and_value<C>(t.c_str(), k, v, "=", true);
        std::string folded = k;
        for (char& ch : folded) ch = static_cast<char>(lower_ascii(static_cast<unsigned char>(ch)));
        const auto first = firstLine.emplace(std::move(folded), number);
        if (!first.second) {
          // Named by its key and line only: a value may be a secret.
          config_warning_once(std::string("ini_section::open | ") + path + " line " +
                              std::to_string(number) + ": " + k + " is given again in section [" +
                              section + "] (first on line " + std::to_string(first.first->second) +
                              "): this line is ignored, the first one holds");
        }
        entries_.emplace_back(std::move(k), std::move(v));
        entries_.back().line = number;
      }
    }
    if (last) break;
  }
  return 0;
}

template <class C, class U, class H>
const attr_val_t<C>* ini_section<C, U, H>::find_attr(const C* key) const {
  if (key == nullptr) return nullptr;
  for (const auto& e : entries_) {
    if (e == key) return &e;
  }
  return nullptr;
}

template <class C, class U, class H>
int ini_section<C, U, H>::get_str_value(const C* key, std::basic_string<C>& out,
                                        const C* def) const {
  if (def != nullptr) out = def;
  const entry_type* e = find_attr(key);
  if (e == nullptr) return -1;
  if (e->value.empty()) return 0;
  out = strip(e->value, [](char ch) { return ch == '"' || is_control(ch); });
  return 0;
}

template <class C, class U, class H>
int ini_section<C, U, H>::get_int_value(const C* key, int& out) const {
  const entry_type* e = find_attr(key);
  if (e == nullptr) return -1;
  if (e->value.empty()) return 0;
  out = to_int32(e->value.c_str());
  return 0;
}

template <class C, class U, class H>
int ini_section<C, U, H>::get_float_value(const C* key, float& out) const {
  const entry_type* e = find_attr(key);
  if (e == nullptr) return -1;
  if (e->value.empty()) return 0;
  out = static_cast<float>(sp::c_strtod(e->value.c_str(), nullptr));
  return 0;
}

template <class C, class U, class H>
int ini_section<C, U, H>::get_bool_value(const C* key, bool& out) const {
  const entry_type* e = find_attr(key);
  if (e == nullptr) return -1;
  if (e->value.empty()) return 0;
  const char* v = e->value.c_str();
  if (ascii_casecmp(v, "true") == 0) {
    out = true;
  } else if (ascii_casecmp(v, "false") == 0 || std::strcmp(v, "0") == 0) {
    out = false;
  } else {
    out = to_int32(v) != 0;
  }
  return 0;
}

template <class C, class U, class H>
template <class T>
std::basic_string<C> ini_section<C, U, H>::number_fault(const C* key) const {
  const entry_type* e = find_attr(key);
  if (e == nullptr || e->value.empty() || read_whole(e->value.c_str(), static_cast<T*>(nullptr)))
    return std::basic_string<C>();
  T got{};
  get_typed(*this, key, got);
  return std::string(key) + " = " + e->value + " is not " + kind_of(static_cast<T*>(nullptr)) +
         ": read as " + read_as(got);
}

template struct attr_val_t<char>;
template int get_attrib_and_value<char>(const char*, std::string&, std::string&, const char*, bool);
template class ini_section<char, cfgu_null, cfgh_null<cfgu_null>>;
template std::string ini_section<char>::number_fault<int>(const char*) const;
template std::string ini_section<char>::number_fault<float>(const char*) const;
template std::string ini_section<char>::number_fault<bool>(const char*) const;

}  // namespace sp
