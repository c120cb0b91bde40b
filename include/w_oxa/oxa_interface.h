// OxaInterface: the engine manager that wOxaInitialize hands out. It creates
// sessions, adds and manages model resources and holds the engine-wide
// parameters. Every operation returns 0 or a result code.
// Sessions run in parallel, each from one thread at a time; wOxaCreate and
// wOxaDestroy may be called from any thread, several at once. A wOxaDestroy
// while another thread is inside a call on that session waits for the call
// to return; calls that begin after it are refused with 10012.
#pragma once

#include <cstdint>

#include "w_oxa/oxa_inst_base.h"
#include "w_oxa/oxa_types.h"

class OxaInterface {
 public:
  virtual ~OxaInterface() {}
  virtual int wOxaCreate(OxaInstBase** ppOxaInst) = 0;
  virtual int wOxaDestroy(OxaInstBase* pOxaInst) = 0;
  // Adds a resource under `resKey` (its type name, such as "MLP_XN", "WFST"
  // or "FSA", and an id of the caller's choosing), by which sessions name it.
  // `szRes`: the file's path, or with "FromMemory" the data's address.
  // `option`: "FromFile" (read the file now), "FromFileNonLoad" (the same,
  // refused for "MLP_VAD") or "FromMemory" (the engine keeps copies of what
  // it needs; an "MLP_XN" buffer is deciphered in place). `offset`: where the
  // resource starts in the file (not used from memory). `nLen`: its length in
  // bytes, not 0. `deps`/`nDeps`: the resources it depends on (nullptr and 0
  // for none; a grammar names the one network resource whose word tables it
  // is compiled against). `skip`: bytes at the start of the stored resource
  // that loading passes over, usually 0. A refused resource is not added.
  virtual int wOxaResourceAdd(OxaResSet& resKey, const char* szRes, const char* option,
                              uint32_t offset, uint32_t nLen, OxaResSet* deps, int nDeps,
                              int skip) = 0;
  // Deletes a resource: refused (15011) while a started session holds it or
  // another resource depends on it, so dependents go first. Resources are
  // deleted before the engine is brought down.
  virtual int wOxaResourceDelete(OxaResSet& resKey) = 0;
  virtual int wOxaResourceUpdate(OxaResSet& resKey, const char* address, uint32_t offset,
                                 uint32_t nLen, const char* option) = 0;
  virtual int wOxaResourceSave(OxaResSet& resKey, char* pDst, int maxLen, int& outLen) = 0;
  virtual int wOxaResourceSetParameter(OxaResSet& resKey, const char* param, const char* value) = 0;
  virtual int wOxaResourceGetParameter(OxaResSet& resKey, const char* param, char* value,
                                       int nLen) = 0;
  // Engine-wide settings: the decoder's (wdec_param_*), the resource
  // manager's (wres_param_*), post-processing's (wpostproc_param_*) and the
  // log level (wlog_param_log_level). A session's own settings go through
  // OxaInstBase::wOxaSetParameter.
  virtual int wOxaSetParameter(const char* param, const char* paramValue) = 0;
  virtual int wOxaGetParameter(const char* param, char* paramValue, int nLen) = 0;
};
