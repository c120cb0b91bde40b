// VELM_OXA::CPostProcSession: the object behind one post-processing handle.
// It holds the session's copy of the configuration, the engines it runs (by
// engine bit, in ascending order), the state engines carry from one text to
// the next within an utterance, and the buffers of one request. The request
// step (CPostProcApp::Process) feeds it one sentence at a time: build the
// network, run the engines, write the output. One thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "additions/i_post_proc_addition.h"
#include "c_post_proc_cn_output.h"
#include "postproc/i_post_proc_engine.h"
#include "postproc/post_proc_cn_net.h"
#include "postproc/post_proc_types.h"

namespace VELM_OXA {

class CPostProcApp;

class CPostProcSession {
 public:
  // Size of the request's input buffer: inputs of fewer bytes fit.
  static const size_t kInputBufSize = 40960;
  // Most bytes of a session id kept.
  static const size_t kSidMax = 1024;

  // The configuration every session starts from, and returns to at each
  // Reset; rebuilt from the global configuration at every session creation.
  static ConfigInfo INST_DEFAULT_CONFIGINFO;

  // A copy of the template, no engine yet.
  CPostProcSession();
  virtual ~CPostProcSession();

  // Reset; on failure the engines made so far are deleted again.
  int Initialize();
  // Deletes every engine. Returns 0.
  int UnInitialize();
  // Back to the template's configuration and the start of an utterance;
  // makes the engines it lacks whose bit is set and that the factory can
  // make now (engines never go away here), then resets every engine.
  int Reset();

  // Session parameters (pproc_param_* and their short names). 17013 for an
  // unknown name, a value that does not fit or a name without a setter.
  int SetParam(const std::string& name, const std::string& value);
  // Points *value at the answer, valid until the next GetParam.
  int GetParam(const std::string& name, const char** value);

  // Builds the network of one sentence (NULL: the empty text). 17014 for an
  // empty text at the start of an utterance (network untouched), or the code
  // of cn::BuildCnNet.
  int szInputDataToCn(const char* text, bool isLastProc, bool flush, cn::CnNet& oCnNet);
  // Runs the engines over the network. 17011 when every engine that ran
  // failed; otherwise 0, and the next text begins an utterance when this one
  // was the last.
  int PostProc(cn::CnNet& oCnNet, bool isLastProc);
  // The output step: points *szOutput at the sentence's result text (valid
  // until the next output step or Clear). Sentences of one request are
  // collected and written once, at its last sentence; Korean is written
  // sentence by sentence.
  int CnToszOutputData(cn::CnNet& oCnNet, bool bLastSentence, const char** szOutput,
                       bool bDoPostProc);
  // The end of one request: the prefix goes; with `isLast` the utterance
  // state, the result and the collected network too.
  void Clear(bool isLast);

  // Read access for the request step and for tests.
  const ConfigInfo& config() const { return m_stConfigInfo; }
  bool first_proc() const { return m_bFirstProc; }
  const std::map<int, std::unique_ptr<IPostProcEngine>>& engines() const { return m_mapEngine; }
  const std::string& sid() const { return m_szSid; }
  const std::string& carry_text() const { return m_szCarryText; }
  bool carry_flag() const { return m_bCarryFlag; }

 private:
  friend class CPostProcApp;
  CPostProcSession(const CPostProcSession&) = delete;
  CPostProcSession& operator=(const CPostProcSession&) = delete;

  void MakeEngine(uint32_t bit);

  std::map<int, std::unique_ptr<IPostProcEngine>> m_mapEngine;  // by bit, owned
  std::map<std::string, int> m_mapProcName;                     // switch names to bits
  ConfigInfo m_stConfigInfo;
  std::string m_szResult;      // output text of the current sentence
  std::string m_szParamValue;  // answer of GetParam
  bool m_bFirstProc = true;    // the next text begins an utterance
  std::string m_szOutput;      // joined output of one request
  CPostProcCnOutput m_oCnOutput;
  std::string m_szCarryText;
  cn::CnNet m_vadlink_oCnNet;            // sentences of one request collected for output
  std::unique_ptr<char[]> m_szInputBuf;  // kInputBufSize bytes
  std::string m_szPrefix;                // the request's text before its "|"
  bool m_bCarryFlag = false;
  std::string m_szSid;
  IPostProcAddition* m_pAddition = nullptr;  // also m_mapEngine[16]
};

}  // namespace VELM_OXA
