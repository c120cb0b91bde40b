// VELM_OXA::CPostProcAdditionUtilEnglish: the addition of English (languages
// 1 and 14): a capital at the sentence start (carried from one sentence to
// the next under interface type 0 through the session's carried flag and
// text), the "I" forms, and blanks between words, after punctuation and
// between a number and a word. One pass over the slots.
#pragma once

#include <string>

#include "i_post_proc_addition.h"

namespace VELM_OXA {

class CPostProcAdditionUtilEnglish : public IPostProcAddition {
 public:
  CPostProcAdditionUtilEnglish() : IPostProcAddition(PP_LANG_ENGLISH) {}
  // Capitals, "I" forms and blanks; `eLanguageType` gives the words'
  // encoding for the degree sign (0 GBK, others UTF-8). Returns 0.
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;
  // Every cell whose whole word is a lower-case "i" form ("i", "i'm",
  // "i'll", "i've", "i'd", each also after one blank) gets its capital.
  // Returns 0.
  int EnglishModeChangeIUpper(cn::CnNet& oCnNet);
};

}  // namespace VELM_OXA
