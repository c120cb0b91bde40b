// VELM_OXA::CPostProcPuncEngine: the punctuation engine (bit 4) as
// post-processing makes and feeds it. A session makes it, for the session's
// language, only while `punc_res_add_success` is set.
#pragma once

#include <string>

#include "postproc/i_post_proc_engine.h"

namespace VELM_OXA {

class CPostProcPuncEngine : public IPostProcEngine {
 public:
  explicit CPostProcPuncEngine(LanguageType language);
  ~CPostProcPuncEngine() override;

  // GetProcessResult; a failure is logged and its code returned.
  int Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
              InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
              bool isLastProc, bool isFirstProc) override;
  // Empties the engine's cached sentences. Returns 0.
  int Reset() override;
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;

  // Returns 0.
  static int ReleaseResource();

  static bool punc_res_add_success;
};

}  // namespace VELM_OXA
