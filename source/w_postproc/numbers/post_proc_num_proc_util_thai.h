// VELM_OXA::CPostProcNumParseThai: the number parser of language 11, for
// cardinals from 0 to 999 in Thai words or Thai digits, digit sequences and
// the decimal point word. The value grammar is visible for the tests; the
// parser keeps no state, so any number of them may run at once.
#pragma once

#include <string>
#include <vector>

#include "c_post_proc_num_parse.h"

namespace VELM_OXA {

constexpr int kThaiTableRows = 24;
constexpr int kThaiDigitRows = 20;

struct ThaiDigit {
  const wchar_t* word;
  const char* digit;
};

// The number words and Thai digits (the number filter looks for these too),
// and the digit each spoken or written digit stands for.
extern const wchar_t* const g_szNumberThaiTable[kThaiTableRows];
extern const ThaiDigit num_info_thai[kThaiDigitRows];

class CPostProcNumParseThai : public CPostProcNumParse {
 public:
  CPostProcNumParseThai() = default;
  // Calls the handler named `label` ("NumStrThai", "NumStrThai_t",
  // "NumSeqThai", "NumSymbolThai"); an unknown label leaves `out` as it was.
  // Returns 0.
  int GetNumProcFunction(const std::string& label, const std::string& text,
                         std::string& out) override;

  // The words of a span: the pieces between "-", empty ones dropped.
  static std::vector<std::string> SplitWords(const std::string& text);

  // Value grammar: true when `words` form a number of the level, stored in
  // `value` (nothing usable there on false). No words at all count as 0.
  // In words: 0-99 and 0-999.
  static bool IsValidLowHundredThai(const std::vector<std::string>& words, int& value);
  static bool IsValidLowThousandThai(const std::vector<std::string>& words, int& value);
  // Thai digits with the words for ten and hundred ("๒-สิบ-๕"), or one word
  // of at most 9 Thai digits.
  static bool IsValidLowHundredThai_t(const std::vector<std::string>& words, int& value);
  static bool IsValidLowThousandThai_t(const std::vector<std::string>& words, int& value);

  // Handlers: each empties `out`, writes the written form, or the text when
  // it cannot read it, and returns 0.
  static int NumStrThai(const std::string& text, std::string& out);
  static int NumStrThai_t(const std::string& text, std::string& out);
  static int NumSeqThai(const std::string& text, std::string& out);
  static int NumSymbolThai(const std::string& text, std::string& out);
};

}  // namespace VELM_OXA
