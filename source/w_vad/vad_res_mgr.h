// Kestrum::Res_mgr, the voice activity module's resource manager: models
// added from files or memory under a key (ordered by id, then type name),
// looked up by instances, refused deletion while in use, freed with the
// manager. One recursive mutex guards the tables and is never held while a
// model is read, parsed or freed; the sets of keys being added or deleted
// keep a second add or delete of one key from running meanwhile.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "thr/simple_mutex.h"
#include "vad/vad_res_mgr.h"
#include "vad_cfg_res.h"
#include "vad_res.h"
#include "vad_res_loader.h"

namespace Kestrum {

// Orders keys by id (signed), then by type name; mode and name take no part.
struct ResSetCmp {
  bool operator()(const RES_SET& a, const RES_SET& b) const {
    if (a.nResID != b.nResID) return a.nResID < b.nResID;
    return std::strncmp(a.szResType_, b.szResType_, sizeof a.szResType_) < 0;
  }
};

enum WREC_RES_TYPE { WREC_RES_TYPE_MLP_VAD = 0 };

class Res_mgr : public IRes_mgr {
 public:
  Res_mgr();
  ~Res_mgr() override;
  Res_mgr(const Res_mgr&) = delete;
  Res_mgr& operator=(const Res_mgr&) = delete;

  int Res_add(const RES_SET& key, const char* path, uint64_t offset, uint64_t size,
              const RES_SET* deps, int ndeps) override;
  int Res_addM(const RES_SET& key, const char* data, uint64_t offset, uint64_t size,
               const RES_SET* deps, int ndeps, int reserved, char* reserved_text) override;
  int Res_setParam(const char* name, const char* value) override;
  int Res_getParam(const char* name, char* buf, int len) override;
  int Res_setResParam(const RES_SET& key, const char* name, const char* value) override;
  int Res_getResParam(const RES_SET& key, const char* name, char* buf, int len) const override;
  int Res_updateRes(const RES_SET& key, const void* data, int len) override;
  int Res_saveRes(const RES_SET& key, char* buf, int len, int& written) override;
  Res* Res_query(const RES_SET& key) const override;
  int Res_delete(const RES_SET& key) override;
  Res* Res_query_inter(const char* name) const override;
  Res* Res_query_ref(const RES_SET& key) override;

  int Res_addingSet_del(const RES_SET& key);
  int Res_deletingSet_erase(const RES_SET& key);

  // A copy of the settings the loader reads (changed by Res_setParam).
  CFG_RES cfg() const;

 private:
  struct Source;
  int add_common(const RES_SET& key, const Source& src, const RES_SET* deps, int ndeps);
  bool type_known(const RES_SET& key) const;

  CFG_RES cfg_;
  std::map<std::string, WREC_RES_TYPE> res_type_map_;
  std::map<RES_SET, Res*, ResSetCmp> res_map_;
  std::map<RES_SET, std::unique_ptr<ResLoader>, ResSetCmp> loader_map_;
  std::set<RES_SET, ResSetCmp> adding_set_;
  std::set<RES_SET, ResSetCmp> deleting_set_;
  // The being-deleted mark of each loaded key, made when it is added, so
  // that a delete takes no memory (it moves the mark into deleting_set_).
  std::map<RES_SET, std::set<RES_SET, ResSetCmp>::node_type, ResSetCmp> delete_marks_;
  mutable fast_mutex mutex_;
};

}  // namespace Kestrum
