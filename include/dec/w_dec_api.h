// Function interface of the decoder module as the engine uses it: the module
// set-up, the decoder factory (DecInterface), one decoder (DecInst) and the
// resource entries a decoder is started with. Codes are of base 12000.
#pragma once

#include <cstdint>

#include "util/oxa_export.h"
#include "w_oxa/oxa_types.h"

struct CFG_OXA_DEC;
class HotTree;

// One start entry: an object the decoder reads in place and its type name
// ("WFST_NET", "FSA_NET", "FSA_DIALECT_NET", "WORDSYMS_DIALECT", "RES_MAP",
// "WORDSYMS", "WORDSYMS_MAIN", "TRIPHONESYMS", "RES_HOTWORD").
struct tagDecResSet {
  void* pRes;
  char szResType[32];
};

// One decoder.
class DecInst {
 public:
  virtual ~DecInst() {}
  virtual int wDecSetParameter(const char* name, const char* value) = 0;
  virtual int wDecGetParameter(const char* name, char* buf, int len) = 0;
  // `config` may be null (the instance keeps its own).
  virtual int wDecStart(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language,
                        CFG_OXA_DEC* config) = 0;
  virtual int wDecStop() = 0;
  // The hot-word tree built by wDecStart from the "RES_HOTWORD" entries.
  virtual HotTree* wDecGetHotTree() = 0;
};

// The decoder factory: makes decoders of the configured kind.
class DecInterface {
 public:
  virtual ~DecInterface() {}
  virtual int wDecCreate(DecInst** out) = 0;
  virtual int wDecDestroy(DecInst** inst) = 0;
  // 0 "wfst", 1 "fsa", 2 "wfst_fsa", "wfst_multifsa" and "multifsa".
  virtual int wDecGetDecoderType() const = 0;
};

extern "C" {
// Stores a new factory in *out, then reads [dec] of <dir>/oxa.cfg.
OXA_EXPORT int wOxaDecInitialize(DecInterface** out, const char* dir);
// Deletes the factory (null allowed).
OXA_EXPORT int wOxaDecUninitialize(DecInterface* mgr);
OXA_EXPORT int wOxaDecSetParameter(const char* name, const char* value);
OXA_EXPORT int wOxaDecGetParameter(const char* name, char* buf, int len);
}
