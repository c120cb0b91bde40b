// The gates around each pass of the number engine: the number filter (word
// lists per language) and the exclusion list (hashes of expressions whose
// words stay as recognised).
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "log/logging.h"
#include "post_proc_num_filter_lists.h"
#include "post_proc_num_parsers.h"
#include "postproc/c_post_proc_num_engine.h"
#include "util/murmur_hash.h"
#include "util/text_encoding.h"

namespace VELM_OXA {

// Entries are searched as plain substrings, and one hit is enough. As they are single characters,
// a Latin letter anywhere in the text opens the gate: "ok" passes through "o".
const wchar_t* const g_szNumFilterList[] = {
    L"幺", L"二", L"三", L"四", L"五", L"六", L"七", L"八", L"九", L"十", L"零", L"百", L"千",
    L"洞", L"拐", L"勾", L"米", L"壹", L"贰", L"叁", L"仨", L"肆", L"伍", L"陆", L"柒", L"捌",
    L"玖", L"拾", L"佰", L"仟", L"年", L"月", L"日", L"号", L"一", L"两", L"a",  L"b",  L"c",
    L"d",  L"e",  L"f",  L"g",  L"h",  L"i",  L"j",  L"k",  L"l",  L"m",  L"n",  L"o",  L"p",
    L"q",  L"r",  L"s",  L"t",  L"u",  L"v",  L"w",  L"x",  L"y",  L"z",  L"A",  L"B",  L"C",
    L"D",  L"E",  L"F",  L"G",  L"H",  L"I",  L"J",  L"K",  L"L",  L"M",  L"N",  L"O",  L"P",
    L"Q",  L"R",  L"S",  L"T",  L"U",  L"V",  L"W",  L"X",  L"Y",  L"Z"};

const wchar_t* const g_szJapNumFilterList[] = {
    L"幺", L"二", L"三", L"四", L"五", L"六", L"七", L"八", L"九", L"十", L"零", L"百",
    L"千", L"万", L"億", L"年", L"月", L"日", L"一", L"两", L"a",  L"b",  L"c",  L"d",
    L"e",  L"f",  L"g",  L"h",  L"i",  L"j",  L"k",  L"l",  L"m",  L"n",  L"o",  L"p",
    L"q",  L"r",  L"s",  L"t",  L"u",  L"v",  L"w",  L"x",  L"y",  L"z",  L"A",  L"B",
    L"C",  L"D",  L"E",  L"F",  L"G",  L"H",  L"I",  L"J",  L"K",  L"L",  L"M",  L"N",
    L"O",  L"P",  L"Q",  L"R",  L"S",  L"T",  L"U",  L"V",  L"W",  L"X",  L"Y",  L"Z"};

// The dashes make an entry match a whole word only: "-uno-" is found in "-tengo-uno-" but not in
// "-alguno-". The text therefore needs a dash before its first word and after its last one, or
// those two words are missed.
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

// The size constants are passed to FindAnyEntry as loop limits. One that is too large would read
// past the array and one that is too small would ignore the last entries, so an entry added
// without changing its constant stops the build here.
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

// Stops at the first entry found and returns 1. An empty text gives 0, since no entry in the lists
// is empty. The order of a list affects only how soon a hit comes, not the answer.
int FindAnyEntry(const std::wstring& text, const wchar_t* const* entries, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text.find(entries[i]) != std::wstring::npos) return 1;
  return 0;
}

// Answers 1 when the text holds something that may be a number, else 0. The list languages share
// FindAnyEntry; Russian, Arabic and Thai have checks of their own. A language without a case gets
// 0, so a new language needs its own case here.
int CPostProcNumEngine::NeedDoNumProcess(const std::wstring& text, LanguageType language) {
  switch (language) {
    case PP_LANG_CHINESE:
      return FindAnyEntry(text, g_szNumFilterList, kNumFilterListSize);
    case PP_LANG_ENGLISH:
      return FindAnyEntry(text, g_szEngNumFilterList, kEngNumFilterListSize);
    case PP_LANG_RUSSIAN:
      return NeedDoNumProcessRussian(text);
    case PP_LANG_JAPANESE:
      return FindAnyEntry(text, g_szJapNumFilterList, kJapNumFilterListSize);
    case PP_LANG_SPANISH:
      return FindAnyEntry(text, g_szSpanishNumFilterList, kSpanishNumFilterListSize);
    case PP_LANG_ARABIC:
      return NeedDoNumProcessArabic(text);
    case PP_LANG_THAI:
      return NeedDoNumProcessThai(text);
    default:
      return 0;
  }
}

