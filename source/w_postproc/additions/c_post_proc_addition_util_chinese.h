// VELM_OXA::CPostProcAdditionUtilChinese: the addition of Chinese (language
// 0): traditional/simplified character conversion of every inner word,
// simplified to traditional when the session asks for it, otherwise
// traditional to simplified while the character list is loaded. Linear in
// the text. ChineseScriptStep is shared with the Cantonese addition.
#pragma once

#include <string>

#include "i_post_proc_addition.h"

namespace VELM_OXA {

// The conversion step of the Chinese and Cantonese additions over a network
// whose words are in the encoding of `language` (0 GBK, others UTF-8).
// Returns 0 or the conversion's code.
int ChineseScriptStep(cn::CnNet& oCnNet, const ConfigInfo& stConfigInfo, LanguageType language);

class CPostProcAdditionUtilChinese : public IPostProcAddition {
 public:
  CPostProcAdditionUtilChinese() : IPostProcAddition(PP_LANG_CHINESE) {}
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override {
    return ChineseScriptStep(oCnNet, stConfigInfo, eLanguageType);
  }
};

}  // namespace VELM_OXA
