// VELM_OXA::CPostProcAdditionUtilThai: the addition of Thai (language 11),
// which writes no blanks between words: a blank only between a plain word
// and a number piece written by number normalisation, either way round.
// Linear in the slots.
#pragma once

#include <string>

#include "i_post_proc_addition.h"

namespace VELM_OXA {

class CPostProcAdditionUtilThai : public IPostProcAddition {
 public:
  CPostProcAdditionUtilThai() : IPostProcAddition(PP_LANG_THAI) {}
  // Blanks for the pairs of slots 1/2 to n-2/n-1. Returns 0.
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;
};

}  // namespace VELM_OXA
