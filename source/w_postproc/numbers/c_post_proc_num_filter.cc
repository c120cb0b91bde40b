// The gates around each pass of the number engine: the number filter (word
// lists per language) and the exclusion list (hashes of expressions whose
// words stay as recognised).
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log/logging.h"
#include "post_proc_num_filter_lists.h"
#include "post_proc_num_parsers.h"
#include "postproc/c_post_proc_num_engine.h"
#include "util/murmur_hash.h"
#include "util/regular_file.h"
#include "util/text_encoding.h"

namespace VELM_OXA {

// Decides whether number normalisation runs on a text and which of its items survive.
// NeedDoNumProcess sends the text to an index of its language's word list, or to that language's
// own rule, and answers 1 as soon as one word is found. LoadExcludeResource turns each line of a
// file into hashes kept in replace_hash, replace_2wordhash and replace_maxlen, and DelNotReplace
// empties all three. ExclusionList reads those tables to drop the items that a listed expression
// covers, so the list has to be loaded first. Loading and lookup share UnitBytes and HashUnits,
// and a change to the byte layout must reach both.
const wchar_t* const g_szNumFilterList[] = {
    L"幺", L"二", L"三", L"四", L"五", L"六", L"七", L"八", L"九", L"十", L"零", L"百", L"千",
    L"洞", L"拐", L"勾", L"米", L"壹", L"贰", L"叁", L"仨", L"肆", L"伍", L"陆", L"柒", L"捌",
    L"玖", L"拾", L"佰", L"仟", L"年", L"月", L"日", L"号", L"一", L"两", L"a",  L"b",  L"c",
    L"d",  L"e",  L"f",  L"g",  L"h",  L"i",  L"j",  L"k",  L"l",  L"m",  L"n",  L"o",  L"p",
    L"q",  L"r",  L"s",  L"t",  L"u",  L"v",  L"w",  L"x",  L"y",  L"z",  L"A",  L"B",  L"C",
    L"D",  L"E",  L"F",  L"G",  L"H",  L"I",  L"J",  L"K",  L"L",  L"M",  L"N",  L"O",  L"P",
    L"Q",  L"R",  L"S",  L"T",  L"U",  L"V",  L"W",  L"X",  L"Y",  L"Z"};

// Here 万 and 億 count as number words, while 号 and variant digits such as 壹 or 洞 do not. As in the
// Chinese list, one Latin letter anywhere in the text is enough for a hit.
const wchar_t* const g_szJapNumFilterList[] = {
    L"幺", L"二", L"三", L"四", L"五", L"六", L"七", L"八", L"九", L"十", L"零", L"百",
    L"千", L"万", L"億", L"年", L"月", L"日", L"一", L"两", L"a",  L"b",  L"c",  L"d",
    L"e",  L"f",  L"g",  L"h",  L"i",  L"j",  L"k",  L"l",  L"m",  L"n",  L"o",  L"p",
    L"q",  L"r",  L"s",  L"t",  L"u",  L"v",  L"w",  L"x",  L"y",  L"z",  L"A",  L"B",
    L"C",  L"D",  L"E",  L"F",  L"G",  L"H",  L"I",  L"J",  L"K",  L"L",  L"M",  L"N",
    L"O",  L"P",  L"Q",  L"R",  L"S",  L"T",  L"U",  L"V",  L"W",  L"X",  L"Y",  L"Z"};

// Words are compared exactly, without folding accents, so a spelling counts only when it is
// listed: "-séptimo-" and "-septimo-" both stand here, "-veintidós-" only with its accent. The
// closing "-" keeps "-un-" from matching inside "-uno-".
const wchar_t* const g_szSpanishNumFilterList[] = {
    L"-cero-",          L"-uno-",        L"-dos-",         L"-tres-",        L"-cuatro-",
    L"-cinco-",         L"-seis-",       L"-siete-",       L"-ocho-",        L"-nueve-",
    L"-diez-",          L"-once-",       L"-doce-",        L"-trece-",       L"-catorce-",
    L"-quince-",        L"-dieciseis-",  L"-diecisiete-",  L"-dieciocho-",   L"-diecinueve-",
    L"-veinte-",        L"-veintiuno-",  L"-veintidós-",   L"-veintitrés-",  L"-veinticuatro-",
    L"-veinticinco-",   L"-veintiséis-", L"-veintisiete-", L"-veintiocho-",  L"-veintinueve-",
    L"-treinta-",       L"-cuarenta-",   L"-cincuenta-",   L"-sesenta-",     L"-setenta-",
    L"-ochenta-",       L"-noventa-",    L"-ciento-",      L"-doscientos-",  L"-trescientos-",
    L"-cuatrocientos-", L"-quinientos-", L"-seiscientos-", L"-setecientos-", L"-ochocientos-",
    L"-novecientos-",   L"-mil-",        L"-un-",          L"-una-",         L"-medio-",
    L"-tercio-",        L"-primero-",    L"-segundo-",     L"-tercero-",     L"-cuarto-",
    L"-quinto-",        L"-sexto-",      L"-séptimo-",     L"-septimo-",     L"-octavo-",
    L"-noveno-",        L"-décimo-",     L"-decimo-",      L"-primera-",     L"-segunda-",
    L"-tercera-",       L"-cuarta-",     L"-quinta-",      L"-sexta-",       L"-séptima-",
    L"-septima-",       L"-octava-",     L"-novena-",      L"-décima-",      L"-decima-",
    L"-séis-"};

// "-plus- " ends in a blank, "-forth-" and "-eights-" are entries of their
// own, and six entries stand twice: the list is kept as it is.
const wchar_t* const g_szEngNumFilterList[] = {
    L"-zero-",        L"-one-",        L"-two-",          L"-three-",       L"-four-",
    L"-five-",        L"-six-",        L"-seven-",        L"-eight-",       L"-nine-",
    L"-ten-",         L"-eleven-",     L"-twelve-",       L"-thirteen-",    L"-fourteen-",
    L"-fifteen-",     L"-sixteen-",    L"-seventeen-",    L"-eighteen-",    L"-nineteen-",
    L"-twenty-",      L"-thirty-",     L"-forty-",        L"-fifty-",       L"-sixty-",
    L"-seventy-",     L"-eighty-",     L"-ninety-",       L"-hundred-",     L"-thousand-",
    L"-million-",     L"-billion-",    L"-first-",        L"-second-",      L"-third-",
    L"-forth-",       L"-fourth-",     L"-fifth-",        L"-sixth-",       L"-seventh-",
    L"-eighth-",      L"-ninth-",      L"-tenth-",        L"-eleventh-",    L"-twelfth-",
    L"-thirteenth-",  L"-fourteenth-", L"-fifteenth-",    L"-sixteenth-",   L"-seventeenth-",
    L"-eighteenth-",  L"-nineteenth-", L"-twentieth-",    L"-thirtieth-",   L"-fortieth-",
    L"-fiftieth-",    L"-sixtieth-",   L"-seventieth-",   L"-eightieth-",   L"-ninetieth-",
    L"-hundredth-",   L"-thousandth-", L"-millionth-",    L"-billionth-",   L"-half-",
    L"-quarter-",     L"-quarters-",   L"-fifths-",       L"-fourths-",     L"-millionth-",
    L"-billionth-",   L"-half-",       L"-quarter-",      L"-thirds-",      L"-fourths-",
    L"-fifths-",      L"-sixths-",     L"-sevenths-",     L"-eights-",      L"-ninths-",
    L"-tenths-",      L"-elevenths-",  L"-twelfths-",     L"-thirteenths-", L"-fourteenths-",
    L"-fifteenths-",  L"-sixteenths-", L"-seventeenths-", L"-eighteenths-", L"-nineteenths-",
    L"-twentieths-",  L"-thirtieths-", L"-fortieths-",    L"-fiftieths-",   L"-sixtieths-",
    L"-seventieths-", L"-eightieths-", L"-ninetieths-",   L"-hundredths-",  L"-thousandths-",
    L"-millionths-",  L"-billionths-", L"-twenties-",     L"-thirties-",    L"-forties-",
    L"-fifties-",     L"-sixties-",    L"-seventies-",    L"-eighties-",    L"-nineties-",
    L"-point-",       L"-percent-",    L"-over-",         L"-dot-",         L"-minus-",
    L"-plus- ",       L"-to-",         L"-halves-"};

// The fraction words from a half to a ninth in their forms, then forms of
// thousand and million ("ألفا" stands twice).
const wchar_t* const g_szArabicNumFilterList[] = {
    L"نصف",   L"نصفا",  L"النصف", L"ثلث",   L"ثلثا",  L"الثلث", L"ربع",   L"ربعا",
    L"الربع", L"خمس",   L"خمسا",  L"الخمس", L"سدس",   L"سدسا",  L"السدس", L"سبع",
    L"سبعا",  L"السبع", L"ثمن",   L"ثمنا",  L"الثمن", L"تسع",   L"تسعا",  L"التسع",
    L"ثلثان", L"ربعان", L"خمسان", L"سدسان", L"سبعان", L"ثمنان", L"تسعان", L"ألف",
    L"ألفا",  L"ألفان", L"ألفا",  L"ألفين", L"ألفي",  L"مليون", L"مليونا"};

// The searches run to these constants and not to the end of the arrays, so adding or removing an
// entry must change the constant in the header too, or the build stops here.
static_assert(sizeof g_szNumFilterList / sizeof *g_szNumFilterList == kNumFilterListSize, "");
static_assert(sizeof g_szEngNumFilterList / sizeof *g_szEngNumFilterList == kEngNumFilterListSize,
              "");
static_assert(sizeof g_szJapNumFilterList / sizeof *g_szJapNumFilterList == kJapNumFilterListSize,
              "");
static_assert(sizeof g_szSpanishNumFilterList / sizeof *g_szSpanishNumFilterList ==
                  kSpanishNumFilterListSize,
              "");
static_assert(sizeof g_szArabicNumFilterList / sizeof *g_szArabicNumFilterList ==
                  kArabicNumFilterListSize,
              "");

int FindAnyEntry(const std::wstring& text, const wchar_t* const* entries, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text.find(entries[i]) != std::wstring::npos) return 1;
  return 0;
}

