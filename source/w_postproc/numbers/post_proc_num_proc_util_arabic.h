// VELM_OXA::CPostProcNumParseArabic: the number parser of language 10, for
// cardinals up to 999,999,999, fraction and symbol words, decimals,
// percentages, fractions, ordinals, days of a date and clock times. The
// tables and the value grammar are visible for the tests; the parser keeps no
// state, so any number of them may run at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c_post_proc_num_parse.h"

namespace VELM_OXA {

constexpr int kArabicTableRows = 101;
constexpr int kArabicOrdRows = 107;
constexpr int kArabicInfoRows = 95;
constexpr int kArabicSymbolRows = 9;

struct ArabicWritten {
  const wchar_t* spoken;  // a word, or the words of a phrase joined by "-"
  const char* written;    // UTF-8
};

// Cardinal words with the digit of each row, ordinal words with the value of
// each row (row order decides a word's class), the fraction and decimal
// words and the symbol phrases.
extern const wchar_t* const g_szArabicTable[kArabicTableRows];
extern const char g_szArabicNumberTable[kArabicTableRows][20];
extern const wchar_t* const g_szArabicOrdTable[kArabicOrdRows];
extern const char g_szArabicOrdNumberTable[kArabicOrdRows][20];
extern const ArabicWritten num_info_arabic[kArabicInfoRows];
extern const ArabicWritten symbol_info_arabic[kArabicSymbolRows];

class CPostProcNumParseArabic : public CPostProcNumParse {
 public:
  using Words = std::vector<std::wstring>;

  CPostProcNumParseArabic() = default;
  // Calls the handler named `label` (one of the eight below); an unknown label
  // leaves `out` as it was. Returns 0.
  int GetNumProcFunction(const std::string& label, const std::string& text,
                         std::string& out) override;

  // The words of a span: the pieces between "-", empty ones kept (a "-" at
  // either end gives an empty first or last word).
  static Words SplitWords(const std::string& text);

  // Value grammar: true when `words` form a number of the level (0-999,
  // 0-999,999, 0-999,999,999), stored in `value`; on false `value` is left
  // as it was. They may change `words`.
  static bool IsValidArabicLowThousand(Words& words, int64_t& value);
  static bool IsValidArabicThousand(Words& words, int64_t& value);
  static bool IsValidArabicMillion(Words& words, int64_t& value);
  // The value of an ordinal of one to three words (twentieth and up, eleventh
  // to nineteenth, compounds with first to ninth and the hundreds); 0 when
  // it is none.
  static int64_t OrdinalValue(const Words& words);

  // Handlers: each empties `out`, writes the written form, or the text when
  // it cannot read it, and returns 0.
  static int NumStrArabic(const std::string& text, std::string& out);
  static int NumSeqArabic(const std::string& text, std::string& out);
  static int NumOrdArabic(const std::string& text, std::string& out);
  static int PointArabic(const std::string& text, std::string& out);
  static int FractionArabic_fenzi(const std::string& text, std::string& out);
  static int FractionArabic_fenmu(const std::string& text, std::string& out);
  static int DateArabic(const std::string& text, std::string& out);
  static int TimeArabic(const std::string& text, std::string& out);
};

}  // namespace VELM_OXA
