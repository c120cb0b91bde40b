#include "fan2_jian.h"

#include <fstream>
#include <mutex>

#include "log/logging.h"
#include "util/regular_file.h"
#include "util/string_util.h"
#include "util/text_encoding.h"

namespace VELM_OXA {

namespace {

std::mutex g_workDirMutex;
std::string g_workDir;  // guarded by g_workDirMutex

inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// Code of a lookup key: a high byte alone, or a high byte and the byte after
// it. Only such keys are ever looked up.
bool KeyCode(const std::string& key, uint16_t* code) {
  if (key.empty() || key.size() > 2 || Byte(key[0]) < 0x80) return false;
  *code =
      key.size() == 1 ? Byte(key[0]) : static_cast<uint16_t>((Byte(key[0]) << 8) | Byte(key[1]));
  return true;
}

// The UCS-2 unit of a well-formed two- or three-byte UTF-8 sequence of `len`
// bytes; false for anything else (overlong forms included).
bool DecodeUtf8(const char* p, size_t len, uint16_t* unit) {
  const uint8_t b0 = Byte(p[0]);
  if (len == 2) {
    const uint8_t b1 = Byte(p[1]);
    if (b0 < 0xC2 || b0 > 0xDF || (b1 & 0xC0) != 0x80) return false;
    *unit = static_cast<uint16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    return true;
  }
  if (len == 3) {
    const uint8_t b1 = Byte(p[1]), b2 = Byte(p[2]);
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return false;
    const uint16_t u =
        static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    if (u < 0x800) return false;
    *unit = u;
    return true;
  }
  return false;
}

// The unit of one two-byte GBK character whose GBK form is exactly `gbk`.
bool GbkUnit(const std::string& gbk, uint16_t* unit) {
  if (gbk.size() != 2 || Byte(gbk[0]) < 0x80) return false;
  uint16_t units[2] = {0, 0};
  if (gbk2wchar(gbk.data(), 2, units, 2) != 1 || units[0] < 0x80) return false;
  char back[3] = {0, 0, 0};
  if (wchar2gbk(units, 1, back, 3) != 2 || gbk.compare(0, 2, back, 2) != 0) return false;
  *unit = units[0];
  return true;
}

}  // namespace

const char* const Fan2Jian::kListName = "personal/fan2jian.txt";

bool Fan2Jian::CharTable::insert(uint16_t code, const std::string& value) {
  int32_t& page = m_page[code >> 8];
  if (page < 0) {
    page = static_cast<int32_t>(m_pages.size());
    m_pages.emplace_back();
    m_pages.back().fill(0);
  }
  uint32_t& slot = m_pages[page][code & 0xFF];
  if (slot != 0) return false;
  m_values.push_back(value);
  slot = static_cast<uint32_t>(m_values.size());
  return true;
}

Fan2Jian& Fan2Jian::get_inst() {
  static Fan2Jian inst;
  static const bool read = [] {
    std::string dir;
    {
      std::lock_guard<std::mutex> lock(g_workDirMutex);
      dir = g_workDir;
    }
    inst.init_default(dir);
    return true;
  }();
  (void)read;
  return inst;
}

void Fan2Jian::set_work_dir(const char* dir) {
  std::lock_guard<std::mutex> lock(g_workDirMutex);
  g_workDir = dir != nullptr ? dir : "";
}

int Fan2Jian::init(const char* path) {
  m_szPairs.clear();
  m_mapJian2Fan = CharTable();
  m_mapFan2Jian = CharTable();
  m_mapJian2FanUtf8 = CharTable();
  m_mapFan2JianUtf8 = CharTable();
  m_bLoaded = false;
  if (!sp::is_regular_file(path)) return -1;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return -1;
  m_bLoaded = true;
  std::string line;
  std::getline(in, line);
  sp::split_str(line.c_str(), m_szPairs, ",", true, false, true, true, true);
  for (size_t p = 0; p + 1 < m_szPairs.size(); p += 2) {
    AddPair(m_szPairs[p], m_szPairs[p + 1], m_mapJian2Fan, m_mapJian2FanUtf8);
    AddPair(m_szPairs[p + 1], m_szPairs[p], m_mapFan2Jian, m_mapFan2JianUtf8);
  }
  LOG(INFO) << "Fan2Jian::init | " << m_szPairs.size() << " items read.";
  return 0;
}

int Fan2Jian::init_default(const std::string& work_dir) {
  if (!work_dir.empty()) {
    std::string path = work_dir;
    if (path.back() != '/') path += '/';
    path += kListName;
    if (init(path.c_str()) == 0) return 0;
  }
  return init(kListName);
}

void Fan2Jian::AddPair(const std::string& from, const std::string& to, CharTable& gbk,
                       CharTable& utf8) {
  // An empty replacement would delete the character: such a pair is no pair.
  uint16_t code = 0;
  if (to.empty() || !KeyCode(from, &code) || !gbk.insert(code, to)) return;
  uint16_t unit = 0;
  if (!GbkUnit(from, &unit)) return;
  const std::string to_utf8 = gbk2utf8(to.c_str());
  // Only a replacement that converts without loss.
  if (to_utf8.empty() || utf8gbk(to_utf8.c_str()) != to) return;
  utf8.insert(unit, to_utf8);
}

void Fan2Jian::ConvertNet(cn::CnNet& oCnNet, bool to_simplified, LanguageType language) const {
  if (oCnNet.size() < 3) return;
  const bool utf8 = language != PP_LANG_CHINESE;
  const CharTable& table = utf8 ? (to_simplified ? m_mapFan2JianUtf8 : m_mapJian2FanUtf8)
                                : (to_simplified ? m_mapFan2Jian : m_mapJian2Fan);
  for (size_t i = 1; i + 1 < oCnNet.size(); ++i)
    for (cn::PPSlotCell& cell : oCnNet[i]) {
      if (utf8)
        ConvertUtf8(cell.szWord, table);
      else
        ConvertGbk(cell.szWord, table);
    }
}

// A high byte and the byte after it (the byte alone at the word's end) form
// the key; the walk moves on by the bytes it read, whatever the length of
// the replacement.
void Fan2Jian::ConvertGbk(std::string& word, const CharTable& table) const {
  const size_t n = word.size();
  size_t i = 0;
  while (i < n && Byte(word[i]) < 0x80) ++i;
  if (i == n) return;
  std::string out;
  out.reserve(n + 8);
  out.append(word, 0, i);
  while (i < n) {
    const uint8_t b = Byte(word[i]);
    if (b < 0x80) {
      out += word[i++];
      continue;
    }
    const size_t len = i + 1 < n ? 2 : 1;
    const uint16_t code = len == 2 ? static_cast<uint16_t>((b << 8) | Byte(word[i + 1])) : b;
    const std::string* value = table.find(code);
    if (value != nullptr)
      out += *value;
    else
      out.append(word, i, len);
    i += len;
  }
  word.swap(out);
}

// Characters by their UTF-8 lead byte; a well-formed non-ASCII character
// with a GBK form takes its replacement, every other byte sequence is
// copied as it stands.
void Fan2Jian::ConvertUtf8(std::string& word, const CharTable& table) const {
  const size_t n = word.size();
  size_t i = 0;
  while (i < n && Byte(word[i]) < 0x80) ++i;
  if (i == n) return;
  const char* p = word.data();
  const char* end = p + n;
  std::string out;
  out.reserve(n + 8);
  out.append(word, 0, i);
  while (i < n) {
    if (Byte(p[i]) < 0x80) {
      out += p[i++];
      continue;
    }
    const size_t len = sp::char_bytes(p + i, end, sp::kUtf8Width);
    uint16_t unit = 0;
    const std::string* value = DecodeUtf8(p + i, len, &unit) ? table.find(unit) : nullptr;
    if (value != nullptr)
      out += *value;
    else
      out.append(p + i, len);
    i += len;
  }
  word.swap(out);
}

}  // namespace VELM_OXA

namespace cn {

bool needFan2Jian() { return VELM_OXA::Fan2Jian::get_inst().loaded(); }

int fan2Jian(CnNet& oCnNet, LanguageType language) {
  VELM_OXA::Fan2Jian::get_inst().ConvertNet(oCnNet, true, language);
  return 0;
}

int jian2Fan(CnNet& oCnNet, LanguageType language) {
  VELM_OXA::Fan2Jian::get_inst().ConvertNet(oCnNet, false, language);
  return 0;
}

}  // namespace cn
