// VELM_OXA::CPostProcAdditionUtilCantonese: the addition of Cantonese
// (language 2), the Chinese conversion step over UTF-8 words: each
// character with a GBK form is looked up by that form in the character list.
#pragma once

#include <string>

#include "c_post_proc_addition_util_chinese.h"
#include "i_post_proc_addition.h"

namespace VELM_OXA {

class CPostProcAdditionUtilCantonese : public IPostProcAddition {
 public:
  CPostProcAdditionUtilCantonese() : IPostProcAddition(PP_LANG_CANTONESE) {}
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override {
    return ChineseScriptStep(oCnNet, stConfigInfo, eLanguageType);
  }
};

}  // namespace VELM_OXA
