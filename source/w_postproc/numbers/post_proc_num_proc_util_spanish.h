// VELM_OXA::CPostProcNumParseSpanish: the number parser of language 8. The
// word tables and the value grammar are visible for the tests; the parser
// keeps no state, so any number of them may run at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c_post_proc_num_parse.h"

namespace VELM_OXA {

constexpr int kSpanishTableRows = 57;
constexpr int kSpanishOrdRows = 10;
constexpr int kSpanishSymbolRows = 112;

struct SpanishSymbol {
  const wchar_t* written;
  const wchar_t* spoken;
};

// Number words, the digit of each row, ordinal words (row r: r + 1) and the
// symbol and unit words.
extern const wchar_t* const g_szSpanishTable[kSpanishTableRows];
extern const char g_szSpanishNumberTable[kSpanishTableRows][20];
extern const wchar_t* const g_szOrdSpanishNumberTable[kSpanishOrdRows];
extern const SpanishSymbol num_info_spanish[kSpanishSymbolRows];

class CPostProcNumParseSpanish : public CPostProcNumParse {
 public:
  CPostProcNumParseSpanish() = default;
  // Calls the handler named `label` (one of the eight below); an unknown label
  // leaves `out` as it was. Returns 0.
  int GetNumProcFunction(const std::string& label, const std::string& text,
                         std::string& out) override;

  // The words of a span: the pieces between "-", empty ones dropped.
  static std::vector<std::string> SplitWords(const std::string& text);

  // Value grammar: true when `words` form a number of the level (0-99,
  // 0-999, 0-999,999, 0-999,999,999,999), stored in `value`; on false
  // `value` holds nothing usable.
  static bool IsValidSpanishLowerHundred(const std::vector<std::string>& words, int& value);
  static bool IsValidSpanishLowerThousand(const std::vector<std::string>& words, int& value);
  static bool IsValidSpanishThousand(const std::vector<std::string>& words, int& value);
  static bool IsValidSpanishMillion(const std::vector<std::string>& words, int64_t& value);
  // "N.º" from the last word (a final "a" becomes "o" in `words`); empty
  // when it is no ordinal word.
  static std::string IsOrdinalSpanishNum(std::vector<std::string>& words);

  // Handlers: each empties `out`, writes the written form, or the text when
  // it cannot read it, and returns 0.
  static int NumStrSpanish(const std::string& text, std::string& out);
  static int NumSeqSpanish(const std::string& text, std::string& out);
  static int NumOrdSpanish(const std::string& text, std::string& out);
  static int DecimalSpanish(const std::string& text, std::string& out);
  static int FractionSpanish(const std::string& text, std::string& out);
  static int NumCalSpanish(const std::string& text, std::string& out);
  static int NumTimeSpanish(const std::string& text, std::string& out);
  static int NumTimeEntreSpanish(const std::string& text, std::string& out);

 private:
  // Denominator of a fraction word ("medio" 2, "tercio" 3, "segundo" to
  // "décimo" 2-10), 0 for any other word.
  static int FractionDenominator(const std::string& word);
};

}  // namespace VELM_OXA
