// The Russian number parser (language 5): spoken Russian numbers in a span
// of "-"-separated UTF-8 words become digits. The program knows no Russian
// word: every word belongs to its class (russian_table.h) through the word
// list added as "PPROC_RUSLIST". One handler per label:
//
//   NumStrRus    cardinals up to trillions (1,000,000 grouped from a million),
//                "+" before a phone prefix, a leading zero, a repeated number
//   NumSpecRus   numbers in digits, scale words kept as spoken: 25 <thousand>
//   NumOrdRus    ordinals with their case ending: 25-<ending>
//   DateRus      the ordinal day as bare digits
//   FractionRus  1/2, 2/3, 3/5, 5 1/2, 5 3/5
//   TimeRus      5:07, 4:20, 4:45
//   PointRus     decimals with a comma (2,5; 0,05), radio bands (fm 101.5)
//   PercentRus   15%
//   TempRus      20,5 and the temperature symbol of the word list
//   CalcuRus     2+3-1 with the operators and division symbol of the list
//
// A handler that cannot read its span writes the span text unchanged. The
// parser holds no state; it reads the process-wide maps, which only the
// adding and deleting of the word list change.
#pragma once

#include <string>
#include <vector>

#include "c_post_proc_num_parse.h"

namespace VELM_OXA {

// The words of a span: cut at "-", a two-byte character (a lead byte from
// 0x80 to 0xFE and a byte that is not NUL) never cut; no empty word.
std::vector<std::string> SplitRussianWords(const std::string& text);
// The smallest cardinal class (0 to 36) holding `word`, or -1.
int GetRussianNumberIndex(const std::string& word);
// The smallest ordinal class (41 to 88) holding `word`, or -1.
int GetRussianOrdNumberIndex(const std::string& word);

class CPostProcNumParseRussian : public CPostProcNumParse {
 public:
  using Words = std::vector<std::string>;

  CPostProcNumParseRussian() = default;
  ~CPostProcNumParseRussian() override = default;

  int GetNumProcFunction(const std::string& label, const std::string& text,
                         std::string& out) override;

  void NumStrRus(const std::string& text, std::string& out);
  void NumSpecRus(const std::string& text, std::string& out);
  void NumOrdRus(const std::string& text, std::string& out);
  void DateRus(const std::string& text, std::string& out);
  void FractionRus(const std::string& text, std::string& out);
  void TimeRus(const std::string& text, std::string& out);
  void PointRus(const std::string& text, std::string& out);
  void PercentRus(const std::string& text, std::string& out);
  void TempRus(const std::string& text, std::string& out);
  void CalcuRus(const std::string& text, std::string& out);

  // 1 to 3 words, [hundred] [ten] [unit] or [hundred] [teen]: 0 to 999.
  // `value` is written only on success.
  bool IsValidLowerThousandRussian(const Words& words, int& value);
  // A whole cardinal up to the named scale (value set to 0 first; a failed
  // reading may leave a partial value).
  bool IsValidThousandRussian(const Words& words, long long& value);
  bool IsValidMillionRussian(const Words& words, long long& value);
  bool IsValidBillionRussian(const Words& words, long long& value);
  bool IsValidTrillionRussian(const Words& words, long long& value);
  // One scale level around the scale word of class `scaleClass` at
  // `position`: head (or 1) times the scale, plus the tail read one level down.
  bool GetRussianValue(const Words& words, int scaleClass, size_t position, long long& value);
  // "25-" and the case ending of the last word, for cardinals (never
  // increasing) and an ordinal word; "" and ok = false when the words are no
  // ordinal, the last word of no ordinal class among them.
  std::string IsOrdinalNumRus(const Words& words, bool& ok);
  // A common fraction, "3/5", into out (left as it was when the words are none).
  void FractionRus_part(const Words& words, std::string& out);
};

}  // namespace VELM_OXA