namespace {

// One list indexed for the search: entries of one character by that
// character, longer ones by their first two, each with a bit array that
// turns most positions away at once. Finds what FindAnyEntry finds.
class ListIndex {
 public:
  // Each bit array has 1024 words of 64 bits, which is 65536 bits, just the range that Bit leaves
  // after its mask. An entry of length zero is not indexed, whereas FindAnyEntry would find it in
  // every text.
  ListIndex(const wchar_t* const* entries, size_t count) : singleBits_(1024), pairBits_(1024) {
    for (size_t i = 0; i < count; ++i) {
      const std::wstring e = entries[i];
      if (e.size() == 1) {
        singles_.insert(e[0]);
        Set(singleBits_, Bit(e[0]));
      } else if (e.size() > 1) {
        // Entries with the same first two characters share one bucket: "-cinco-" and "-ciento-"
        // both lie under '-' and 'c', and Find compares each of them in full.
        pairs_[Key(e[0], e[1])].push_back(e);
        Set(pairBits_, Bit(e[0], e[1]));
      }
    }
  }
  int Find(const std::wstring& text) const {
    const size_t n = text.size();
    for (size_t p = 0; p < n; ++p) {
      const wchar_t c = text[p];
      // Different characters can share a bit, so a set bit only means that the set has to be
      // asked. A clear bit is final, because the constructor sets the bit of every entry it
      // stores.
      if (Test(singleBits_, Bit(c)) && singles_.count(c) != 0) return 1;
      // The single test comes first because the last character of the text can still be an entry
      // of its own but cannot begin a longer one.
      if (p + 1 == n || !Test(pairBits_, Bit(c, text[p + 1]))) continue;
      auto it = pairs_.find(Key(c, text[p + 1]));
      if (it == pairs_.end()) continue;
      // Near the end of the text compare sees fewer characters than the entry has and reports a
      // difference, so no length check is needed.
      for (const std::wstring& e : it->second)
        if (text.compare(p, e.size(), e) == 0) return 1;
    }
    return 0;
  }

