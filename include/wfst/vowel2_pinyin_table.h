// Vowel2PinyinTable: the vowel-to-pinyin table: key text -> value text,
// read from records "key NUL value NUL LF". Result formatting looks values
// up by key. Time: O(n) to load, O(1) expected per look-up.
#pragma once

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <string>

class Vowel2PinyinTable {
 public:
  typedef boost::unordered_map<std::string, std::string> Map;

  // Reads every record ended by a line feed; bytes after the last line
  // feed are ignored; a later record replaces an earlier value of its key.
  void load(const char* data, uint64_t size);

  Map map;
};
