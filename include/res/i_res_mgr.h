// VELM_OXA::IRes_mgr: the resource manager's interface, through which the
// engine manager adds and deletes resources, sessions resolve and take them,
// and container loaders add and delete their sections.
#pragma once

#include "res/res.h"
#include "res/res_set.h"

namespace VELM_OXA {

class IRes_mgr {
 public:
  virtual ~IRes_mgr() {}
  // Adds a resource from a file region; deps names loaded resources that
  // this one depends on (null and 0 when none).
  virtual int Res_add(RES_SET const& key, const char* path, uint64_t offset, uint64_t size,
                      RES_SET const* deps, int nDeps) = 0;
  // Adds a resource from memory; the caller's bytes are never changed.
  virtual int Res_addM(RES_SET const& key, const char* data, uint64_t length, RES_SET const* deps,
                       int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) = 0;
  virtual int Res_setParam(const char* name, const char* value) = 0;
  virtual int Res_getParam(const char* name, char* buffer, int length) = 0;
  virtual int Res_setResParam(RES_SET const& key, const char* name, const char* value) = 0;
  virtual int Res_getResParam(RES_SET const& key, const char* name, char* buffer,
                              int length) const = 0;
  virtual int Res_updateRes(RES_SET const& key, const void* data, int length) = 0;
  virtual int Res_saveRes(RES_SET const& key, char* buffer, int length, int& written) = 0;
  // The loaded record, or null (also while the key is being deleted).
  virtual Res* Res_query(RES_SET const& key) const = 0;
  virtual int Res_delete(RES_SET const& key) = 0;
  virtual Res* Res_query_inter(const char* name) const = 0;
  // Looks the key up and takes a use (incRefCount) under the manager's
  // lock, so a delete never races a session start. A key being updated is
  // waited for: the use is taken on the updated resource. Null when the key
  // is not loaded or is being deleted. The use is given back with the
  // record's decRefCount.
  virtual Res* Res_query_ref(RES_SET const& key) = 0;
  // Gives back a use taken by Res_query_ref; returns the uses left. A
  // grammar replaced while the use was held is freed with its last use.
  virtual int Res_release(Res* res) { return res->decRefCount(); }
  // Compiles `data` as the new content of the loaded grammar `key`, beside
  // the old one and on the same dependencies, then puts it in the old one's
  // place: later Res_query_ref calls take the new one; the old one is freed
  // when its last use is given back. The old one stays when this fails.
  virtual int Res_replace(RES_SET const& key, const char* data, int length) = 0;
};

}  // namespace VELM_OXA

#include "util/oxa_export.h"

extern "C" {
// Makes a resource manager; reads section "res" of <directory>/oxa.cfg
// ("./oxa.cfg" without a directory).
OXA_EXPORT VELM_OXA::IRes_mgr* createOxaResMgr(const char* directory);
// Destroys a manager made by createOxaResMgr; null is ignored.
OXA_EXPORT void destroyOxaResMgr(VELM_OXA::IRes_mgr* manager);
}
