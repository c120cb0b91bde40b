// The voice activity module's resource manager as an application or the
// module itself drives it: Kestrum::IRes (a loaded model record) and
// Kestrum::IRes_mgr, made by createVADResMgr and destroyed by
// destroyVADResMgr. It knows one type, "MLP_VAD"; its codes are 20001..20023
// (vad_res_errors.h beside this header names them).
#pragma once

#include <cstdint>

#include "util/oxa_export.h"
#include "vad/w_vad.h"

namespace Kestrum {

class Res;

class IRes {
 public:
  virtual ~IRes() {}
  virtual const char* get_url() const = 0;
  virtual const RES_SET& get_res_set() const = 0;
  // The payload digest text (32 characters), or "NULL<type><id>" when the
  // digest was not computed.
  virtual const char* get_md5() const = 0;
  // Copies exactly 32 characters of `hex`.
  virtual void set_md5(const char* hex) = 0;
  // Use count: a model in use cannot be deleted. Each returns the new value.
  virtual int incRefCount() = 0;
  virtual int decRefCount() = 0;
  virtual int getRefCount() = 0;
};

class IRes_mgr {
 public:
  virtual ~IRes_mgr() {}
  // Loads `size` bytes at `offset` of the file `path` under `key`.
  virtual int Res_add(const RES_SET& key, const char* path, uint64_t offset, uint64_t size,
                      const RES_SET* deps, int ndeps) = 0;
  // Loads `size` bytes that start `offset` bytes after `data` (deciphered in
  // a copy; the caller's bytes stay unchanged).
  virtual int Res_addM(const RES_SET& key, const char* data, uint64_t offset, uint64_t size,
                       const RES_SET* deps, int ndeps, int reserved, char* reserved_text) = 0;
  virtual int Res_setParam(const char* name, const char* value) = 0;
  virtual int Res_getParam(const char* name, char* buf, int len) = 0;
  virtual int Res_setResParam(const RES_SET& key, const char* name, const char* value) = 0;
  virtual int Res_getResParam(const RES_SET& key, const char* name, char* buf, int len) const = 0;
  virtual int Res_updateRes(const RES_SET& key, const void* data, int len) = 0;
  virtual int Res_saveRes(const RES_SET& key, char* buf, int len, int& written) = 0;
  // The loaded record (null when absent or being deleted).
  virtual Res* Res_query(const RES_SET& key) const = 0;
  virtual int Res_delete(const RES_SET& key) = 0;
  virtual Res* Res_query_inter(const char* name) const = 0;
  // Looks the key up and takes a use under the manager's lock, so that a
  // delete cannot run between the lookup and the use. Null when absent or
  // being deleted; the use is given back with decRefCount.
  virtual Res* Res_query_ref(const RES_SET& key) = 0;
};

}  // namespace Kestrum

extern "C" {
// A new manager (reads section "res" of Kestrum.cfg in the module directory).
OXA_EXPORT void* createVADResMgr();
// Deletes a manager and every model it still holds; null is ignored.
OXA_EXPORT void destroyVADResMgr(void* mgr);
}