namespace {

// The bytes hashed for a run of units: two per unit, low byte first.
void UnitBytes(const uint16_t* units, size_t count, bool dashIsBlank, std::vector<uint8_t>& out) {
  // Both the list lines and the searched text go through this layout, which is what makes their
  // hashes comparable. U+4E00 becomes the bytes 00 4E. With dashIsBlank a dash becomes 20 00, the
  // same bytes as a blank.
  out.resize(2 * count);
  for (size_t i = 0; i < count; ++i) {
    uint16_t u = units[i];
    if (dashIsBlank && u == '-') u = ' ';
    out[2 * i] = static_cast<uint8_t>(u & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
}

// Takes a length in units and hashes twice as many bytes. The seed must stay the same for loading
// and searching, because the sets hold only hashes and a match means equal hashes.
uint64_t HashUnits(const uint8_t* bytes, size_t units) {
  return MurmurHash::MurmurHash64A(bytes, 2 * units, 0);
}

// The languages for which ExclusionList reads a dash in the text as a blank between words. For the
// others a dash is compared as a dash.
bool WordLanguage(LanguageType language) {
  return language == PP_LANG_ENGLISH || language == PP_LANG_RUSSIAN ||
         language == PP_LANG_SPANISH || language == PP_LANG_ARABIC || language == PP_LANG_THAI;
}

}  // namespace

// Each line of the file is one expression. It goes into replace_hash as a whole and into
// replace_2wordhash by its first two units, which ExclusionList uses as a quick test. The sets are
// not emptied first, so a second load adds to them until DelNotReplace clears both.
int CPostProcNumEngine::LoadExcludeResource(const char* path, LanguageType) {
  std::ifstream in(path != nullptr ? path : "", std::ios::binary);
  if (!in.is_open()) {
    LOG(ERROR) << "CPostProcNumEngine::LoadExcludeResource | " << (path != nullptr ? path : "NULL")
               << " does not open Error: ret = " << pp_err::kFileOpen;
    return pp_err::kFileOpen;
  }
  std::string line;
  std::vector<uint16_t> units;
  std::vector<uint8_t> bytes;
  size_t lines = 0;
  while (std::getline(in, line)) {
    // The stream is binary, so a carriage return stays at the end of the line and would change the
    // hash.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // One unit per byte is enough, as a UTF-8 character never takes more UCS-2 units than it has
    // bytes.
    units.assign(line.size() + 1, 0);
    const int n = utf8ucs2s(line.c_str(), units.data(), static_cast<int>(line.size()));
    // Lines are hashed as written, dashes included. For a word language an expression must
    // therefore have blanks between its words: "one two" matches the text "one-two".
    UnitBytes(units.data(), static_cast<size_t>(n), false, bytes);
    replace_hash.insert(HashUnits(bytes.data(), static_cast<size_t>(n)));
    // A line of one unit has no two-unit start, so ExclusionList, which looks for that start
    // first, does not match it.
    if (n >= 2) replace_2wordhash.insert(HashUnits(bytes.data(), 2));
    ++lines;
  }
  LOG(INFO) << "CPostProcNumEngine::LoadExcludeResource | " << lines << " lines";
  return 0;
}

int CPostProcNumEngine::DelNotReplace() {
  replace_hash.clear();
  replace_2wordhash.clear();
  return 0;
}

// Removes from `items` those lying wholly inside an excluded expression found in m_units, keeping
// the order of the rest. Positions are counted after the first m_lead units, the same origin as
// nBegin and nEnd are compared with.
int CPostProcNumEngine::ExclusionList(std::vector<cn::CnUpdateItem>& items, LanguageType language) {
  if (items.empty() || replace_2wordhash.empty()) return 0;
  const size_t lead = static_cast<size_t>(m_lead);
  // Without this test the unsigned subtraction below could wrap around.
  if (m_units.size() <= lead) return 0;
  const size_t n = m_units.size() - lead;
  std::vector<uint8_t> bytes;
  UnitBytes(m_units.data() + lead, n, WordLanguage(language), bytes);
  // Items are only marked during the search and removed afterwards, so their indexes hold
  // throughout.
  std::vector<uint8_t> drop(items.size(), 0);
  for (size_t i = 0; i + 1 < n; ++i) {
    // Most positions end here after one short hash; only a known two-unit start is worth hashing
    // at every length up to the end of the text.
    if (replace_2wordhash.count(HashUnits(&bytes[2 * i], 2)) == 0) continue;
    // The search goes on after a hit, since a longer expression from the same start may cover
    // further items.
    for (size_t len = 2; len <= n - i; ++len) {
      if (replace_hash.count(HashUnits(&bytes[2 * i], len)) == 0) continue;
      for (size_t k = 0; k < items.size(); ++k) {
        // The end is exclusive. An expression of 3 units at position 4 covers 4 to 7: items 4 to 7
        // and 5 to 6 are dropped, while 6 to 8 reaches beyond it and stays.
        if (items[k].nBegin >= static_cast<int64_t>(i) &&
            items[k].nEnd <= static_cast<int64_t>(i + len))
          drop[k] = 1;
      }
    }
  }
  size_t kept = 0;
  // Closes the gaps in one pass. With the second of three items dropped, the third moves to index
  // 1 and `kept` ends at 2. The index test avoids moving an item onto itself.
  for (size_t k = 0; k < items.size(); ++k) {
    if (drop[k]) continue;
    if (kept != k) items[kept] = std::move(items[k]);
    ++kept;
  }
  if (kept != items.size())
    LOG(INFO) << "CPostProcNumEngine::ExclusionList | " << items.size() - kept
              << " items inside excluded expressions";
  // Comes after the log line, which still needs the old size to count the dropped items.
  items.resize(kept);
  return 0;
}

}  // namespace VELM_OXA
