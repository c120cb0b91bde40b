// VELM_OXA::CPostProcNumEngine: the number-normalisation engine (bit 8) as
// post-processing makes and feeds it. Its grammar and exclusion lists are
// class-wide, loaded by post-processing's resource step; a session makes
// the engine only while `num_res_add_success` is set.
#pragma once

#include <set>
#include <string>

#include "postproc/i_post_proc_engine.h"

namespace VELM_OXA {

class CPostProcNumEngine : public IPostProcEngine {
 public:
  CPostProcNumEngine();
  ~CPostProcNumEngine() override;

  // GetProcessResult; a failure is logged and its code returned.
  int Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
              InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
              bool isLastProc, bool isFirstProc) override;
  int Reset() override;
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;

  // The number grammar from `offset` to the end of the file at `path`.
  static int LoadResource(const char* path, unsigned int offset);
  // The number exclusion word list.
  static int LoadExcludeResource(const char* path, LanguageType language);
  // Frees the grammar and empties both label sets. Returns 0.
  static int ReleaseResource();
  // Empties the exclusion lists. Returns 0.
  static int DelNotReplace();

  // Labels whose matches become replacements.
  static std::set<std::string> s_setProcNumSemantic;
  static std::set<std::string> s_setOutputNumSemantic;
  static bool num_res_add_success;
  static bool not_rep_res_add_success;
};

}  // namespace VELM_OXA
