// VELM_OXA::CPostProcApp: the facade of post-processing behind its function
// interface (one instance, g_oPostProcApp): sessions, the request (one
// recognition text cleaned, cut into sentences, post-processed and written
// as one result), the global configuration with the session template it
// rebuilds, and the process-wide resources loaded by type. Its methods take
// no lock; the function interface serialises them.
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

  // Records the work directory `dir` (may be null) as the first place of
  // the traditional/simplified character list, which is read at the
  // process's first conversion. Returns 0.
  int Initialize(const char* dir, void* handle);
  int UnInitialize() { return 0; }

  // Rebuilds the template, then makes and initialises a session into
  // `slot`, which must hold NULL (17003 otherwise, the slot set to NULL).
  // Returns 0 or the session's Initialize code (the slot then NULL).
  int CreateInst(void*& slot);
  // Deletes the session and sets `handle` to NULL. 17012 for NULL.
  int DestroyInst(void*& handle);
  // The session's Reset: the template's configuration, the start of an
  // utterance, the engines it lacks made. 17012 for NULL, else its code.
  int ResetInst(void* handle);
  // 17012 for NULL; otherwise 0, nothing changes.
  int Start(void* handle);
  // ResetInst.
  int Stop(void* handle);

  // A parameter: 17013 for a NULL key, then 17014 for a NULL value; with a
  // NULL handle the global SetParam, otherwise the session's (its code).
  int SetParam(void* handle, const char* key, const char* value);
  // 17013 for a NULL key; with a NULL handle the global GetParam, otherwise
  // the session's answer (17013 for a NULL place or an unknown name).
  int GetParam(void* handle, const char* key, const char** place);

  // Loads the resource `type` ("PPROC_SMOOTH", "PPROC_REPLACE", "PPROC_PUNC",
  // "PPROC_NUMBER", "PPROC_NOT_REP", "PPROC_RUSLIST") from `path`; one of
  // each type at a time. Returns 0 (also for another type, which loads
  // nothing); 17013 for a NULL type, a number grammar that does not load or
  // an allocation failure; 17009 for a NULL or empty path or a file that does
  // not open; 17019 for a type already loaded; 17017 for a bad label list;
  // the punctuation and exclusion loaders' codes. A failed add leaves the
  // type unloaded.
  int ResourceAdd(const char* type, const char* path, LanguageType language, int offset);
  // Unloads `type` and clears its engine bit in the session template.
  // Returns 0; 17013 for NULL or another type.
  int ResourceDel(const char* type);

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
