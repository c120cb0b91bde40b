// VELM_OXA::IPostProcEngine: the interface of every post-processing text
// engine (smoothing, punctuation, number normalisation, the language
// additions, replacement). A session owns its engines, runs those whose bit
// is set in ascending bit order over each sentence's network, and resets
// them at every reset. Engines keep no per-sentence state of their own: what
// one sentence hands to the next travels in the session's carried flag and
// text.
#pragma once

#include <cstdint>
#include <string>

#include "log/logging.h"
#include "postproc/post_proc_cn_net.h"
#include "postproc/post_proc_types.h"

namespace VELM_OXA {

class IPostProcEngine {
 public:
  virtual ~IPostProcEngine() = default;

  // The session's entry point: `oCnNet` is changed in place; `bCarryFlag` and
  // `szCarryText` survive from one text to the next within an utterance;
  // `isLastProc` ends the utterance, `isFirstProc` begins one. Engines call
  // their GetProcessResult here. Returns 0 or an error code.
  virtual int Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                      InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                      bool isLastProc, bool isFirstProc) {
    return 0;
  }
  // Called by the session at each of its resets.
  virtual int Reset() { return 0; }
  // The engine's work on one network.
  virtual int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo,
                               LanguageType eLanguageType, InterfaceType eInterfaceType,
                               bool& bCarryFlag, std::string& szCarryText, bool isLastProc,
                               bool isFirstProc) = 0;
  // Every word of every cell, slot by slot, with nothing between them.
  virtual std::string getCnStr(const cn::CnNet& oCnNet) const {
    std::string out;
    for (const cn::CnSlot& slot : oCnNet)
      for (const cn::PPSlotCell& cell : slot) out += cell.szWord;
    return out;
  }

  uint8_t m_engineType;  // the engine's bit

 protected:
  // What the engines' Process does: GetProcessResult with the same
  // arguments; a non-zero result is logged as "<name> GetProcessResult
  // error Error: ret = N" and returned.
  int ProcessLogged(const char* name, cn::CnNet& oCnNet, ConfigInfo stConfigInfo,
                    LanguageType eLanguageType, InterfaceType eInterfaceType, bool& bCarryFlag,
                    std::string& szCarryText, bool isLastProc, bool isFirstProc) {
    const int ret = GetProcessResult(oCnNet, stConfigInfo, eLanguageType, eInterfaceType,
                                     bCarryFlag, szCarryText, isLastProc, isFirstProc);
    if (ret != 0) LOG(ERROR) << name << " GetProcessResult error" << error_ret(ret);
    return ret;
  }

  explicit IPostProcEngine(uint8_t engineType) : m_engineType(engineType) {}
  IPostProcEngine(const IPostProcEngine&) = delete;
  IPostProcEngine& operator=(const IPostProcEngine&) = delete;
};

}  // namespace VELM_OXA