 private:
  // The first character fills the upper 32 bits and the second the lower, so two pairs never share
  // a key. Widening to 64 bits must come before the shift, and going through uint32_t keeps a
  // signed wchar_t from spreading its sign bit over the upper half.
  static uint64_t Key(wchar_t a, wchar_t b) {
    return static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b);
  }
  static uint32_t Bit(wchar_t a) { return static_cast<uint32_t>(a) & 0xFFFF; }
  // For '-' (45) and 'o' (111) this gives 45 * 31 + 111 = 1506, which Set and Test find in word 23
  // at bit 34.
  static uint32_t Bit(wchar_t a, wchar_t b) {
    return (static_cast<uint32_t>(a) * 31u + static_cast<uint32_t>(b)) & 0xFFFF;
  }
  static void Set(std::vector<uint64_t>& bits, uint32_t i) {
    bits[i >> 6] |= uint64_t{1} << (i & 63);
  }
  static bool Test(const std::vector<uint64_t>& bits, uint32_t i) {
    return (bits[i >> 6] >> (i & 63) & 1) != 0;
  }

  std::vector<uint64_t> singleBits_;
  std::vector<uint64_t> pairBits_;
  std::unordered_set<wchar_t> singles_;
  std::unordered_map<uint64_t, std::vector<std::wstring>> pairs_;
};

