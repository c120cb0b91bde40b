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
  // `option`: "FromFile", "FromFileNonLoad" or "FromMemory" (then `szRes` is
  // the address of the data).
  virtual int wOxaResourceAdd(OxaResSet& resKey, const char* szRes, const char* option,
                              uint32_t offset, uint32_t nLen, OxaResSet* deps, int nDeps,
                              int skip) = 0;
  virtual int wOxaResourceDelete(OxaResSet& resKey) = 0;
  virtual int wOxaResourceUpdate(OxaResSet& resKey, const char* address, uint32_t offset,
                                 uint32_t nLen, const char* option) = 0;
  virtual int wOxaResourceSave(OxaResSet& resKey, char* pDst, int maxLen, int& outLen) = 0;
  virtual int wOxaResourceSetParameter(OxaResSet& resKey, const char* param, const char* value) = 0;
  virtual int wOxaResourceGetParameter(OxaResSet& resKey, const char* param, char* value,
                                       int nLen) = 0;
  virtual int wOxaSetParameter(const char* param, const char* paramValue) = 0;
  virtual int wOxaGetParameter(const char* param, char* paramValue, int nLen) = 0;
};
