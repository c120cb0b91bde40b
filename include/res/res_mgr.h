// VELM_OXA::Res_mgr: owns every loaded resource of the engine. It adds
// resources from files or memory through a fresh loader per resource,
// records dependencies, shares records with sessions through use counts,
// forwards updates, saves and per-resource parameters, and deletes
// resources no longer used or depended on. Its mutex guards the tables
// only: files are read, parsed and unloaded outside it.
#pragma once

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "res/cfg_oxa_res.h"
#include "res/i_res_mgr.h"
#include "res/res.h"
#include "res/res_set.h"

class fast_mutex;
class gnrlResBase;

namespace VELM_OXA {

class ResLoader;

class Res_mgr : public IRes_mgr {
 public:
  // `directory` holds oxa.cfg (null: the current directory).
  explicit Res_mgr(const char* directory);
  ~Res_mgr() override;

  int Res_add(RES_SET const& key, const char* path, uint64_t offset, uint64_t size,
              RES_SET const* deps, int nDeps) override;
  int Res_addM(RES_SET const& key, const char* data, uint64_t length, RES_SET const* deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
  int Res_setParam(const char* name, const char* value) override;
  int Res_getParam(const char* name, char* buffer, int length) override;
  int Res_setResParam(RES_SET const& key, const char* name, const char* value) override;
  int Res_getResParam(RES_SET const& key, const char* name, char* buffer,
                      int length) const override;
  int Res_updateRes(RES_SET const& key, const void* data, int length) override;
  int Res_saveRes(RES_SET const& key, char* buffer, int length, int& written) override;
  Res* Res_query(RES_SET const& key) const override;
  int Res_delete(RES_SET const& key) override;
  Res* Res_query_inter(const char* name) const override;
  Res* Res_query_ref(RES_SET const& key) override;
  int Res_release(Res* res) override;
  int Res_replace(RES_SET const& key, const char* data, int length) override;

  // The manager's configuration copy (read by its loaders).
  CFG_OXA_RES* res_cfg() const { return pResCfg; }

 private:
  typedef std::map<RES_SET, Res*, ResSetCmp> ResMap;
  typedef std::map<RES_SET, ResLoader*, ResSetCmp> LoaderMap;
  typedef std::map<RES_SET, std::list<RES_SET>, ResSetCmp> DependMap;
  typedef std::map<RES_SET, RES_ENCRYPT_INFO, ResSetCmp> EncryptMap;
  typedef std::map<RES_SET, RES_SET, ResSetCmp> OwnerMap;
  typedef std::set<RES_SET, ResSetCmp> KeySet;

  struct AddSource;  // where an add reads from (file or memory)
  int add_common(RES_SET const& key, const AddSource& src, RES_SET const* deps, int nDeps);
  // Under pMutex: the loaded record unless it is being deleted.
  Res* find_visible(RES_SET const& key) const;
  // Under pMutex: lowers the dependency counts of the listed keys.
  void release_depends(const std::list<RES_SET>& keys);
  // Under pMutex: true when `key` is a section of a loaded container that
  // is not itself being deleted.
  bool owned_by_loaded_container(RES_SET const& key) const;
  // For the calls forwarded to a gnrlResBase inner object: under pMutex,
  // finds the record and its inner object and marks the key busy.
  int begin_call(RES_SET const& key, Res** res, gnrlResBase** base) const;
  void end_call(RES_SET const& key) const;
  // Takes `key` out of updatingSet and wakes the starts waiting for it.
  void end_update(RES_SET const& key);
  // A grammar put out of its key by Res_replace while sessions held it,
  // with what it took: freed with its last use.
  struct Retired {
    Res* res;
    ResLoader* loader;
    std::list<RES_SET> deps;
  };
  // Unloads a replaced grammar and gives back its dependency counts.
  void free_retired(const Retired& r);

  // The lock that orders the calls reading or changing one grammar (slot
  // choice, update, save, parameters); null when `key` is not loaded.
  std::shared_ptr<std::mutex> change_lock(RES_SET const& key) const;
  // A caller's turn on that lock: held until the Turn goes (the lock before
  // the mutex it holds); `mutex` null, and nothing held, when `key` is not
  // loaded.
  struct Turn {
    std::shared_ptr<std::mutex> mutex;
    std::unique_lock<std::mutex> lock;
  };
  Turn take_turn(RES_SET const& key) const;

  Res_mgr(const Res_mgr&) = delete;
  Res_mgr& operator=(const Res_mgr&) = delete;

  CFG_OXA_RES* pResCfg;
  std::map<std::string, int> resTypeTable;
  ResMap loadedRes;
  LoaderMap resLoaders;
  DependMap resDepends;
  EncryptMap resEncryptInfo;
  KeySet addingSet;
  KeySet deletingSet;
  // The being-deleted mark of each loaded key, made when it is added, so
  // that a delete takes no memory (it moves the mark into deletingSet).
  std::map<RES_SET, KeySet::node_type, ResSetCmp> deleteMarks;
  KeySet updatingSet;  // keys whose in-place update is under way
  // Res_query_ref waits here for an update of its key to end; notified,
  // under updateWaitMutex, each time a key leaves updatingSet. Lock order:
  // updateWaitMutex before pMutex, never the other way round.
  std::mutex updateWaitMutex;
  std::condition_variable updateDone;
  // Keys whose update, save or per-resource parameter call is under way
  // (a delete waits for none: it refuses them).
  mutable std::map<RES_SET, int, ResSetCmp> busyCalls;
  OwnerMap subResOwner;  // section key -> the container that listed it
  // One per grammar, made at its first forwarded call: a caller waits for
  // the one before it instead of failing, so that a slot choice and the
  // update that follows are one step for each caller.
  mutable std::map<RES_SET, std::shared_ptr<std::mutex>, ResSetCmp> changeLocks;
  std::vector<Retired> retired;  // replaced grammars still held by sessions
  // The slot each thread last chose for a grammar ("slot_name"): an update
  // works on the slot its own thread chose, whatever other threads chose.
  std::map<RES_SET, std::map<std::thread::id, std::string>, ResSetCmp> slotNames;
  fast_mutex* pMutex;
  // Set by the destructor: no other call runs, so a delete may go on
  // without its being-deleted mark when memory runs out for the mark.
  bool tearingDown = false;
};

}  // namespace VELM_OXA
