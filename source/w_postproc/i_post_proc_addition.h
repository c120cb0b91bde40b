// VELM_OXA::IPostProcAddition: base of the per-language addition engines
// (bit 16). Besides Process, which runs in bit order with the other engines
// while bit 16 is set, a session calls Pre_All_Proc before its first engine
// and Post_All_Proc after its last one on every sentence, whatever the bit.
// The base versions change nothing and return 0.
#pragma once

#include <string>

#include "postproc/i_post_proc_engine.h"

namespace VELM_OXA {

class IPostProcAddition : public IPostProcEngine {
 public:
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override {
    return 0;
  }
  virtual int Post_All_Proc(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, bool& bCarryFlag,
                            std::string& szCarryText, bool isLastProc, bool isFirstProc) {
    return 0;
  }
  virtual int Pre_All_Proc(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, bool& bCarryFlag,
                           std::string& szCarryText, bool isLastProc, bool isFirstProc) {
    return 0;
  }

  LanguageType m_eLanguageType;  // the language the addition was made for

 protected:
  explicit IPostProcAddition(LanguageType language)
      : IPostProcEngine(pp_bit::kAddition), m_eLanguageType(language) {}
};

}  // namespace VELM_OXA
