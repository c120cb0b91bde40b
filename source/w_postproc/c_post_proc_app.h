// VELM_OXA::CPostProcApp: the facade of post-processing behind its function
// interface: session creation, the request (one recognition text cleaned,
// cut into sentences, post-processed and written as one result), and the
// global configuration with the session template it rebuilds.
#pragma once

#include <set>
#include <string>

#include "postproc/post_proc_types.h"

namespace VELM_OXA {

class CPostProcSession;

class CPostProcApp {
 public:
  // Longest text processed after cleaning, in bytes.
  static const size_t kMaxCleanText = 20480;

  CPostProcApp() = default;
  virtual ~CPostProcApp() = default;

  // Rebuilds the template, then makes and initialises a session into
  // `slot`, which must hold NULL (17003 otherwise, the slot set to NULL).
  // Returns 0 or the session's Initialize code (the slot then NULL).
  int CreateInst(void*& slot);
  // Deletes the session and sets `handle` to NULL. 17012 for NULL.
  int DestroyInst(void*& handle);

  // One request on session `handle`: cleans `input` (NULL or one blank: the
  // empty text), splits off the prefix before "|", cuts it into sentences at
  // "<s>" (unless it holds hypotheses), runs each through the session (the
  // engines only with `bDoPostProc`) and points *result at the joined output,
  // valid until the next request on the session. `bLastProcess` ends the
  // utterance. Returns 0; 17012 for a NULL handle; 17014 for an input of
  // 40960 bytes or more, or over 20480 after cleaning (*result ""); the code
  // of the first failing sentence step (*result: the sentences finished
  // before it).
  int Process(void* handle, const char* input, bool bLastProcess, const char** result,
              bool bDoPostProc);
  // Cleaning in place: an underscore and the digits right after it go.
  // Characters of `language`'s encoding are copied whole. Returns 0.
  static int Process_Inputdata(char* text, LanguageType language);

  // A global parameter (wpostproc_*): 17013 for a NULL key or value, the
  // marker name or a value that does not convert; 17017 for an unknown name.
  int SetParam(const char* key, const char* value);
  // Points *place at the value text of a global parameter: a copy owned by
  // the module for the calling thread, valid until that thread reads the same
  // key again; nothing is written into a caller's buffer. 17013 for a NULL
  // key or place or the marker name; 17017 for an unknown name.
  int GetParam(const char* key, const char** place);
  // Rebuilds the session template from the global configuration. Returns 0.
  int ParseCfgSwitch();
  // Parses a label list "Label=on,..." into `labels` (emptied first). 17017
  // for an empty list or a bad piece, the labels before it kept.
  int ParseNumSemantic(std::string list, std::set<std::string>& labels);

 private:
  // The steps of one request up to its result; Process clears the session after it.
  static int RunRequest(CPostProcSession& s, const char* input, bool bLastProcess,
                        const char** result, bool bDoPostProc);

  CPostProcApp(const CPostProcApp&) = delete;
  CPostProcApp& operator=(const CPostProcApp&) = delete;
};

}  // namespace VELM_OXA