int FindIndexed(const std::wstring& text, LanguageType language) {
  // All four indexes are built on the first call, whatever its language, and are only read
  // afterwards. The language guarantees that concurrent first calls build them once.
  static const ListIndex zh(g_szNumFilterList, kNumFilterListSize);
  static const ListIndex en(g_szEngNumFilterList, kEngNumFilterListSize);
  static const ListIndex ja(g_szJapNumFilterList, kJapNumFilterListSize);
  static const ListIndex es(g_szSpanishNumFilterList, kSpanishNumFilterListSize);
  switch (language) {
    case PP_LANG_CHINESE:
      return zh.Find(text);
    case PP_LANG_ENGLISH:
      return en.Find(text);
    case PP_LANG_JAPANESE:
      return ja.Find(text);
    // Spanish takes the default branch, so a language newly routed here needs a case of its own or
    // it is searched with the Spanish words.
    default:
      return es.Find(text);
  }
}

}  // namespace

int CPostProcNumEngine::NeedDoNumProcess(const std::wstring& text, LanguageType language) {
  switch (language) {
    case PP_LANG_CHINESE:
    case PP_LANG_ENGLISH:
    case PP_LANG_JAPANESE:
    case PP_LANG_SPANISH:
      return FindIndexed(text, language);
    case PP_LANG_RUSSIAN:
      return NeedDoNumProcessRussian(text);
    case PP_LANG_ARABIC:
      return NeedDoNumProcessArabic(text);
    case PP_LANG_THAI:
      return NeedDoNumProcessThai(text);
    // A language without a list or a rule gives the same 0 as a text without number words.
    default:
      return 0;
  }
}

