// VELM_OXA::IPostProcAddition: base of the per-language addition engines
// (bit 16). Besides Process, which runs in bit order with the other engines
// while bit 16 is set, a session calls Pre_All_Proc before its first engine
// and Post_All_Proc after its last one on every sentence, whatever the bit.
// The base versions change nothing and return 0.
#pragma once

#include <string>

#include "log/logging.h"
#include "postproc/i_post_proc_engine.h"

namespace VELM_OXA {

class IPostProcAddition : public IPostProcEngine {
 public:
  // GetProcessResult with the same arguments; a non-zero result is logged
  // and returned.
  int Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
              InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
              bool isLastProc, bool isFirstProc) override {
    return ProcessLogged("Addition", oCnNet, stConfigInfo, eLanguageType, eInterfaceType,
                         bCarryFlag, szCarryText, isLastProc, isFirstProc);
  }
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

  // The first cell of slot `i` (i < slot count), or null for a slot without
  // cells, which takes part in no rule.
  static cn::PPSlotCell* FirstCell(cn::CnNet& oCnNet, size_t i) {
    return oCnNet[i].empty() ? nullptr : &oCnNet[i][0];
  }
  static void PrependBlank(cn::PPSlotCell& cell) { cell.szWord.insert(0, 1, ' '); }
};

}  // namespace VELM_OXA
