// VELM_OXA::CPostProcPuncEngine: the punctuation engine (bit 4) of
// post-processing. A session makes it, for the session's language, only while
// `punc_res_add_success` is set, and calls Process once per sentence network.
//
// Languages 0 (Chinese, GBK) and 1 (English) take the model path: the BiLSTM
// instance of the language gives every word five class probabilities, a few
// threshold rules turn them into marks, and each mark is inserted as a slot of
// its own behind its word. With the punctuation cache on, the mark of each
// segment's last word is held back and decided again at the next call, with
// the next segment's words as right-hand context; the last segment ends with
// the final mark. Every other language takes the rule path: a comma between
// segments with words, a full stop in front of the last segment's closing
// slot.
//
// The engine owns one instance per language that had a model when it was
// made; instances hold the model by the manager's shared reference, so a
// model deleted while an engine exists stays alive until the engine goes.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "postproc/i_post_proc_engine.h"

namespace VELM_OXA {

class CBLstmInst;

class CPostProcPuncEngine : public IPostProcEngine {
 public:
  static const int kLanguages = 16;  // instances for LanguageType 0..15

  // Reads the punctuation settings of CFG_POSTPROC as they stand now and
  // makes the instances (CreatBLstmInst).
  explicit CPostProcPuncEngine(LanguageType language);
  // Language 0, no instances, cache and dumps off, thresholds 0.
  CPostProcPuncEngine();
  ~CPostProcPuncEngine() override;

  // GetProcessResult; a failure is logged and its code returned.
  int Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
              InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
              bool isLastProc, bool isFirstProc) override;
  // Forgets the held words, the last mark and whether words were seen. 0.
  int Reset() override;
  // Takes the cache switch from the configuration and runs the model path
  // (languages 0 and 1) or the rule path on `oCnNet`. 0 or an error code;
  // the marks inserted before a failure stay.
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;

  // Returns 0: the models belong to the model manager.
  static int ReleaseResource();

  // Makes, binds and sets up an instance for every language the manager has
  // a model for. An instance whose set-up fails is not kept (its language
  // then has none). 0, or the code of the last failing set-up.
  int CreatBLstmInst();
  // The model path over one segment. 0 or an error code.
  int AddPunctuationNextG(cn::CnNet& oCnNet, LanguageType eLanguageType,
                          InterfaceType eInterfaceType, bool isLastProc);
  // Mark texts of `words` from the held word on (see the source); false
  // when tagging fails.
  bool processNextG(const std::vector<std::string>& words, std::vector<float>& endFlags,
                    std::vector<std::string>& tags, int heldCount, LanguageType eLanguageType);
  // Runs the language's instance; false without an instance or when the
  // instance fails.
  bool process_inner(const std::vector<std::string>& words, std::vector<float>& endFlags,
                     std::vector<std::vector<float>>& probs, LanguageType eLanguageType);
  // The mark text of class `index` ("" for no mark); valid until the next
  // call.
  const char* get_tag_string(size_t index, LanguageType eLanguageType);
  // The full stop of the language ("" beyond 0 and 1).
  static std::string get_juhao_tag(LanguageType eLanguageType);

  // Debug dumps of recognised text: built only with OXA_DEBUG_DUMPS.
  // Appends the network's words and marks to ".//Post_punc_result.txt";
  // -1 for a network of fewer than three slots.
  int PrintPuncResult(const cn::CnNet& oCnNet, bool flag);
  // Appends each word's best class and probabilities to "result_detail.txt".
  int PrintvProbs(const std::vector<std::string>& words,
                  const std::vector<std::vector<float>>& probs);

  // True while a punctuation model added through post-processing is loaded.
  static std::atomic<bool> punc_res_add_success;

  // Read-only views for tests and sessions.
  const std::vector<std::string>& cachedWords() const { return m_cachedWords; }
  const std::string& lastMark() const { return m_lastMark; }
  bool hadWords() const { return m_hadWords; }
  bool hasInstance(LanguageType eLanguageType) const;
  float vadPuncThreshold() const { return m_vadPuncThreshold; }
  float periodPuncThreshold() const { return m_periodPuncThreshold; }

 private:
  // The rule path over one segment (languages other than 0 and 1).
  int RulePunctuation(cn::CnNet& oCnNet, LanguageType cfgLanguage, bool isLastProc);
  CBLstmInst* Instance(LanguageType eLanguageType) const;
  // Dump of the network when dumps are on.
  void DumpResult(const cn::CnNet& oCnNet);

  std::unique_ptr<CBLstmInst> m_blstmInst[kLanguages];
  LanguageType m_engineLanguage = PP_LANG_CHINESE;
  bool m_printPuncResult = false;
  bool m_puncCacheOn = false;
  bool m_hadWords = false;
  float m_vadPuncThreshold = 0.0f;
  float m_periodPuncThreshold = 0.0f;
  std::string m_tagText;
  std::vector<std::string> m_cachedWords;
  std::vector<float> m_cachedEndFlags;
  std::string m_lastMark;
  std::string m_calcType;
  std::string m_priorRate;
  std::string m_priorValue;
};

}  // namespace VELM_OXA
