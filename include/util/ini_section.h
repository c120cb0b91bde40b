// The INI reader that every configuration record fills itself from: one named
// section of a text file becomes an ordered list of key/value entries, which
// the record then queries with typed getters. The reader reports no bad file;
// a missing file or key leaves the caller's values alone. A line longer than
// 9,999 bytes (beyond blanks) is skipped, and the lines after it are read: an
// entry of the section or a section header so skipped is named, with its line
// number, in a warning (log/config_warning.h), once however many sections of
// the file are read. A key given again in the section is named likewise,
// with its line and the line it was first given on (never its value); the
// getters take the first. A UTF-8 byte-order mark before the first line is
// passed over.
//
//   sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>> ini;
//   ini.open("./oxa.cfg", "log");
//   ini.get_int_value("wlog_param_log_level", level);
//
// Cost: open is linear in the file size; each lookup is linear in the number
// of entries of the section.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sp {

// Compares two NUL-terminated texts ignoring the case of ASCII letters only
// (bytes 0x80 and above are compared as they are). Returns <0, 0 or >0.
int ascii_casecmp(const char* a, const char* b);

// Policy types of ini_section; they add no state or behaviour.
struct cfgu_null {};
template <class U>
struct cfgh_null {};

// One entry of a section: the key as written (trimmed), the value text
// (trimmed and unquoted) and the number of its line in the file (0 for an
// entry made otherwise).
template <class C>
struct attr_val_t {
  std::basic_string<C> key;
  std::basic_string<C> value;
  size_t line = 0;

  attr_val_t() = default;
  attr_val_t(std::basic_string<C> k, std::basic_string<C> v)
      : key(std::move(k)), value(std::move(v)) {}
  attr_val_t(attr_val_t&&) = default;
  attr_val_t& operator=(attr_val_t&&) = default;
  attr_val_t(const attr_val_t&) = default;
  attr_val_t& operator=(const attr_val_t&) = default;

  // True when the key equals `name` ignoring ASCII letter case.
  bool operator==(const C* name) const;
};

// Splits one line at the first byte found in `separators`: the key before it,
// the value after it (empty when there is no separator). With `trim`, both
// lose surrounding bytes <= 0x20 and a value enclosed in a matching pair of
// single or double quotes loses the pair. Always returns 0.
template <class C>
int get_attrib_and_value(const C* line, std::basic_string<C>& key, std::basic_string<C>& value,
                         const C* separators, bool trim);

template <class C, class U = cfgu_null, class H = cfgh_null<U>>
class ini_section {
 public:
  typedef attr_val_t<C> entry_type;
  typedef typename std::vector<entry_type>::const_iterator const_iterator;

  ini_section() = default;

  // Appends the entries of section `section` of file `path`: the text a
  // config_file_scope holds for the path (util/config_file.h), else the file
  // read whole. Returns 0, also when there is no file; the errno when the
  // file is there and cannot be read (nothing appended then).
  int open(const C* path, const C* section);

  // Each getter: -1 when the key is missing; 0 and the target unchanged when
  // the value is empty; otherwise 0 with the converted value.
  // get_str_value first sets `out` to `def` when `def` is not null; the value
  // is stored without leading/trailing double quotes and control bytes.
  int get_str_value(const C* key, std::basic_string<C>& out, const C* def = nullptr) const;
  // strtol with base 0, cut to the low 32 bits.
  int get_int_value(const C* key, int& out) const;
  // strtod in the C locale, narrowed to float.
  int get_float_value(const C* key, float& out) const;
  // "true"/"false" in any case, "0", else whether the base-0 integer is non-zero.
  int get_bool_value(const C* key, bool& out) const;

  // Empty when the value of `key` is missing, empty or read whole by the
  // getter for T (int, float or bool): an integer of 32-bit range in base 0,
  // a finite float, "true", "false" or such an integer. Otherwise the text of
  // a warning naming the key, its value and what that getter makes of it (a
  // value read in part or not at all, cut to 32 bits, or not finite), which
  // it stores all the same.
  template <class T>
  std::basic_string<C> number_fault(const C* key) const;

  // The first entry whose key matches ignoring ASCII case, or null.
  const entry_type* find_attr(const C* key) const;

  // The entries in file order.
  size_t size() const { return entries_.size(); }
  const entry_type& operator[](size_t i) const { return entries_[i]; }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<entry_type> entries_;
};

// The one instance, compiled in the core module.
extern template struct attr_val_t<char>;
extern template int get_attrib_and_value<char>(const char*, std::string&, std::string&, const char*,
                                               bool);
extern template class ini_section<char, cfgu_null, cfgh_null<cfgu_null>>;
extern template std::string ini_section<char>::number_fault<int>(const char*) const;
extern template std::string ini_section<char>::number_fault<float>(const char*) const;
extern template std::string ini_section<char>::number_fault<bool>(const char*) const;

}  // namespace sp
