// The resource manager. Its mutex is held for table work only; loading,
// unloading and the calls forwarded to inner objects run outside it.
#include "res/res_mgr.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "log/logging.h"
#include "res/general_resource_link.h"
#include "res/gnrl_res_base.h"
#include "res/res_errors.h"
#include "res/res_info_table.h"
#include "res_loader/factroy_res_loader.h"
#include "res_loader/register.h"
#include "res_loader/res_loader.h"
#include "thr/simple_mutex.h"
#include "thr/simple_rwlock.h"
#include "util/guarded_call.h"
#include "util/regular_file.h"
#include "wfst/wfst_register.h"

namespace VELM_OXA {

namespace {

// Section types that a container resource brings with it. The list is read through is_section_type
// by the leak sweep in the destructor, which passes over such a key while its container is still
// loaded.
const char* const kSectionTypes[] = {"WORDSYMS",     "WORDSYMS_MAIN",  "WORDSYMS_DIALECT",
                                     "TRIPHONESYMS", "TRIPHO2STATEID", "VOWEL2PINYIN",
                                     "G2P"};

bool is_section_type(const RES_SET& key) {
  for (const char* t : kSectionTypes) {
    if (res_type_is(key, t)) return true;
  }
  return false;
}

// Types whose loader reads its own file and has no memory form.
bool loads_only_from_file(const RES_SET& key) {
  // add_common uses this to refuse Res_addM for these types before any lock, dependency count or
  // loader is taken, so the refusal has nothing to undo.
  return res_type_is(key, "WFST") || res_type_is(key, "LM") || res_type_is(key, "RLM");
}

// Gate for the calls that reach into an inner object: begin_call casts that object to gnrlResBase
// only for these two types, and Res_replace accepts no others.
bool is_grammar_type(const RES_SET& key) {
  return res_type_is(key, "FSA") || res_type_is(key, "FSABIN");
}

// The length is bounded by the size of the array, so a type name that fills it without a
// terminating zero is still read within its limits.
std::string type_text(const RES_SET& key) {
  return std::string(key.szResType_, strnlen(key.szResType_, kResTypeNameSize));
}

// The writes go through a volatile pointer so the compiler must keep them even when the memory is
// not read again. A plain memset on encryption data just before it goes out of scope could be
// dropped.
void wipe(void* p, size_t n) {
  volatile char* v = static_cast<volatile char*>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

// Carries the arguments of Res_add or Res_addM into add_common. from_file selects the half that
// counts: path and offset for a file; data, payloadOffset, md5 and dialect for memory; size serves
// both. It owns nothing, so the caller's pointers must stay valid until add_common returns.
struct Res_mgr::AddSource {
  bool from_file;
  const char* path;
  uint64_t offset;
  uint64_t size;
  const char* data;
  int payloadOffset;
  char* md5;
  SV_DIALECT dialect;
};

// The settings file is read into the process-wide instance first, then the loaders are registered,
// and last the manager takes its own copy of the settings. Later changes through Res_setParam go
// to that copy, apart from the few names it also writes to the process-wide instance.
Res_mgr::Res_mgr(const char* directory) : pResCfg(nullptr), pMutex(nullptr) {
  // A manager that cannot be made whole (memory ran out) leaves nothing behind.
  try {
    LOG(INFO) << "Res_mgr | "
              << "Res_mgr::Res_mgr | srlog_open succeed!";
    for (const RES_INFO& r : res_info_table) resTypeTable[r.name] = r.type;
    pMutex = new fast_mutex;
    LOG(INFO) << "Res_mgr | "
              << "OXA: G_CFG_OXA_RES.init";
    std::string path;
    if (directory == nullptr) {
      path = "./oxa.cfg";
    } else {
      path = directory;
      // The empty test comes first because back() on an empty string is undefined. For example,
      // "conf" becomes "conf/oxa.cfg", while "conf/" gets no second slash.
      if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += "/";
      path += "oxa.cfg";
    }
    CFG_OXA_RES::get_inst().init(path.c_str());
    LOG(INFO) << "Res_mgr | "
              << "OXA: Register::init()";
    Register::init();
    WfstRegister::init();
    LOG(INFO) << "Res_mgr | "
              << "OXA: CFG_RES";
    pResCfg = new CFG_OXA_RES();
    *pResCfg = CFG_OXA_RES::get_inst();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the two pointers are
    // freed here. Both start as null, and deleting null does nothing, so it doesn't matter how far
    // the constructor came.
    delete pResCfg;
    delete pMutex;
    throw;
  }
}

// Teardown goes from dependants to dependencies: retired grammars, then loaded resources through
// Res_delete, then the loaders that did the unloading, then the mutex and settings. No other call
// may be running on the manager, since the mutex itself is deleted at the end.
Res_mgr::~Res_mgr() {
  tearingDown = true;
  // Replaced grammars that sessions never gave back go first: they hold
  // dependency counts on the resources swept below.
  std::vector<Retired> left;
  {
    fast_mutex_autolock lock(pMutex);
    // The whole list is taken out in one step, so it can be walked without the mutex while
    // free_retired unloads.
    left.swap(retired);
  }
  for (const Retired& r : left) {
    LOG(ERROR) << "~Res_mgr | "
               << "Resouce leak detected, now engine tries to fix for you";
    free_retired(r);
  }
  {
    fast_mutex_autolock lock(pMutex);
    if (!loadedRes.empty()) {
      LOG(ERROR) << "~Res_mgr | "
                 << "Res_mgr::~Res_mgr | resource has not been release correctly";
    }
  }
  // Leak sweep: from the smallest key, delete every resource except the
  // sections a loaded container still lists (their container deletes them)
  // and the resources another loaded resource still depends on (they go once
  // their dependants are gone, so a dependency with the smaller key is not
  // refused and left behind with everything after it).
  for (;;) {
    // The search starts again from the first key after each delete, because deleting a container
    // also removes its sections and an iterator kept across the call could be invalid. The key is
    // copied out for the same reason.
    RES_SET next;
    bool found = false;
    {
      fast_mutex_autolock lock(pMutex);
      for (auto it = loadedRes.begin(); it != loadedRes.end(); ++it) {
        LOG(ERROR) << "~Res_mgr | "
                   << "Resouce leak detected, now engine tries to fix for you";
        if (is_section_type(it->first) && owned_by_loaded_container(it->first)) continue;
        // With A depending on B and B having the smaller key, the first pass skips B and deletes
        // A. That gives back A's count on B, and the next pass finds B at zero.
        if (it->second->getDependCount() != 0) continue;
        next = it->first;
        found = true;
        break;
      }
    }
    if (!found) break;
    // A refused delete ends the sweep: the record would still be there, so the next pass would
    // pick the same key again and the loop would not end.
    if (Res_delete(next) != 0) {
      LOG(ERROR) << "~Res_mgr | "
                 << "Attention: Error occered when engine tries to fix resource leak and cannot "
                    "recover itself, please check your process";
      break;
    }
  }
  // The loaders go after the sweep because Res_delete looks them up here to unload. A loader stays
  // in this map after its resource is deleted, so entries without a loaded resource are normal.
  for (auto& l : resLoaders) delete l.second;
  resLoaders.clear();
  for (auto& e : resEncryptInfo) wipe(&e.second, sizeof e.second);
  delete pMutex;
  delete pResCfg;
}

// The caller must hold pMutex. A key marked in deletingSet counts as absent although its record is
// still in loadedRes, because its resource may already be partly unloaded. New dependencies,
// sessions and forwarded calls are turned away from it this way.
Res* Res_mgr::find_visible(RES_SET const& key) const {
  auto it = loadedRes.find(key);
  if (it == loadedRes.end() || deletingSet.count(key) != 0) return nullptr;
  return it->second;
}

// The caller must hold pMutex. The answer turns to false as soon as the container itself is marked
// as being deleted. That is what lets the container's unload delete its own sections through
// Res_delete, while the same request from elsewhere is refused before that.
bool Res_mgr::owned_by_loaded_container(RES_SET const& key) const {
  auto it = subResOwner.find(key);
  if (it == subResOwner.end()) return false;
  return loadedRes.count(it->second) != 0 && deletingSet.count(it->second) == 0;
}

// The caller must hold pMutex. One count is given back per list entry, so a key listed twice loses
// two counts, matching the two that were taken. A key that is no longer loaded is logged and
// skipped, and the rest are still released.
void Res_mgr::release_depends(const std::list<RES_SET>& keys) {
  for (const RES_SET& d : keys) {
    auto it = loadedRes.find(d);
    if (it == loadedRes.end()) {
      LOG(WARNING) << "Res_delete | Res_query failed, resource type: " << type_text(d)
                   << ", resource id: " << d.nResID << ", not exist";
      continue;
    }
    it->second->decDependCount();
  }
}

int Res_mgr::Res_add(RES_SET const& key, const char* path, uint64_t offset, uint64_t size,
                     RES_SET const* deps, int nDeps) {
  try {
    if (path == nullptr) {
      LOG(ERROR) << "Res_add | "
                 << " para szResURI is NULL. "
                 << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
      return res_err::kInvParaVal;
    }
    LOG(INFO) << "Res_add | "
              << "ResAdd begin: szResType =" << type_text(key) << ", nResID = " << key.nResID
              << ", szResURI = " << path;
    if (!res_type_is(key, "LM")) {
      // The file is opened just to find a missing or unsuitable path early, before anything is
      // reserved. The handle is closed again, and the loader gets the path.
      FILE* f = sp::fopen_regular(path);
      if (f == nullptr) {
        LOG(ERROR) << "Res_add | "
                   << "Res_mgr::Res_add | Invalid URL, resouce file not exist"
                   << error_ret(res_err::kNotExist);
        return res_err::kNotExist;
      }
      std::fclose(f);
    }
    AddSource src{true, path, offset, size, nullptr, 0, nullptr, kSvDialectNone};
    return add_common(key, src, deps, nDeps);
  } catch (...) {
    return oxa_err::code_of_exception("Res_add", res_err::kBadRes, res_err::kBadRes);
  }
}

int Res_mgr::Res_addM(RES_SET const& key, const char* data, uint64_t length, RES_SET const* deps,
                      int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) {
  try {
    LOG(INFO) << "Res_addM | "
              << "ResAdd begin: szResType =" << type_text(key) << ", nResID = " << key.nResID
              << ", length = " << length;
    if (data == nullptr || length == 0) {
      LOG(ERROR) << "Res_addM | "
                 << " para data is NULL. "
                 << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
      return res_err::kInvParaVal;
    }
    // The sign is tested before the cast to unsigned. An offset equal to the length is accepted:
    // with length 100, offset 100 passes and 101 is refused.
    if (payloadOffset < 0 || static_cast<uint64_t>(payloadOffset) > length) {
      LOG(ERROR) << "Res_addM | payload offset out of range, offset = " << payloadOffset
                 << error_ret(res_err::kInvParaVal);
      return res_err::kInvParaVal;
    }
    AddSource src{false, nullptr, 0, length, data, payloadOffset, md5, dialect};
    return add_common(key, src, deps, nDeps);
  } catch (...) {
    return oxa_err::code_of_exception("Res_addM", res_err::kBadRes, res_err::kBadRes);
  }
}

// Adding has three stages: under the mutex the key is reserved and dependency counts are taken;
// without the mutex the loader creates and loads; under the mutex again the result is published or
// the reservation undone. The key stays in addingSet throughout, and the resource is not visible
// to queries until the last stage.
int Res_mgr::add_common(RES_SET const& key, const AddSource& src, RES_SET const* deps, int nDeps) {
  const char* op = src.from_file ? "Res_add" : "Res_addM";
  const std::string type = type_text(key);
  auto type_it = resTypeTable.find(type);
  if (type_it == resTypeTable.end()) {
    LOG(ERROR) << op << " | Res_mgr::" << op << " | invalid szResCategoryID"
               << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  const int type_no = type_it->second;
  Factroy_ResLoader& factory = Factroy_ResLoader::get_inst();
  if (!factory.has_creator(type_no)) {
    LOG(ERROR) << op << " | Res_mgr::" << op << " | no loader for resource type " << type
               << error_ret(res_err::kNotSupported);
    return res_err::kNotSupported;
  }
  if (!src.from_file && loads_only_from_file(key)) {
    LOG(ERROR) << op << " | Res_mgr::" << op << " | resource type " << type
               << " can only be added from a file" << error_ret(res_err::kNotSupported);
    return res_err::kNotSupported;
  }
  if (nDeps < 0 || (nDeps > 0 && deps == nullptr)) {
    LOG(ERROR) << op << " | "
               << " para deps is NULL. "
               << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
    return res_err::kInvParaVal;
  }

  // Two views of the same dependencies: the pointers are handed to the loader, and the keys record
  // which counts must be given back. The pointers stay usable during the load because a resource
  // with a dependency count cannot be deleted.
  std::vector<const Res*> dep_res;
  std::list<RES_SET> dep_keys;
  ResLoader* loader = nullptr;
  RES_ENCRYPT_INFO encrypt;
  std::memset(&encrypt, 0, sizeof encrypt);
  {
    fast_mutex_autolock lock(pMutex);
    if (loadedRes.count(key) != 0) {
      LOG(ERROR) << op << " | Res_mgr::" << op
                 << " | Need not to add resource, resource already exist"
                 << error_ret(res_err::kAlreadyExist);
      return res_err::kAlreadyExist;
    }
    // A key enters loadedRes only after its load is finished, so this second set is what stops two
    // threads from loading the same key at once.
    if (addingSet.count(key) != 0) {
      LOG(ERROR) << op << " | Res_mgr::" << op
                 << " | Need not to add resource, resource is being added"
                 << error_ret(res_err::kAlreadyExist);
      return res_err::kAlreadyExist;
    }
    // An add refused on the way (memory ran out for its bookkeeping) gives
    // back every dependency count it took and leaves no record.
    try {
      // Dependencies must already be loaded. If the third of three is missing, dep_keys holds the
      // first two, and release_depends returns exactly those counts. A dependency passed twice is
      // listed and counted twice.
      for (int i = 0; i < nDeps; ++i) {
        Res* d = find_visible(deps[i]);
        if (d == nullptr) {
          LOG(ERROR) << op << " | Res_query failed, res: " << type
                     << ", dependent res: " << type_text(deps[i]) << ", not exist"
                     << error_ret(res_err::kNotExist);
          release_depends(dep_keys);
          return res_err::kNotExist;
        }
        // Listed first: a count is taken only once it is listed to give back.
        dep_res.push_back(d);
        dep_keys.push_back(deps[i]);
        d->incDependCount();
      }
      std::unique_ptr<ResLoader> made(factory.create_loader(type_no, this));
      if (made == nullptr) {
        release_depends(dep_keys);
        return res_err::kNotSupported;
      }
      made->pResCfg = pResCfg;
      // A loader left from an earlier resource under this key, or from a failed add, is replaced
      // here. Nothing can be using it: the key is neither loaded nor being added, and a delete
      // keeps the key in loadedRes until its unload is over.
      ResLoader*& slot = resLoaders[key];
      delete slot;
      slot = loader = made.release();
      if (!dep_keys.empty()) resDepends[key] = dep_keys;
      // The encryption data is copied under the mutex, so a Res_setResParam call during the load
      // cannot change it half way. The copy is wiped as soon as the loader returns.
      auto enc = resEncryptInfo.find(key);
      if (enc != resEncryptInfo.end()) encrypt = enc->second;
      // The mark is set last, so a throw from any earlier step cannot leave the key in addingSet,
      // where it would block later adds.
      addingSet.insert(key);
    } catch (...) {
      release_depends(dep_keys);
      resDepends.erase(key);
      throw;
    }
  }

  Res* res = nullptr;
  // The load runs without the mutex so that other resources can be used meanwhile. An exception
  // from the loader is turned into a result code, which keeps the rollback below on a single path.
  // For memory data the name "memres" stands in for the path.
  int rc = oxa_err::guarded_call(op, res_err::kBadRes, res_err::kBadRes, [&] {
    loader->create_res(res, key, src.from_file ? src.path : "memres");
    Res const** dep_list = dep_res.empty() ? nullptr : dep_res.data();
    if (src.from_file) {
      return loader->load(res, src.path, src.offset, src.size, key, dep_list, nDeps);
    }
    return loader->loadm(res, src.data, src.size, key, encrypt, dep_list, nDeps, src.payloadOffset,
                         src.md5, src.dialect);
  });
  wipe(&encrypt, sizeof encrypt);
  // A loader that reports success without producing a resource counts as failed; a null pointer
  // must not get into loadedRes, whose entries are used without a null test.
  if (rc == 0 && res == nullptr) rc = res_err::kBadRes;

  if (rc != 0) {
    // The unload comes before the reservation is dropped, so the dependencies cannot be deleted
    // and the key cannot be added again while it runs. res may still be null if create_res failed,
    // so a loader must accept that.
    loader->unload(res);
    {
      fast_mutex_autolock lock(pMutex);
      addingSet.erase(key);
      release_depends(dep_keys);
      resDepends.erase(key);
    }
    LOG(ERROR) << op << " | resource load failed, res: " << type << ", id: " << key.nResID
               << error_ret(rc);
    return rc;
  }

  // The resource is published whole or not at all: a record that cannot be
  // made undoes the load, and the add fails with nothing left behind.
  bool published = false;
  {
    fast_mutex_autolock lock(pMutex);
    try {
      // A set node holding the key is built now and stored for later. Res_delete can move it into
      // deletingSet without allocating, so the mark for a delete does not depend on memory being
      // available at that time.
      KeySet mark;
      mark.insert(key);
      deleteMarks[key] = mark.extract(mark.begin());
      loadedRes[key] = res;
      // A container's sections may not be deleted on their own while it is loaded.
      if (GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res)) {
        // The count is also capped at the size of the link array, and empty slots are skipped.
        // Each entry maps a section's key to this container's key, which is what
        // owned_by_loaded_container looks up.
        for (int i = 0; i < link->nSubResCount && i < kMaxSubResLinks; ++i) {
          if (link->pSubResLinks[i] != nullptr) subResOwner[link->pSubResLinks[i]->resSet] = key;
        }
      }
      published = true;
    } catch (const std::bad_alloc&) {
      deleteMarks.erase(key);
      loadedRes.erase(key);
      // Memory may have run out after some sections were recorded, so every entry naming this
      // container as owner is removed. The iterator is advanced from the erase result because
      // erase invalidates the old one.
      for (auto it = subResOwner.begin(); it != subResOwner.end();) {
        it = res_set_equal(it->second, key) ? subResOwner.erase(it) : std::next(it);
      }
    }
    // After a failed publication the key stays reserved until the unload below is done, which
    // keeps another add from replacing the loader that is still needed.
    if (published) addingSet.erase(key);
  }
  if (!published) {
    loader->unload(res);
    {
      fast_mutex_autolock lock(pMutex);
      addingSet.erase(key);
      release_depends(dep_keys);
      resDepends.erase(key);
    }
    LOG(ERROR) << op << " | out of memory recording the resource, res: " << type
               << ", id: " << key.nResID << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The resource is added: a log line that cannot be written changes nothing.
  try {
    if (src.from_file) {
      LOG(INFO) << op << " | "
                << "ResAdd success: szResType = " << type << ", nResID = " << key.nResID
                << ", szResURI = " << src.path;
    } else {
      LOG(INFO) << op << " | "
                << "ResAdd success: szResType = " << type << ", nResID = " << key.nResID
                << ", length = " << src.size;
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

// A delete checks and marks under the mutex, unloads without it, then removes the records under
// it. Any refusal comes before the mark and changes nothing. The loader and the encryption key are
// kept after a successful delete, so a later add under the same key still finds that key.
int Res_mgr::Res_delete(RES_SET const& key_in) {
  // The caller's key may live inside the record being unloaded (a container
  // passes its sections' own keys): work on a copy.
  const RES_SET key = key_in;
  try {
    const std::string type = type_text(key);
    LOG(INFO) << "Res_delete | "
              << "ResDelete: szResType = " << type << ", nResID = " << key.nResID;
    if (resTypeTable.count(type) == 0) {
      LOG(ERROR) << "Res_delete | Res_mgr::Res_delete | resource type does not support"
                 << error_ret(res_err::kInvParaVal);
      return res_err::kInvParaVal;
    }
    Res* res = nullptr;
    ResLoader* loader = nullptr;
    {
      fast_mutex_autolock lock(pMutex);
      // The first condition that applies decides the refusal. A missing key gives kNotExist; a
      // running delete, sessions or calls in progress, dependants, and ownership by a loaded
      // container all give kInUse.
      auto it = loadedRes.find(key);
      const char* refusal = nullptr;
      int rc = res_err::kInUse;
      // A key being deleted is checked before its record is touched: the
      // record may already be unloaded.
      if (it == loadedRes.end()) {
        refusal = ", not exist";
        rc = res_err::kNotExist;
      } else if (deletingSet.count(key) != 0) {
        refusal = ", need not to delete resource, resource is being deleted";
      } else if (it->second->getRefCount() != 0 || busyCalls.count(key) != 0) {
        refusal = ", is still been used";
      } else if (it->second->getDependCount() != 0) {
        refusal = ", is still depended by other resource";
      } else if (owned_by_loaded_container(key)) {
        refusal = ", is a section of a loaded container";
      }
      if (refusal != nullptr) {
        LOG(ERROR) << "Res_delete | resource type: " << type << ", resource id: " << key.nResID
                   << refusal << error_ret(rc);
        return rc;
      }
      auto l = resLoaders.find(key);
      if (l == resLoaders.end()) {
        LOG(ERROR) << "Res_delete | This type of resource cannot find, resource type: " << type
                   << error_ret(res_err::kInvParaVal);
        return res_err::kInvParaVal;
      }
      // Both pointers are copied out for use without the mutex. They stay valid because the mark
      // refuses a second delete, and the entry still in loadedRes refuses an add that would
      // replace the loader.
      res = it->second;
      loader = l->second;
      auto mark = deleteMarks.find(key);
      if (mark != deleteMarks.end() && !mark->second.empty()) {
        // Inserting a prepared node needs no allocation. Its slot in deleteMarks is left empty and
        // is erased once the unload is over.
        deletingSet.insert(std::move(mark->second));
      } else {
        try {
          deletingSet.insert(key);
        } catch (const std::bad_alloc&) {
          // While the manager is torn down no other call can meet the record:
          // the resources are still freed when memory runs out for the mark.
          if (!tearingDown) throw;
        }
      }
    }

    // A container's unload comes back into Res_delete for its sections, which passes the ownership
    // check because the container is already marked. Holding the mutex here would also stall calls
    // on unrelated resources.
    loader->unload(res);

    fast_mutex_autolock lock(pMutex);
    loadedRes.erase(key);
    deletingSet.erase(key);
    deleteMarks.erase(key);
    // The counts on the dependencies are given back after the unload, so they could not be deleted
    // while this resource was still being taken apart.
    auto d = resDepends.find(key);
    if (d != resDepends.end()) {
      release_depends(d->second);
      resDepends.erase(d);
    }
    // This covers the case where the deleted resource is itself a section. The loop further down
    // covers the other case, a container, by removing the entries that name it as owner.
    subResOwner.erase(key);
    // A thread still waiting for its turn on this key holds its own shared reference to the mutex,
    // so erasing the entry does not destroy a mutex in use.
    changeLocks.erase(key);
    slotNames.erase(key);
    for (auto it = subResOwner.begin(); it != subResOwner.end();) {
      if (res_set_equal(it->second, key)) {
        it = subResOwner.erase(it);
      } else {
        ++it;
      }
    }
    return 0;
  } catch (...) {
    return oxa_err::code_of_exception("Res_delete", res_err::kBadRes, res_err::kBadRes);
  }
}

// The pointer comes without a reference count, so it does not hold back a later delete. A caller
// that keeps the resource across other calls must use Res_query_ref and Res_release instead.
Res* Res_mgr::Res_query(RES_SET const& key) const {
  fast_mutex_autolock lock(pMutex);
  Res* r = find_visible(key);
  if (r == nullptr) {
    LOG(ERROR) << "Res_query | Res_mgr::Res_query | res query failed, resource doesn't exist"
               << error_ret(0);
  }
  return r;
}

Res* Res_mgr::Res_query_ref(RES_SET const& key) {
  // A session starting while its grammar is updated waits for the update
  // (it is short, and refused while any session holds the grammar) and
  // starts on the updated grammar.
  for (;;) {
    {
      fast_mutex_autolock lock(pMutex);
      Res* r = find_visible(key);
      if (r == nullptr) {
        LOG(ERROR) << "Res_query_ref | resource not available, resource type: " << type_text(key)
                   << ", resource id: " << key.nResID;
        return nullptr;
      }
      // The update test and the increment happen under one lock. Res_updateRes checks the count
      // and sets its mark under the same mutex, so either the update sees this session and is
      // refused, or the session sees the update and waits.
      if (updatingSet.count(key) == 0) {
        r->incRefCount();
        return r;
      }
    }
    std::unique_lock<std::mutex> wait(updateWaitMutex);
    // The condition takes pMutex while updateWaitMutex is held, so no code may take them in the
    // opposite order. After waking, the outer loop looks the key up again, since the resource may
    // have been deleted or replaced meanwhile.
    updateDone.wait(wait, [&] {
      fast_mutex_autolock lock(pMutex);
      return updatingSet.count(key) == 0;
    });
  }
}

// Gives back one count from Res_query_ref and returns how many remain; res must not be null. A
// resource that is still loaded just stays at zero. One that was replaced is freed by its last
// session: with two sessions the first release returns 1, the second returns 0 and frees it.
int Res_mgr::Res_release(Res* res) {
  Retired done{nullptr, nullptr, {}};
  int left;
  {
    fast_mutex_autolock lock(pMutex);
    left = res->decRefCount();
    if (left != 0) return left;
    for (auto it = retired.begin(); it != retired.end(); ++it) {
      if (it->res == res) {
        done = *it;
        // The entry is removed under the mutex, so a single caller gets to free the resource, and
        // the unload itself runs after the lock is dropped.
        retired.erase(it);
        break;
      }
    }
  }
  if (done.res != nullptr) free_retired(done);
  return left;
}

// Must be called with the entry already out of the retired list and no session left on the
// resource. A retired loader is no longer in resLoaders, so it is deleted here.
void Res_mgr::free_retired(const Retired& r) {
  // The key is copied before the unload because the resource that holds it is gone when the
  // closing log line needs it.
  const RES_SET key = r.res->get_res_set();
  r.loader->unload(r.res);
  delete r.loader;
  fast_mutex_autolock lock(pMutex);
  // These are the old resource's own counts, kept apart from those its replacement took on the
  // same keys. They go back after the unload, while which the old resource may still need its
  // dependencies.
  release_depends(r.deps);
  LOG(INFO) << "Res_replace | replaced resource freed: szResType = " << type_text(key)
            << ", nResID = " << key.nResID;
}

// Loads a second grammar beside the one in use and then exchanges them under the key. Unlike
// Res_updateRes it is not refused while sessions run: they keep the old resource until they
// release it, and new ones get the replacement. If the load fails, the old resource stays in
// place.
int Res_mgr::Res_replace(RES_SET const& key_in, const char* data, int length) {
  const RES_SET key = key_in;
  const char* const op = "Res_replace";
  try {
    const std::string type = type_text(key);
    LOG(INFO) << op << " | "
              << "ResReplace begin: szResType = " << type << ", nResID = " << key.nResID
              << ", length = " << length;
    if (data == nullptr || length <= 0) {
      LOG(ERROR) << op << " | "
                 << " para data is NULL. "
                 << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
      return res_err::kInvParaVal;
    }
    if (!is_grammar_type(key)) {
      LOG(ERROR) << op << " | resource type " << type << " cannot be replaced, only FSA and FSABIN"
                 << error_ret(res_err::kNotSupported);
      return res_err::kNotSupported;
    }
    // In turn with the other calls that read or change this grammar: none
    // of them works on the old one while it is put out of its key.
    const Turn inTurn = take_turn(key);
    if (inTurn.mutex == nullptr) {
      LOG(ERROR) << op << " | resource type: " << type << ", resource id: " << key.nResID
                 << ", not exist" << error_ret(res_err::kNotExist);
      return res_err::kNotExist;
    }

    std::vector<const Res*> dep_res;
    std::list<RES_SET> dep_keys;
    std::unique_ptr<ResLoader> loader;
    RES_ENCRYPT_INFO encrypt;
    std::memset(&encrypt, 0, sizeof encrypt);
    {
      fast_mutex_autolock lock(pMutex);
      // Checked again because the mutex was free between take_turn and this point, and a delete
      // may have started or finished in that gap.
      if (find_visible(key) == nullptr) {
        LOG(ERROR) << op << " | resource type: " << type << ", resource id: " << key.nResID
                   << ", not exist" << error_ret(res_err::kNotExist);
        return res_err::kNotExist;
      }
      try {
        auto d = resDepends.find(key);
        if (d != resDepends.end()) {
          // The replacement takes its own count on the dependencies of the old grammar. A
          // dependency counted once goes to 2 during the load and returns to 1 either when the old
          // grammar is freed or when a failed replacement gives its count back.
          for (const RES_SET& k : d->second) {
            Res* r = find_visible(k);
            if (r == nullptr) {
              LOG(ERROR) << op << " | Res_query failed, res: " << type
                         << ", dependent res: " << type_text(k) << ", not exist"
                         << error_ret(res_err::kNotExist);
              release_depends(dep_keys);
              return res_err::kNotExist;
            }
            dep_res.push_back(r);
            dep_keys.push_back(k);
            r->incDependCount();
          }
        }
        loader.reset(Factroy_ResLoader::get_inst().create_loader(resTypeTable.at(type), this));
        if (loader == nullptr) {
          release_depends(dep_keys);
          return res_err::kNotSupported;
        }
        loader->pResCfg = pResCfg;
        auto enc = resEncryptInfo.find(key);
        if (enc != resEncryptInfo.end()) encrypt = enc->second;
        // A delete meanwhile is refused (15011), as during an update.
        ++busyCalls[key];
      } catch (...) {
        release_depends(dep_keys);
        throw;
      }
    }

    Res* res = nullptr;
    const int nDeps = static_cast<int>(dep_res.size());
    // Until the exchange the new loader belongs to this call alone and is not in resLoaders, so
    // the old grammar's loader stays available there if the load fails.
    int rc = oxa_err::guarded_call(op, res_err::kBadRes, res_err::kBadRes, [&] {
      loader->create_res(res, key, "memres");
      return loader->loadm(res, data, static_cast<uint64_t>(length), key, encrypt,
                           dep_res.empty() ? nullptr : dep_res.data(), nDeps, 0, nullptr,
                           kSvDialectNone);
    });
    wipe(&encrypt, sizeof encrypt);
    if (rc == 0 && res == nullptr) rc = res_err::kBadRes;

    Retired old{nullptr, nullptr, {}};
    bool freeNow = false;
    if (rc == 0) {
      fast_mutex_autolock lock(pMutex);
      try {
        // Room first: from here on nothing can fail half way.
        retired.reserve(retired.size() + 1);
        std::list<RES_SET>& deps = resDepends[key];
        old.res = loadedRes.at(key);
        old.loader = resLoaders.at(key);
        old.deps.swap(deps);
        deps.swap(dep_keys);
        if (deps.empty()) resDepends.erase(key);
        loadedRes[key] = res;
        resLoaders[key] = loader.release();
        // Once the key points to the new resource, no session can take a further count on the old
        // one. Zero therefore means it can be freed at once; otherwise it waits in retired for the
        // last Res_release.
        if (old.res->getRefCount() == 0) {
          freeNow = true;
        } else {
          retired.push_back(old);
        }
      } catch (const std::bad_alloc&) {
        rc = res_err::kBadRes;
      }
    }
    {
      // The call mark is dropped after the exchange, so a delete could not slip in between the
      // load and the new record. dep_keys is given back on failure; after a success those counts
      // belong to the new record.
      fast_mutex_autolock lock(pMutex);
      end_call(key);
      if (rc != 0) release_depends(dep_keys);
    }
    if (rc != 0) {
      if (loader != nullptr) loader->unload(res);
      LOG(ERROR) << op << " | resource replace failed, the resource in use stays, res: " << type
                 << ", id: " << key.nResID << error_ret(rc);
      return rc;
    }
    if (freeNow) free_retired(old);
    LOG(INFO) << op << " | "
              << "ResReplace success: szResType = " << type << ", nResID = " << key.nResID;
    return 0;
  } catch (...) {
    return oxa_err::code_of_exception(op, res_err::kBadRes, res_err::kBadRes);
  }
}

// The mark is erased and pMutex released before updateWaitMutex is taken. Waiting sessions take
// the two in the order updateWaitMutex, pMutex, so holding both here the other way round could
// deadlock.
void Res_mgr::end_update(RES_SET const& key) {
  {
    fast_mutex_autolock lock(pMutex);
    updatingSet.erase(key);
  }
  // Taking the mutex before notifying closes the gap between a waiter's test of the condition and
  // its going to sleep; without it the notification could fall into that gap and be missed.
  std::lock_guard<std::mutex> wait(updateWaitMutex);
  updateDone.notify_all();
}

Res* Res_mgr::Res_query_inter(const char* name) const {
  return Factroy_ResLoader::get_inst().query_inter(name);
}

// Finds the inner object and counts the call in busyCalls, which makes Res_delete refuse the key.
// Each success must be matched by one end_call. On failure nothing is counted and the output
// pointers are left as they were.
int Res_mgr::begin_call(RES_SET const& key, Res** res, gnrlResBase** base) const {
  fast_mutex_autolock lock(pMutex);
  Res* r = find_visible(key);
  if (r == nullptr) return res_err::kNotExist;
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(r);
  // The type test belongs to the cast below: static_cast checks nothing at run time, so an inner
  // object of another kind must be turned away here.
  if (link == nullptr || link->pInnerRes == nullptr || !is_grammar_type(key)) {
    return res_err::kNotSupported;
  }
  *res = r;
  *base = static_cast<gnrlResBase*>(link->pInnerRes);
  ++busyCalls[key];
  return 0;
}

void Res_mgr::end_call(RES_SET const& key) const {
  fast_mutex_autolock lock(pMutex);
  auto it = busyCalls.find(key);
  // The entry is removed when the count reaches zero because Res_delete tests whether the key is
  // present, not its number. With two calls running, the first end leaves 1 and the second erases
  // the entry.
  if (it != busyCalls.end() && --it->second <= 0) busyCalls.erase(it);
}

// Returns the mutex that orders calls on one key, creating it on first use, or null if the key is
// not visible. Testing visibility first keeps keys that are not loaded from gathering entries. The
// shared pointer lets a waiter outlast the erase in Res_delete.
std::shared_ptr<std::mutex> Res_mgr::change_lock(RES_SET const& key) const {
  fast_mutex_autolock lock(pMutex);
  if (find_visible(key) == nullptr) return nullptr;
  std::shared_ptr<std::mutex>& m = changeLocks[key];
  if (m == nullptr) m = std::make_shared<std::mutex>();
  return m;
}

// Must not be called with pMutex held: the thread whose turn it is needs pMutex to finish, so both
// would wait for ever. The per-key mutex is not recursive, so a call made during a turn must not
// ask for another on the same key. An unknown key gives an empty turn, and the caller reports the
// error.
Res_mgr::Turn Res_mgr::take_turn(RES_SET const& key) const {
  Turn t;
  t.mutex = change_lock(key);
  if (t.mutex != nullptr) t.lock = std::unique_lock<std::mutex>(*t.mutex);
  return t;
}

// Changes a grammar in place, so it needs the resource to itself: it takes its turn, pins the key,
// checks that no session holds it, takes the write lock and marks the update. Only then does the
// inner object work, without pMutex, and the steps are undone afterwards.
int Res_mgr::Res_updateRes(RES_SET const& key, const void* data, int length) {
  try {
    const std::string type = type_text(key);
    Res* res = nullptr;
    gnrlResBase* base = nullptr;
    // Another caller's slot choice or update of this grammar is waited for.
    const Turn inTurn = take_turn(key);
    std::string slot;
    bool ownSlot = false;
    {
      fast_mutex_autolock lock(pMutex);
      // begin_call locks pMutex again while this block holds it, so that mutex must allow the same
      // thread to lock it more than once. Keeping it held joins the pin, the session check and the
      // update mark into one step.
      int rc = begin_call(key, &res, &base);
      if (rc == res_err::kNotExist) {
        LOG(ERROR) << "Res_updateRes | Res_query res failed: Res_type = " << type
                   << " , Res_ID = " << key.nResID << error_ret(rc);
        return rc;
      }
      if (rc != 0) {
        LOG(ERROR) << "Res_updateRes | resource type " << type << " cannot be updated"
                   << error_ret(rc);
        return rc;
      }
      // A started session reads the resource without locks: no update then.
      if (res->getRefCount() != 0) {
        end_call(key);
        LOG(ERROR) << "Res_updateRes | resource type: " << type << ", resource id: " << key.nResID
                   << ", is still been used" << error_ret(res_err::kInUse);
        return res_err::kInUse;
      }
      // This tries the lock and does not wait, because waiting with pMutex held would stop the
      // whole manager. The refusal must drop the pin that begin_call took.
      if (!res->pRwLock->try_lock_write()) {
        end_call(key);
        LOG(ERROR) << "Res_updateRes | resSet.szResType_ = " << type << " try write fail"
                   << error_ret(res_err::kWriteLock);
        return res_err::kWriteLock;
      }
      updatingSet.insert(key);
      auto names = slotNames.find(key);
      if (names != slotNames.end()) {
        // Slot choices are remembered per thread. If thread 1 chose slot "a" and thread 2 then
        // chose "b", an update from thread 1 finds "a" here and selects it again before writing
        // its data.
        auto own = names->second.find(std::this_thread::get_id());
        if (own != names->second.end()) {
          slot = own->second;
          ownSlot = true;
        }
      }
    }
    // The slot this thread chose is put back first: another thread may have
    // chosen another one since.
    const int rc = oxa_err::guarded_call("Res_updateRes", res_err::kBadRes, res_err::kBadRes, [&] {
      if (ownSlot) {
        const int chosen = base->set_ResParam("slot_name", slot.c_str());
        // If the slot can't be selected again the data is not applied, since it would go into
        // whichever slot was chosen last.
        if (chosen != 0) return chosen;
      }
      return base->updateRes(data, length);
    });
    {
      fast_mutex_autolock lock(pMutex);
      res->pRwLock->unlock_write();
      end_call(key);
    }
    // Sessions waiting in Res_query_ref are let in last, after the write lock is released, and
    // also when the update failed. Without this step they would go on waiting.
    end_update(key);
    if (rc != 0) {
      LOG(ERROR) << "Res_updateRes | Res_updateRes failed, res type = " << type << error_ret(rc);
      return rc;
    }
    LOG(INFO) << "Res_updateRes | "
              << "ResUpdate success: szResType = " << type << ", nResID = " << key.nResID;
    return 0;
  } catch (...) {
    return oxa_err::code_of_exception("Res_updateRes", res_err::kBadRes, res_err::kBadRes);
  }
}

// The saved data goes into the caller's buffer, and the inner object sets written. It is cleared
// first so that a call refused before reaching the inner object reports zero bytes.
int Res_mgr::Res_saveRes(RES_SET const& key, char* buffer, int length, int& written) {
  written = 0;
  const std::string type = type_text(key);
  Res* res = nullptr;
  gnrlResBase* base = nullptr;
  const Turn inTurn = take_turn(key);
  int rc = begin_call(key, &res, &base);
  if (rc == res_err::kNotExist) {
    LOG(ERROR) << "Res_saveRes | Res_query res failed: Res_type = " << type
               << " , Res_ID = " << key.nResID << error_ret(rc);
    return rc;
  }
  if (rc != 0) {
    LOG(ERROR) << "Res_saveRes | resource type " << type << " cannot be saved" << error_ret(rc);
    return rc;
  }
  // The read lock keeps a writer out while the inner object is copied. It is tried without
  // waiting, and a refusal drops the pin so that the resource can still be deleted.
  if (!res->pRwLock->try_lock_read()) {
    end_call(key);
    LOG(ERROR) << "Res_saveRes | Res_saveRes get read lock failed" << error_ret(res_err::kReadLock);
    return res_err::kReadLock;
  }
  rc = oxa_err::guarded_call("Res_saveRes", res_err::kBadRes, res_err::kBadRes,
                             [&] { return base->saveRes(buffer, length, written); });
  res->pRwLock->unlock_read();
  end_call(key);
  if (rc != 0) {
    LOG(ERROR) << "Res_saveRes | Res_saveRes failed" << error_ret(rc);
  }
  return rc;
}

// Handles two kinds of parameter. The encryption key is stored in the manager and needs no loaded
// resource; it takes effect at the next add from memory or replacement, which copies it. Other
// names go to the inner object of a loaded grammar.
int Res_mgr::Res_setResParam(RES_SET const& key, const char* name, const char* value) {
  if (name == nullptr) {
    LOG(ERROR) << "Res_setResParam | "
               << " para param is NULL. "
               << "OxaErr_Res_InvPara=" << res_err::kInvPara;
    return res_err::kInvPara;
  }
  if (value == nullptr) {
    LOG(ERROR) << "Res_setResParam | "
               << " para value is NULL. "
               << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
    return res_err::kInvParaVal;
  }
  if (std::strcmp(name, "res_encrypt_key") == 0) {
    const size_t n = std::strlen(value);
    // One byte is kept for the terminating zero, so a key of 31 characters is accepted and one of
    // 32 is refused.
    if (n >= sizeof(RES_ENCRYPT_INFO::szKey)) {
      LOG(ERROR) << "Res_setResParam | resource encryption key longer than 31 characters"
                 << error_ret(res_err::kInvParaVal);
      return res_err::kInvParaVal;
    }
    fast_mutex_autolock lock(pMutex);
    RES_ENCRYPT_INFO& info = resEncryptInfo[key];
    // Clearing first matters when a shorter key follows a longer one: setting "xy" after "abcdef"
    // would otherwise leave "cdef" behind it. It also supplies the terminating zero, which the
    // copy below does not write.
    wipe(&info, sizeof info);
    info.bEncrypt = true;
    std::memcpy(info.szKey, value, n);
    LOG(INFO) << "Res_setResParam | "
              << "Set resource encryption key success";
    return 0;
  }
  Res* res = nullptr;
  gnrlResBase* base = nullptr;
  const Turn inTurn = take_turn(key);
  int rc = begin_call(key, &res, &base);
  if (rc != 0) {
    LOG(ERROR) << "Res_setResParam | Res_setResParam failed" << error_ret(rc);
    return rc;
  }
  // A parameter changes the inner object (the slot an update works on):
  // it takes the write lock like an update, and fails while an update or a
  // save holds the lock.
  if (!res->pRwLock->try_lock_write()) {
    end_call(key);
    LOG(ERROR) << "Res_setResParam | resSet.szResType_ = " << type_text(key) << " try write fail"
               << error_ret(res_err::kWriteLock);
    return res_err::kWriteLock;
  }
  rc = oxa_err::guarded_call("Res_setResParam", res_err::kBadRes, res_err::kBadRes,
                             [&] { return base->set_ResParam(name, value); });
  // The choice is remembered after the inner object has accepted it, so a later update does not
  // put back a refused name. The write lock is still held, and the thread's earlier choice for
  // this key is overwritten.
  if (rc == 0 && std::strcmp(name, "slot_name") == 0) {
    try {
      fast_mutex_autolock lock(pMutex);
      slotNames[key][std::this_thread::get_id()] = value;
    } catch (const std::bad_alloc&) {
      rc = res_err::kBadRes;
    }
  }
  res->pRwLock->unlock_write();
  end_call(key);
  if (rc != 0) LOG(ERROR) << "Res_setResParam | Res_setResParam failed" << error_ret(rc);
  return rc;
}

// Whether a resource exists is answered by the manager itself, for any type and without taking a
// turn. Other names are passed to the inner object, and work for loaded grammars alone.
int Res_mgr::Res_getResParam(RES_SET const& key, const char* name, char* buffer, int length) const {
  if (name == nullptr) {
    LOG(ERROR) << "Res_getResParam | "
               << " para param is NULL. "
               << "OxaErr_Res_InvPara=" << res_err::kInvPara;
    return res_err::kInvPara;
  }
  if (std::strcmp(name, "is_res_exist") == 0) {
    const char* answer = Res_query(key) != nullptr ? "1" : "0";
    // Two bytes are needed, the digit and its terminating zero. A missing resource is a valid
    // answer: the caller gets "0" with result code 0, even though Res_query logs an error for it.
    if (buffer == nullptr || length < 2) {
      LOG(ERROR) << "Res_getResParam | Res get param error, nParamLen greater than nLen err"
                 << error_ret(res_err::kBufTooSmall);
      return res_err::kBufTooSmall;
    }
    std::memcpy(buffer, answer, 2);
    return 0;
  }
  Res* res = nullptr;
  gnrlResBase* base = nullptr;
  const Turn inTurn = take_turn(key);
  int rc = begin_call(key, &res, &base);
  if (rc == res_err::kNotExist) {
    LOG(ERROR) << "Res_getResParam | Res_getResParam failed, res not exist" << error_ret(rc);
    return rc;
  }
  // end_call sits inside this branch because a failed begin_call has counted nothing; calling it
  // then could drop the pin of another call.
  if (rc == 0) {
    rc = oxa_err::guarded_call("Res_getResParam", res_err::kBadRes, res_err::kBadRes,
                               [&] { return base->get_ResParam(name, buffer, length); });
    end_call(key);
  }
  if (rc != 0) {
    LOG(ERROR) << "Res_getResParam | Res_getResParam failed, check your param" << error_ret(rc);
  }
  return rc;
}

// The value is checked against its range before anything is stored, so a refused value leaves both
// the manager's copy and the process-wide settings unchanged.
int Res_mgr::Res_setParam(const char* name, const char* value) {
  if (name == nullptr) {
    LOG(ERROR) << "Res_setParam | "
               << " para param is NULL. "
               << "OxaErr_Res_InvPara=" << res_err::kInvPara;
    return res_err::kInvPara;
  }
  if (value == nullptr) {
    LOG(ERROR) << "Res_setParam | "
               << " para value is NULL. "
               << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
    return res_err::kInvParaVal;
  }
  if (!CFG_OXA_RES::value_in_range(name, value)) {
    LOG(ERROR) << "Res_setParam | value out of range: " << name << " = " << value
               << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  fast_mutex_autolock lock(pMutex);
  // These names are written to the process-wide settings as well as to the manager's copy. Other
  // parameters change the copy, so they don't reach code that reads the process-wide instance.
  static const char* const kGlobalFirst[] = {"wres_punish_coefficient", "fsalevel1", "fsalevel2",
                                             "fsalevel3", "fsalevel4"};
  for (const char* g : kGlobalFirst) {
    if (std::strcmp(name, g) == 0) CFG_OXA_RES::get_inst().set_para_value(name, value);
  }
  if (pResCfg->set_para_value(name, value)) {
    // The loaders read the digest check of the process-wide settings: the
    // engine's resources are checked, or not, as the manager says.
    if (std::strcmp(name, res_param_str[kResParam_wres_param_is_calc_md5]) == 0)
      CFG_OXA_RES::set_digest_check(pResCfg->wres_param_is_calc_md5);
    return 0;
  }
  // Both branches return the same code. The log differs so that an unknown name can be told from a
  // known one that was not accepted.
  if (!CFG_OXA_RES::is_param_name(name)) {
    LOG(ERROR) << "Res_setParam | invalid param: " << name << error_ret(res_err::kInvPara);
  } else {
    LOG(ERROR) << "Res_setParam | invalid param: " << name;
  }
  return res_err::kInvPara;
}

// Reads from the manager's own copy of the settings, under the mutex that Res_setParam also holds,
// so a value is not read while it is being changed.
int Res_mgr::Res_getParam(const char* name, char* buffer, int length) {
  if (name == nullptr) {
    LOG(ERROR) << "Res_getParam | "
               << " para param is NULL. "
               << "OxaErr_Res_InvPara=" << res_err::kInvPara;
    return res_err::kInvPara;
  }
  fast_mutex_autolock lock(pMutex);
  bool fits = false;
  // A negative length becomes 0. Converted directly, -1 would turn into 4294967295 with a 32-bit
  // unsigned and pass for a huge buffer.
  const unsigned len = length > 0 ? static_cast<unsigned>(length) : 0u;
  if (pResCfg->get_para_value(name, buffer, len, &fits)) {
    if (fits) return 0;
    LOG(ERROR) << "Res_getParam | Get parameter error, not enough buffer."
               << error_ret(res_err::kBufTooSmall);
    return res_err::kBufTooSmall;
  }
  if (!CFG_OXA_RES::is_param_name(name)) {
    LOG(ERROR) << "Res_getParam | invalid param: " << name << error_ret(res_err::kInvPara);
    return res_err::kInvPara;
  }
  LOG(ERROR) << "Res_getParam | invalid param: " << name;
  // This point is reached for a known name that has no readable value. An empty buffer is then
  // reported as too small, and any other length as an invalid parameter.
  if (length < 1) {
    LOG(ERROR) << "Res_getParam | Get parameter error, not enough buffer."
               << error_ret(res_err::kBufTooSmall);
    return res_err::kBufTooSmall;
  }
  return res_err::kInvPara;
}

}  // namespace VELM_OXA

// Returns a manager that the caller must give to destroyOxaResMgr, or null if construction failed.
// Exceptions stop here, so the caller needs to test for null and not to catch anything.
VELM_OXA::IRes_mgr* createOxaResMgr(const char* directory) {
  LOG(INFO) << "createOxaResMgr | "
            << "createOxaResMgr";
  try {
    return new VELM_OXA::Res_mgr(directory);
  } catch (...) {
    // The call serves to get the exception's text into the log through the callback; its result
    // code is not used.
    oxa_err::code_of_exception(0, 0, [](const char* what, int) {
      LOG(ERROR) << "createOxaResMgr | cannot create the resource manager: " << what;
    });
    return nullptr;
  }
}

// Null is accepted and ignored, so the result of a failed createOxaResMgr can be passed straight
// on. Pointers obtained from the manager must not be used afterwards, since its resources are
// unloaded with it.
void destroyOxaResMgr(VELM_OXA::IRes_mgr* manager) {
  if (manager == nullptr) return;
  try {
    delete manager;
  } catch (...) {
    oxa_err::code_of_exception(0, 0, [](const char* what, int) {
      LOG(ERROR) << "destroyOxaResMgr | exception while destroying the resource manager: " << what;
    });
  }
}