namespace {

// The bytes hashed for a run of units: two per unit, low byte first.
void UnitBytes(const uint16_t* units, size_t count, bool dashIsBlank, std::vector<uint8_t>& out) {
  out.resize(2 * count);
  for (size_t i = 0; i < count; ++i) {
    uint16_t u = units[i];
    // List lines are hashed with their blanks, while the text of a word language has "-" between
    // its words. Mapping "-" to a blank makes both yield the same bytes.
    if (dashIsBlank && u == '-') u = ' ';
    // Splitting the unit by hand fixes the order on every machine: 0x4E00 becomes 00 4E.
    out[2 * i] = static_cast<uint8_t>(u & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
}

// Expressions are compared by this 64-bit value alone, since their text is not kept. The seed 0
// and the length of two bytes per unit must stay the same for loading and lookup.
uint64_t HashUnits(const uint8_t* bytes, size_t units) {
  return MurmurHash::MurmurHash64A(bytes, 2 * units, 0);
}

// The bit of an expression length in the masks of replace_2wordhash (one
// bit for every length from 63 up).
uint64_t LengthBit(int length) { return uint64_t{1} << std::min(length, 63); }

bool WordLanguage(LanguageType language) {
  return language == PP_LANG_ENGLISH || language == PP_LANG_RUSSIAN ||
         language == PP_LANG_SPANISH || language == PP_LANG_ARABIC || language == PP_LANG_THAI;
}

}  // namespace

int CPostProcNumEngine::LoadExcludeResource(const char* path, LanguageType) {
  std::ifstream in;
  // A path refused by is_regular_file leaves the stream closed, so it ends in the same error
  // return as a file that does not open.
  if (sp::is_regular_file(path)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    LOG(ERROR) << "CPostProcNumEngine::LoadExcludeResource | " << (path != nullptr ? path : "NULL")
               << " does not open" << error_ret(pp_err::kFileOpen);
    return pp_err::kFileOpen;
  }
  std::string line;
  std::vector<uint16_t> units;
  std::vector<uint8_t> bytes;
  size_t lines = 0;
  while (std::getline(in, line)) {
    // A carriage return left on the line would be hashed as one more unit, and the expression
    // would match no text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // UTF-8 spends at least one byte on each unit, so the byte length bounds the unit count. The
    // extra zero keeps the buffer non-empty for an empty line.
    units.assign(line.size() + 1, 0);
    const int n = utf8ucs2s(line.c_str(), units.data(), static_cast<int>(line.size()));
    UnitBytes(units.data(), static_cast<size_t>(n), false, bytes);
    replace_hash.insert(HashUnits(bytes.data(), static_cast<size_t>(n)));
    // Lookup starts from the first two units, so shorter expressions get no prefix entry and
    // exclude nothing. Lines with the same start collect their lengths in one mask: lengths 3 and
    // 5 give 8 + 32 = 40.
    if (n >= 2) {
      replace_2wordhash[HashUnits(bytes.data(), 2)] |= LengthBit(n);
      replace_maxlen = std::max(replace_maxlen, n);
    }
    ++lines;
  }
  LOG(INFO) << "CPostProcNumEngine::LoadExcludeResource | " << lines << " lines";
  return 0;
}

// Loading only adds to these members, so this call has to come before a load that should replace
// the list. They are cleared together because replace_maxlen bounds the search through the other
// two.
int CPostProcNumEngine::DelNotReplace() {
  replace_hash.clear();
  replace_2wordhash.clear();
  replace_maxlen = 0;
  return 0;
}

// An item is dropped when an expression of the list covers it: units i to
// i + L - 1 with i <= begin and end <= i + L. Only such (i, L) are tried,
// L up to the longest expression and only lengths that some expression
// with the same first two units has.
int CPostProcNumEngine::ExclusionList(std::vector<cn::CnUpdateItem>& items, LanguageType language) {
  // Item positions count from the first unit after the lead, so the lead is cut off before the
  // search. A text that is nothing but lead has no units to search.
  if (static_cast<int>(m_units.size()) <= m_lead) return 0;
  return ExcludeItems(m_units.data() + m_lead, static_cast<int>(m_units.size()) - m_lead,
                      WordLanguage(language), items);
}

int CPostProcNumEngine::ExcludeItems(const uint16_t* units, int count, bool wordLanguage,
                                     std::vector<cn::CnUpdateItem>& items) {
  // The shortest usable expression has two units, so a shorter text cannot hold one.
  if (items.empty() || replace_2wordhash.empty() || count < 2) return 0;
  const int n = count;
  std::vector<uint8_t> bytes;
  UnitBytes(units, static_cast<size_t>(n), wordLanguage, bytes);
  size_t kept = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    const int b = items[k].nBegin, e = items[k].nEnd;
    bool excluded = false;
    // With a longest expression of 6 units and an item from 4 to 7, starts 1 to 4 are tried. Start
    // 1 needs all 6 units to reach the end of the item, and start 4 needs at least 3.
    for (int i = std::max(0, e - replace_maxlen); !excluded && i <= b && i + 2 <= n; ++i) {
      auto prefix = replace_2wordhash.find(HashUnits(&bytes[2 * static_cast<size_t>(i)], 2));
      if (prefix == replace_2wordhash.end()) continue;
      // The upper bound n - i keeps the hashed bytes inside the buffer.
      for (int len = std::max(2, e - i); !excluded && len <= std::min(replace_maxlen, n - i);
           ++len) {
        // The mask is tested first because it costs far less than hashing the stretch. Lengths
        // from 63 up share a bit, so the full hash still decides.
        excluded = (prefix->second & LengthBit(len)) != 0 &&
                   replace_hash.count(HashUnits(&bytes[2 * static_cast<size_t>(i)],
                                                static_cast<size_t>(len))) != 0;
      }
    }
    if (excluded) continue;
    // Survivors move forward over the dropped items and keep their order. The test avoids moving
    // an item onto itself.
    if (kept != k) items[kept] = std::move(items[k]);
    ++kept;
  }
  if (kept != items.size())
    LOG(INFO) << "CPostProcNumEngine::ExclusionList | " << items.size() - kept
              << " items inside excluded expressions";
  items.resize(kept);
  return 0;
}

}  // namespace VELM_OXA
