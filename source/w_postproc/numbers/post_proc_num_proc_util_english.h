// The English number parser (language 1): spoken English numbers in a span
// of "-"-separated lower-case words become digits. One handler per label:
//
//   NumStrEng        cardinals up to trillions (1,000,000 grouped from a million)
//   NumOrdEng        ordinals: [twenty first] -> 21st
//   NumSeqEng        digits one by one: [double five] -> 55, [o five five] -> 055
//   DateEng          [march fifth] -> march 5, [nineteen eighty four] -> 1984
//   TimeEng          [a quarter past five] -> 5:15, [twenty one thirty] -> 21:30
//   FractionEng      [three fifths] -> 3/5, [two and a half] -> 2 1/2
//   NumRuleEng       money: [twenty five dollars and fifty cents] -> $25.50
//   LicensePlateEng  the span as it stands
//   NumFamEng        radio frequencies: [fm nine eight point five] -> fm 98.5
//
// A handler that cannot read its span writes the span text unchanged, which
// the engine treats as "keep the words". The value functions below are the
// cardinal grammar the handlers share; none keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c_post_proc_num_parse.h"

namespace VELM_OXA {

class CPostProcNumParseEnglish : public CPostProcNumParse {
 public:
  CPostProcNumParseEnglish() = default;
  ~CPostProcNumParseEnglish() override = default;

  int GetNumProcFunction(const std::string& label, const std::string& text,
                         std::string& out) override;

  int NumStrEng(const std::string& text, std::string& out);
  int NumOrdEng(const std::string& text, std::string& out);
  int NumSeqEng(const std::string& text, std::string& out);
  int DateEng(const std::string& text, std::string& out);
  int TimeEng(const std::string& text, std::string& out);
  int FractionEng(const std::string& text, std::string& out);
  int NumRuleEng(const std::string& text, std::string& out);
  int LicensePlateEng(const std::string& text, std::string& out);
  int NumFamEng(const std::string& text, std::string& out);

  // One group, 0 to 1999: [twelve hundred], [one hundred and five]. Removes
  // a leading "and" from `words` and turns an "a" before "hundred" into "one".
  bool IsValidLowerThousand(std::vector<std::string>& words, int& value);
  // Up to 1999 thousands and a group; an "a" before "thousand" becomes "one".
  bool IsValidThousand(std::vector<std::string>& words, int& value);
  bool IsValidMillion(std::vector<std::string>& words, int64_t& value);
  // The whole cardinal grammar, trillions included; values past the signed
  // 64-bit range are rejected.
  bool IsValidBillion(std::vector<std::string>& words, int64_t& value);
  // "21st" for [twenty first]; "" when the words are no ordinal of one or two words.
  std::string isOrdinalNum(std::vector<std::string>& words);
  // [one point two five] -> "1.25"; words that are no decimal come back each
  // after one blank.
  std::string IsValidDecimal(std::vector<std::string>& words);
};

}  // namespace VELM_OXA
