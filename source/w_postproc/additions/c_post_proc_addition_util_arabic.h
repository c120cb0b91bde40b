// VELM_OXA::CPostProcAdditionUtilArabic: the addition of Arabic (language
// 10): a blank between neighbouring words, except before punctuation, before
// a word that already begins with one, and inside a number that number
// normalisation wrote as several labelled pieces. Linear in the slots.
#pragma once

#include <string>

#include "i_post_proc_addition.h"

namespace VELM_OXA {

class CPostProcAdditionUtilArabic : public IPostProcAddition {
 public:
  CPostProcAdditionUtilArabic() : IPostProcAddition(PP_LANG_ARABIC) {}
  // Blanks for the pairs of slots 1/2 to n-2/n-1. Returns 0.
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;
};

}  // namespace VELM_OXA
