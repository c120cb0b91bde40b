/*
 * Loads, looks up, counts and frees models by key, and reports failures as numeric codes. Res_add
 * and Res_addM describe their input in a Source and share add_common, which reserves the key in
 * adding_set_, lets a loader build the model with the mutex released, then publishes it in
 * res_map_. Res_delete takes the reverse path: it marks the key in deleting_set_, unloads without
 * the mutex, then erases the entries. A user that keeps a model takes it through Res_query_ref,
 * because a nonzero count makes Res_delete refuse. The C functions at the end create and destroy a
 * manager through an opaque pointer.
 */
#include "vad_res_mgr.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "util/regular_file.h"
#include "vad/vad_res_errors.h"
#include "vad_log.h"

namespace Kestrum {

namespace vad_res_err {
const char* name(int code) {
  switch (code) {
    case kNotExist:
      return "RES_MGR_ERROR_RESOURCE_NOT_EXIST";
    case kAlreadyExist:
      return "RES_MGR_ERROR_RESOURCE_ALREADY_EXIST";
    case kInvPara:
      return "RES_MGR_ERROR_INVALID_PARA";
    case kInvParaVal:
      return "RES_MGR_ERROR_INVALID_PARA_VALUE";
    case kNullHandle:
      return "RES_MGR_ERROR_NULL_HANDLE";
    case kTooOld:
      return "RES_MGR_ERROR_RESOURCE_TOO_OLD";
    case kInUse:
      return "RES_MGR_ERROR_RESOURCE_DELETE";
    case kMd5:
      return "RES_MGR_ERROR_MD5MATCH_DATA";
    case kResType:
      return "RES_MGR_ERROR_RES_TYPE";
    case kDamaged:
      return "RES_MGR_ERROR_RES_DAMAGED";
    case kWriteLock:
      return "RES_MGR_ERROR_WRITE_LOCK_FAIL";
    case kReadLock:
      return "RES_MGR_ERROR_READ_LOCK_FAIL";
    case kUpdateFail:
      return "RES_MGR_ERROR_UPDATE_FAIL";
    case kSaveFail:
      return "RES_MGR_ERROR_SAVE_FAIL";
    case kDecrypt:
      return "RES_MGR_ERROR_DECRYPT_ERROR";
    // Codes without a name here are logged under the plain label "ret", the same label add_common
    // uses for a loader's result.
    default:
      return "ret";
  }
}
}  // namespace vad_res_err

namespace {

// The length is bounded by the array, so a type name that fills szResType_ with no terminating
// zero is still read within its limits.
std::string type_text(const RES_SET& key) {
  return std::string(key.szResType_, strnlen(key.szResType_, sizeof key.szResType_));
}

int fail(const char* fn, const char* msg, int code) {
  VAD_LOGE("%s | %s", fn, msg);
  vad_log_error_code(vad_res_err::name(code), code);
  return code;
}

// Inside a handler: the exception being handled, logged as a refusal of `fn`
// naming what it is ("out of memory" for an allocation failure, otherwise its
// own text); any of them gives RES_MGR_ERROR_INVALID_PARA_VALUE.
int caught(const char* fn) {
  return oxa_err::code_of_exception(vad_res_err::kInvParaVal, vad_res_err::kInvParaVal,
                                    [fn](const char* what, int code) { fail(fn, what, code); });
}

int null_para(const char* fn, const char* para, int code) {
  VAD_LOGE("%s | para %s is NULL. %s = %d", fn, para, vad_res_err::name(code), code);
  vad_log_error_code(vad_res_err::name(code), code);
  return code;
}

}  // namespace

// Tells add_common where the section lies: in the file at path, or in the caller's memory at data,
// with offset and size selecting the region in both cases. The pointers are borrowed and must stay
// valid for the whole add.
struct Res_mgr::Source {
  bool from_file;
  const char* path;
  const char* data;
  uint64_t offset;
  uint64_t size;
};

Res_mgr::Res_mgr() {
  VAD_LOGI("Res_mgr::Res_mgr | srlog_open succeed!");
  res_type_map_["MLP_VAD"] = WREC_RES_TYPE_MLP_VAD;
  // The shared settings are initialised before snapshot copies them into cfg_. Res_setParam later
  // changes that copy.
  CFG_RES::init_inst(nullptr);
  Register::init();
  cfg_ = CFG_RES::snapshot();
}

Res_mgr::~Res_mgr() {
  {
    fast_mutex_autolock g(&mutex_);
    if (!res_map_.empty()) VAD_LOGE("Res_mgr::~Res_mgr | resource has not been release correctly");
  }
  // Every model still loaded is freed; one still in use is logged and freed
  // all the same, since nothing can use it once its manager is gone.
  for (;;) {
    RES_SET key;
    Res* res = nullptr;
    {
      fast_mutex_autolock g(&mutex_);
      if (res_map_.empty()) break;
      key = res_map_.begin()->first;
      res = res_map_.begin()->second;
    }
    VAD_LOGE("Res_mgr::~Res_mgr | resouce leaked: szResType = %s, nResID = %d",
             type_text(key).c_str(), key.nResID);
    // On success the record behind res has been freed, so the lines below may read res only
    // because they run after a refusal.
    if (Res_delete(key) == 0) continue;
    VAD_LOGE("Res_mgr::~Res_mgr | resource still in use (%d uses), freed with the manager",
             res->getRefCount());
    // The loader is moved out of its map so that it outlives the erased entry and can still unload
    // the model after the mutex is released.
    std::unique_ptr<ResLoader> loader;
    {
      fast_mutex_autolock g(&mutex_);
      auto it = loader_map_.find(key);
      if (it != loader_map_.end()) loader = std::move(it->second);
      loader_map_.erase(key);
      res_map_.erase(key);
    }
    if (loader) {
      loader->unload(res);
    } else {
      delete res;
    }
  }
  // Res_delete leaves a key's loader in loader_map_, so loaders of models deleted earlier are
  // destroyed here, unless a later add of the same key has already replaced them.
  fast_mutex_autolock g(&mutex_);
  loader_map_.clear();
}

CFG_RES Res_mgr::cfg() const {
  fast_mutex_autolock g(&mutex_);
  return cfg_;
}

bool Res_mgr::type_known(const RES_SET& key) const {
  return res_type_map_.count(type_text(key)) != 0;
}

int Res_mgr::Res_add(const RES_SET& key, const char* path, uint64_t offset, uint64_t size,
                     const RES_SET* deps, int ndeps) {
  try {
    if (path == nullptr) return null_para("Res_add", "szResURI", vad_res_err::kNullHandle);
    VAD_LOGI("Res_mgr::Res_add | begin: szResType = %s, nResID = %d", type_text(key).c_str(),
             key.nResID);
    // The file is opened and closed only to report a missing one early, before the type is
    // checked. A key of unknown type "XYZ" therefore gives kNotExist for a missing path and
    // kInvParaVal for a path that opens. The loader opens the file again for itself.
    if (type_text(key) != "LM") {
      FILE* f = sp::fopen_regular(path);
      if (f == nullptr) {
        return fail("Res_mgr::Res_add", "Invalid URL, resouce file not exist",
                    vad_res_err::kNotExist);
      }
      std::fclose(f);
    }
    Source src{true, path, nullptr, offset, size};
    return add_common(key, src, deps, ndeps);
  } catch (const std::exception&) {
    return caught("Res_mgr::Res_add");
  }
}

int Res_mgr::Res_addM(const RES_SET& key, const char* data, uint64_t offset, uint64_t size,
                      const RES_SET* deps, int ndeps, int, char*) {
  try {
    if (data == nullptr) return null_para("Res_addM", "data", vad_res_err::kInvParaVal);
    VAD_LOGI("Res_mgr::Res_addM | begin: szResType = %s, nResID = %d", type_text(key).c_str(),
             key.nResID);
    // A section in memory has no path, so "memres" stands in as the text handed to create_res.
    Source src{false, "memres", data, offset, size};
    return add_common(key, src, deps, ndeps);
  } catch (const std::exception&) {
    return caught("Res_mgr::Res_addM");
  }
}

// Checks the key, reserves it, resolves the dependencies, builds the model and publishes it. The
// slow part runs without the mutex, and the reservation in adding_set_ keeps the key taken
// meanwhile. Lookups cannot see the model until it is in res_map_, so a half-built one is never
// returned.
int Res_mgr::add_common(const RES_SET& key, const Source& src, const RES_SET* deps, int ndeps) {
  const char* fn = src.from_file ? "Res_mgr::Res_add" : "Res_mgr::Res_addM";
  if (!type_known(key)) return fail(fn, "invalid szResCategoryID", vad_res_err::kInvParaVal);
  {
    fast_mutex_autolock g(&mutex_);
    // A key being deleted stays in res_map_ until its unload has finished, so adding it again
    // before then also gives kAlreadyExist.
    if (res_map_.count(key)) {
      return fail(fn, "Need not to add resource, resource already exist",
                  vad_res_err::kAlreadyExist);
    }
    if (adding_set_.count(key)) {
      return fail(fn, "Need not to add resource, resource is being added",
                  vad_res_err::kAlreadyExist);
    }
    // Both tests and this insert share one hold of the mutex; otherwise two threads could each
    // find the key free and load it twice.
    adding_set_.insert(key);
  }
  // From here on the key is being added: every way out, an exception
  // included, takes it off that list and unloads what was made.
  Res* res = nullptr;
  ResLoader* loader = nullptr;
  try {
    std::vector<const Res*> dep_list;
    int rc = 0;
    {
      fast_mutex_autolock g(&mutex_);
      // Each dependency must already be loaded and not be under deletion, and the first one
      // missing ends the add with kNotExist. A null deps counts as no dependencies. Res_query
      // takes the mutex again here, which works because it is recursive.
      for (int i = 0; deps != nullptr && i < ndeps; ++i) {
        Res* d = Res_query(deps[i]);
        if (d == nullptr) {
          rc = fail(fn, "Res_query err, res not exist", vad_res_err::kNotExist);
          break;
        }
        dep_list.push_back(d);
      }
    }
    if (rc != 0) {
      Res_addingSet_del(key);
      return rc;
    }
    std::unique_ptr<ResLoader> made(
        Factroy_ResLoader::get_inst().Create_ResLoader(res_type_map_.at(type_text(key)), this));
    if (made == nullptr) {
      Res_addingSet_del(key);
      return fail(fn, "no loader for the type", vad_res_err::kInvParaVal);
    }
    // The raw pointer is kept because made is emptied by the move below. From then on loader_map_
    // owns the loader, and the assignment destroys any loader left from an earlier model of this
    // key.
    loader = made.get();
    {
      fast_mutex_autolock g(&mutex_);
      loader_map_[key] = std::move(made);
    }
    loader->create_res(res, key, src.path);
    const Res** dl = ndeps != 0 && !dep_list.empty() ? dep_list.data() : nullptr;
    if (src.from_file) {
      rc = loader->load(res, src.path, src.offset, src.size, key, dl, ndeps);
    } else {
      // The section is deciphered in place: work on a copy, so the caller's
      // bytes stay as they were.
      std::vector<char> copy(src.data + src.offset, src.data + src.offset + src.size);
      // The copy already begins at the wanted region, so the offset passed is 0. With offset 100
      // and size 50, bytes 100 to 149 are copied and load_imp sees bytes 0 to 49. The copy is gone
      // once this block ends, before the model is published.
      rc = loader->load_imp(res, copy.data(), 0, src.size, key, dl, ndeps, 0, nullptr);
    }
    if (rc != 0) {
      Res* failed = res;
      // Cleared before unload, so that an exception thrown from here on does not make the handler
      // below unload the same record twice.
      res = nullptr;
      loader->unload(failed);
      Res_addingSet_del(key);
      VAD_LOGE("%s | loader->load error", fn);
      vad_log_error_code("ret", rc);
      return rc;
    }
    // The set exists only to allocate one node holding the key. extract detaches that node, and
    // Res_delete can later link it into deleting_set_ without allocating.
    std::set<RES_SET, ResSetCmp> mark;
    mark.insert(key);
    {
      fast_mutex_autolock g(&mutex_);
      try {
        // The mark goes in before the model. If the insert into res_map_ throws, the mark is
        // removed again and the outer handler unloads the model, so neither table keeps a trace of
        // the key.
        delete_marks_[key] = mark.extract(mark.begin());
        res_map_[key] = res;
      } catch (...) {
        delete_marks_.erase(key);
        throw;
      }
      // Publishing and releasing the reservation happen under the same hold of the mutex, so
      // another add finds the key in one set or the other at every moment.
      adding_set_.erase(key);
    }
  } catch (...) {
    // Nothing throws once the resource is in the map: a resource made here
    // is not published.
    if (res != nullptr) loader->unload(res);
    Res_addingSet_del(key);
    throw;
  }
  VAD_LOGI("%s | succeed: szResType = %s, nResID = %d", fn, type_text(key).c_str(), key.nResID);
  return 0;
}

// The pointer returned is not counted, so a later Res_delete may free the record while the caller
// still holds it. A key under deletion is reported as absent even though its entry remains.
Res* Res_mgr::Res_query(const RES_SET& key) const {
  fast_mutex_autolock g(&mutex_);
  auto it = res_map_.find(key);
  if (it == res_map_.end() || deleting_set_.count(key)) return nullptr;
  return it->second;
}

Res* Res_mgr::Res_query_ref(const RES_SET& key) {
  // The mutex covers both the lookup and the increment. Without that, a delete could see a count
  // of 0 between them and free the record about to be used.
  fast_mutex_autolock g(&mutex_);
  Res* r = Res_query(key);
  if (r != nullptr) r->incRefCount();
  return r;
}

Res* Res_mgr::Res_query_inter(const char* name) const {
  return Factroy_ResLoader::get_inst().query_shared(name);
}

int Res_mgr::Res_delete(const RES_SET& key) {
  try {
    VAD_LOGI("ResDelete: szResType = %s, nResID = %d", type_text(key).c_str(), key.nResID);
    if (!type_known(key)) {
      return fail("Res_mgr::Res_delete", "resource type does not support",
                  vad_res_err::kInvParaVal);
    }
    Res* res = nullptr;
    ResLoader* loader = nullptr;
    {
      fast_mutex_autolock g(&mutex_);
      auto it = res_map_.find(key);
      if (it == res_map_.end()) {
        return fail("Res_mgr::Res_delete", "resource does not exist", vad_res_err::kNotExist);
      }
      // A resource being deleted is being freed: its record is not read.
      if (deleting_set_.count(key)) {
        return fail("Res_mgr::Res_delete", "Need not to delete resource, resource is being deleted",
                    vad_res_err::kNotExist);
      }
      // The count is tested and the key marked under one hold of the mutex, so Res_query_ref
      // cannot add a use in between.
      if (it->second->getRefCount() != 0) {
        return fail("Res_mgr::Res_delete", "res still been used", vad_res_err::kInUse);
      }
      auto lit = loader_map_.find(key);
      if (lit == loader_map_.end() || !lit->second) {
        VAD_LOGE("This type of resource cannot find, resource type: %s", type_text(key).c_str());
        return vad_res_err::kInvParaVal;
      }
      res = it->second;
      loader = lit->second.get();
      auto mark = delete_marks_.find(key);
      // Moving the prepared node into deleting_set_ needs no memory, so a delete can go ahead even
      // when allocation would fail. The copying insert serves a key whose mark is absent or
      // already spent.
      if (mark != delete_marks_.end() && !mark->second.empty()) {
        deleting_set_.insert(std::move(mark->second));
      } else {
        deleting_set_.insert(key);
      }
    }
    // Unloading runs without the mutex, so other keys stay usable. The mark hides this key from
    // lookups and turns a second delete away.
    loader->unload(res);
    {
      // The entry and its mark go together. If the mark went first, a lookup could return the
      // freed record.
      fast_mutex_autolock g(&mutex_);
      res_map_.erase(key);
      deleting_set_.erase(key);
      delete_marks_.erase(key);
    }
    return 0;
  } catch (const std::exception&) {
    return caught("Res_mgr::Res_delete");
  }
}

int Res_mgr::Res_addingSet_del(const RES_SET& key) {
  fast_mutex_autolock g(&mutex_);
  adding_set_.erase(key);
  return 0;
}

int Res_mgr::Res_deletingSet_erase(const RES_SET& key) {
  fast_mutex_autolock g(&mutex_);
  deleting_set_.erase(key);
  return 0;
}

int Res_mgr::Res_setParam(const char* name, const char* value) {
  if (name == nullptr) return null_para("Res_setParam", "param", vad_res_err::kInvParaVal);
  if (value == nullptr) {
    VAD_LOGE("%s | Engine hasn't init. %s = %d", "Res_setParam", "RES_MGR_ERROR_INVALID_PARA_VALUE",
             vad_res_err::kInvParaVal);
    return vad_res_err::kInvParaVal;
  }
  // The model key can be set here but is not among the names Res_getParam accepts, so it cannot be
  // read back. An unknown name gives kInvPara, while a refused value gives kInvParaVal.
  bool settable = std::strcmp(name, CFG_RES::kModelKeyName) == 0;
  for (int i = 1; i <= 4; ++i)
    settable = settable || std::strcmp(name, CFG_RES::res_param_str[i]) == 0;
  if (!settable) {
    VAD_LOGE("invalid param: %s", name);
    return vad_res_err::kInvPara;
  }
  fast_mutex_autolock g(&mutex_);
  if (!cfg_.set_para_value(name, value)) {
    VAD_LOGE("Res_setParam | value refused for %s", name);
    return vad_res_err::kInvParaVal;
  }
  return 0;
}

int Res_mgr::Res_getParam(const char* name, char* buf, int len) {
  if (name == nullptr) return null_para("Res_getParam", "param", vad_res_err::kInvParaVal);
  if (buf == nullptr) return null_para("Res_getParam", "value", vad_res_err::kInvParaVal);
  bool readable = false;
  for (int i = 1; i <= 4; ++i)
    readable = readable || std::strcmp(name, CFG_RES::res_param_str[i]) == 0;
  if (!readable) {
    VAD_LOGE("invalid param: %s", name);
    return vad_res_err::kInvPara;
  }
  fast_mutex_autolock g(&mutex_);
  bool fits = false;
  // A value that does not fit the caller's buffer is reported through fits and becomes
  // kInvParaVal.
  cfg_.get_para_value(name, buf, len, &fits);
  if (!fits) {
    VAD_LOGE("Get parameter error, not enough buffer.");
    return vad_res_err::kInvParaVal;
  }
  return 0;
}

int Res_mgr::Res_setResParam(const RES_SET& key, const char* name, const char* value) {
  if (name == nullptr) return null_para("Res_setResParam", "param", vad_res_err::kInvParaVal);
  if (value == nullptr) {
    VAD_LOGE("%s | Engine hasn't init. %s = %d", "Res_setResParam",
             "RES_MGR_ERROR_INVALID_PARA_VALUE", vad_res_err::kInvParaVal);
    return vad_res_err::kInvParaVal;
  }
  if (Res_query(key) == nullptr) {
    VAD_LOGE("Res_setResParam failed");
    return vad_res_err::kNotExist;
  }
  VAD_LOGE("Res_setResParam failed");
  return vad_res_err::kInvParaVal;
}

int Res_mgr::Res_getResParam(const RES_SET& key, const char* name, char* buf, int len) const {
  if (name == nullptr) return null_para("Res_getResParam", "param", vad_res_err::kInvParaVal);
  if (Res_query(key) == nullptr) {
    VAD_LOGE("Res_getResParam failed,res not exist");
    return vad_res_err::kNotExist;
  }
  VAD_LOGE("Res_getResParam failed,check your param");
  return vad_res_err::kInvParaVal;
}

int Res_mgr::Res_updateRes(const RES_SET& key, const void*, int) {
  Res* r = Res_query(key);
  if (r == nullptr) {
    VAD_LOGE("Res_query res failed: Res_type = %s, Res_ID = %d", type_text(key).c_str(),
             key.nResID);
    return vad_res_err::kNotExist;
  }
  // The lock is only tried: if it cannot be had at once the call returns kWriteLock instead of
  // waiting.
  ScopedTryWriteLock lock(r->rw_lock());
  if (!lock.locked()) {
    VAD_LOGE("resSet.szResType_ = %s, try write fail, ret = %d", type_text(key).c_str(),
             vad_res_err::kWriteLock);
    return vad_res_err::kWriteLock;
  }
  VAD_LOGE("Res_updateRes failed, res type = %s", type_text(key).c_str());
  return vad_res_err::kUpdateFail;
}

int Res_mgr::Res_saveRes(const RES_SET& key, char*, int, int& written) {
  Res* r = Res_query(key);
  if (r == nullptr) {
    VAD_LOGE("Res_query res failed: Res_type = %s, Res_ID = %d", type_text(key).c_str(),
             key.nResID);
    return vad_res_err::kNotExist;
  }
  // The caller's count is zeroed only once the key is found; for an absent key it keeps its old
  // value.
  written = 0;
  if (!r->rw_lock()->try_lock_read()) {
    VAD_LOGE("Res_saveRes get read lock failed");
    return vad_res_err::kReadLock;
  }
  r->rw_lock()->unlock_read();
  VAD_LOGE("Res_saveRes failed");
  return vad_res_err::kSaveFail;
}

}  // namespace Kestrum

extern "C" {

void* createVADResMgr() {
  try {
    // The cast to IRes_mgr comes before the conversion to void*, because destroyVADResMgr casts
    // back to that same type. Exceptions are turned into null so that none crosses the C boundary.
    return static_cast<Kestrum::IRes_mgr*>(new Kestrum::Res_mgr);
  } catch (...) {
    return nullptr;
  }
}

// Accepts null, for which delete does nothing. The virtual destructor runs Res_mgr's cleanup,
// which also frees models still in use.
void destroyVADResMgr(void* mgr) {
  try {
    delete static_cast<Kestrum::IRes_mgr*>(mgr);
  } catch (...) {
  }
}
}
