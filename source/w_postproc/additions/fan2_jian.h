// Fan2Jian: the traditional/simplified character list of Chinese text and the
// conversions over a confusion network that the Chinese and Cantonese
// additions run (cn::needFan2Jian, cn::fan2Jian, cn::jian2Fan).
//
// The list is the first line of a GBK text file: comma-separated items read
// in pairs, simplified form first, traditional second. Conversion looks up
// one character at a time (one table read per character, O(text)). GBK words
// are walked as two-byte characters; UTF-8 words (every language but 0)
// character by character, each non-ASCII character looked up by its GBK form
// and its replacement converted back to UTF-8.
//
// The process-wide list is read once, at the first use of get_inst(), from
// "personal/fan2jian.txt" under the work directory given to set_work_dir(),
// else under the current directory. Instances are read-only after init(), so
// threads may convert at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "postproc/post_proc_cn_net.h"
#include "postproc/post_proc_types.h"

namespace VELM_OXA {

class Fan2Jian {
 public:
  // Relative place of the list under a directory.
  static const char* const kListName;

  // The process-wide list, read on the first call.
  static Fan2Jian& get_inst();
  // Directory searched first by the process-wide list (null or empty: only
  // the current directory). No effect once get_inst() has run.
  static void set_work_dir(const char* dir);

  Fan2Jian() = default;

  // Reads the list file at `path`, replacing what was read before. Returns 0
  // when the file opened (an empty file loads an empty list), -1 otherwise.
  int init(const char* path);
  // init() of kListName under `work_dir` when it opens there, otherwise of
  // kListName under the current directory.
  int init_default(const std::string& work_dir);

  // The list file could be opened.
  bool loaded() const { return m_bLoaded; }
  // Items of the list in file order.
  const std::vector<std::string>& items() const { return m_szPairs; }

  // Rewrites the words of every cell of the inner slots (slot 1 to n-2)
  // character by character: traditional to simplified with `to_simplified`,
  // simplified to traditional otherwise. A network of fewer than three
  // slots is left alone. `language` gives the words' encoding: 0 GBK, every
  // other UTF-8.
  void ConvertNet(cn::CnNet& oCnNet, bool to_simplified, LanguageType language) const;

 private:
  // 16-bit character codes to replacement texts, in two levels of 256 so
  // that memory follows the lead bytes in use. The first value given for a
  // code stays.
  class CharTable {
   public:
    CharTable() { m_page.fill(-1); }
    // False (nothing changes) when `code` already has a value.
    bool insert(uint16_t code, const std::string& value);
    // The replacement of `code`, or null.
    const std::string* find(uint16_t code) const {
      const int32_t page = m_page[code >> 8];
      if (page < 0) return nullptr;
      const uint32_t v = m_pages[page][code & 0xFF];
      return v == 0 ? nullptr : &m_values[v - 1];
    }

   private:
    std::array<int32_t, 256> m_page;                 // page of each high byte, -1 none
    std::vector<std::array<uint32_t, 256>> m_pages;  // value index + 1, 0 none
    std::vector<std::string> m_values;
  };

  void ConvertGbk(std::string& word, const CharTable& table) const;
  void ConvertUtf8(std::string& word, const CharTable& table) const;
  // Enters `from` -> `to` into the GBK table and, when it was the first
  // value of `from` and both have a UTF-8 form, into the UTF-8 table.
  static void AddPair(const std::string& from, const std::string& to, CharTable& gbk,
                      CharTable& utf8);

  std::vector<std::string> m_szPairs;  // items in file order
  CharTable m_mapJian2Fan;             // GBK simplified -> traditional
  CharTable m_mapFan2Jian;             // GBK traditional -> simplified
  CharTable m_mapJian2FanUtf8;         // by UCS-2 unit, values in UTF-8
  CharTable m_mapFan2JianUtf8;
  bool m_bLoaded = false;
};

}  // namespace VELM_OXA

namespace cn {

// The process-wide list could be opened (the first call reads it).
bool needFan2Jian();
// Traditional to simplified over the words of every cell of the inner slots
// (slot 1 to n-2); a network of fewer than three slots is left alone.
// `language` gives the words' encoding: 0 GBK, every other UTF-8. Returns 0.
int fan2Jian(CnNet& oCnNet, LanguageType language = PP_LANG_CHINESE);
// The same from simplified to traditional.
int jian2Fan(CnNet& oCnNet, LanguageType language = PP_LANG_CHINESE);

}  // namespace cn
