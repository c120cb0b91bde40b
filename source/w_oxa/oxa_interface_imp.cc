/*
 * Puts one manager in front of four back ends: the resource manager, the decoder factory,
 * post-processing and voice activity. Resource adds and deletes are routed by type name,
 * engine-wide parameters by the id their name looks up to, and the other resource calls go
 * straight to the resource manager. Failures are logged and returned as codes, and the entry
 * points turn exceptions into a code as well. Two locks matter: vadMutex_ keeps the model list in
 * step with the voice activity module, and engine_state_mutex() covers the fields sessions read;
 * where both are held, vadMutex_ is taken first.
 */
#include "oxa_interface_imp.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cfg_oxa.h"
#include "log/cfg_log.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "oxa_engine_version.h"
#include "oxa_inst_handle.h"
#include "oxa_module_api.h"
#include "postproc/w_postproc_api.h"
#include "res/res_set.h"
#include "util/auto_clean.h"
#include "util/c_number.h"
#include "util/guarded_call.h"
#include "util/oxa_errors.h"
#include "util/regular_file.h"
#include "vad/vad_res_errors.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

// Indexed directly by the session language type, so an index must be checked against 0..12 before
// use. The mapping is not in order: entry 2 gives 5, while entry 5 gives 3.
const int language_table[13] = {0, 1, 5, 6, 7, 3, 8, 9, 10, 12, 13, 11, 14};

// Shared by all managers because it is static; the three refcount methods touch it only under
// mutex_, which guards nothing else here.
int OxaInterfaceImp::nref_count_ = 0;
fast_mutex OxaInterfaceImp::mutex_;

namespace {

// The decoder factory's answer while its entry points are not bound.

// The resource manager's key for a caller's key: type cut to 15 characters.
RES_SET to_res_set(const OxaResSet& k, int skip) {
  // 15 characters plus the terminator written below. Two types that differ only from the 16th
  // character on therefore become the same key, while type_of(), used for routing and logs, keeps
  // the full text.
  char type[16];
  std::memcpy(type, k.szResType, 15);
  type[15] = '\0';
  return make_res_set(k.nResID, type, skip, 0);
}

std::string type_of(const OxaResSet& k) {
  // strnlen stops at the end of the field, so a type that fills it without a NUL is still read
  // within bounds.
  return std::string(k.szResType, strnlen(k.szResType, sizeof k.szResType));
}

// Copies `text` with its NUL into `buf` when it fits into `len` bytes.
bool copy_text(const char* text, char* buf, int len) {
  size_t n = std::strlen(text);
  // The sign of len is tested before the cast, since a negative len would turn into a huge size_t
  // and pass. The terminator counts: "abc" needs len 4, and len 3 is refused with buf untouched.
  if (len < 1 || n + 1 > static_cast<size_t>(len)) return false;
  std::memcpy(buf, text, n + 1);
  return true;
}

// The checks every parameter call of the manager makes first: a resource
// manager, a parameter name and a value place. Returns 0 or the engine's code.
int check_param_call(const void* resMgr, const char* param, const void* value,
                     const char* valueName) {
  // The order decides which code a caller sees when several arguments are bad: a missing manager
  // wins over a missing name, and that over a missing value. valueName serves only the log text.
  if (resMgr == nullptr) {
    LOG(ERROR) << "pResMgr_ handle is NULL. OxaErr_InvCall=" << engine_err::kInvCall;
    return engine_err::kInvCall;
  }
  if (param == nullptr) {
    LOG(ERROR) << " para param is NULL. OxaErr_InvPara=" << engine_err::kInvPara;
    return engine_err::kInvPara;
  }
  if (value == nullptr) {
    LOG(ERROR) << " para " << valueName
               << " is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  return 0;
}

// The voice activity module's key of the model the caller names by `id`.
Kestrum::RES_SET vad_key(int32_t id, int32_t mode) {
  Kestrum::RES_SET key;
  // Zeroing the whole key first is what terminates both names, because the strncpy calls below
  // stop one byte short of each field's size.
  std::memset(&key, 0, sizeof key);
  key.nResMode = mode;
  key.nResID = id;
  std::strncpy(key.szResType_, "MLP_VAD", sizeof key.szResType_ - 1);
  std::strncpy(key.szResName_, "OXA", sizeof key.szResName_ - 1);
  return key;
}

// The placeholder for "no model". Its id is 0, which a real model may also have, so code that
// tests for a kept model has to compare the type with "MLP_VAD" and not rely on the id.
Kestrum::RES_SET no_vad_key() {
  Kestrum::RES_SET key;
  std::memset(&key, 0, sizeof key);
  std::strncpy(key.szResType_, "undefined", sizeof key.szResType_ - 1);
  return key;
}

}  // namespace

// Meant to be called from inside a catch handler, while the exception is still current. Passing
// kInvCall in both code positions gives callers one code whatever was thrown.
int engine_exception_code(const char* fn) {
  return oxa_err::code_of_exception(fn, engine_err::kInvCall, engine_err::kInvCall);
}

OxaInterfaceImp::OxaInterfaceImp(const char* pWorkDir)
    : pResMgr_(nullptr), pDecMgr_(nullptr), bPostProcInit_(false), bVadInit_(false) {
  // The key gets a defined value before anything below can fail or return early, so session_view()
  // has no uninitialised key to copy.
  vadResSet_ = no_vad_key();
  PerfLogRpt perf("OxaInterfaceImp");
  // The destructor does not run for an object whose constructor throws, so until release() this
  // guard is what undoes a half-made manager.
  sp::AutoClean guard;
  // Binding comes first because createOxaResMgr and the destroyOxaResMgr_ pointer handed to the
  // guard are used right after it.
  bind_res_api();
  // Each clean-up is armed before its manager is made, so that a manager
  // made is never left behind by a clean-up that memory ran out for.
  guard.add(
      new sp::AutoClean::Destroy<IRes_mgr, void (*)(IRes_mgr*)>(&pResMgr_, &destroyOxaResMgr_));
  pResMgr_ = createOxaResMgr(pWorkDir);
  // A missing resource manager is only logged and construction goes on; the resource and parameter
  // calls test pResMgr_ themselves and answer kInvCall.
  if (pResMgr_ == nullptr) LOG(ERROR) << "OxaInterfaceImp | create ResMgr inst failed";

  LOG(INFO) << "OxaInterfaceImp | OXA: wOxaDecInitialize";
  bind_dec_api();
  // The guard gets the address of pDecMgr_, not its value, as the pointer is still null at this
  // point and is filled in by the call below.
  guard.add(new sp::AutoClean::Destroy<DecInterface, int (*)(DecInterface*)>(
      &pDecMgr_, &wOxaDecUninitialize_));
  int ret = wOxaDecInitialize(&pDecMgr_, pWorkDir);
  // Both conditions are needed: a return of 0 with no factory delivered counts as a failure too.
  if (ret != 0 || pDecMgr_ == nullptr) {
    // The guard undoes both managers; start-up, finding none, fails.
    LOG(ERROR) << "OxaInterfaceImp | wDecInitialize err " << error_ret(ret);
    return;
  }
  // From here on ownership lies with the object, and the destructor does the tear-down. Leaving
  // this out would destroy both managers as the constructor returns.
  guard.release();
}

OxaInterfaceImp::~OxaInterfaceImp() {
  // Tear-down runs in the reverse order of construction, decoder factory before resource manager.
  // The entry points are tested because they are pointers that may not have been bound.
  if (wOxaDecUninitialize_ != nullptr && pDecMgr_ != nullptr) {
    int ret = wOxaDecUninitialize_(pDecMgr_);
    if (ret != 0) LOG(ERROR) << "~OxaInterfaceImp | wDecUninitialize err";
  }
  pDecMgr_ = nullptr;
  if (destroyOxaResMgr_ != nullptr) destroyOxaResMgr_(pResMgr_);
  pResMgr_ = nullptr;
}

int OxaInterfaceImp::increase_refcount() {
  fast_mutex_autolock hold(&mutex_);
  return ++nref_count_;
}

int OxaInterfaceImp::decrease_refcount() {
  fast_mutex_autolock hold(&mutex_);
  // With a count of 1, the first call returns 0 and the next returns -1, so a caller can tell the
  // last matched tear-down from an unmatched one.
  if (nref_count_ <= 0) return -1;
  return --nref_count_;
}

int OxaInterfaceImp::refcount() {
  fast_mutex_autolock hold(&mutex_);
  return nref_count_;
}

int OxaInterfaceImp::wOxaCreate(OxaInstBase** ppOxaInst) try {
  if (ppOxaInst == nullptr) {
    LOG(ERROR) << "ppOxaInst handle is NULL. OxaErr_InvHandle=" << engine_err::kInvHandle;
    return engine_err::kInvHandle;
  }
  // A session that cannot be made whole (no memory, no thread) is not
  // handed out: the call returns the code and leaves nothing behind.
  *ppOxaInst = nullptr;
  OxaInstHandle::create(this, ppOxaInst);
  LOG(INFO) << "wOxaCreate | Oxa Create | success";
  return 0;
} catch (...) {
  return engine_exception_code("wOxaCreate");
}

// A pointer that is not a live session is refused, never dereferenced.
int OxaInterfaceImp::wOxaDestroy(OxaInstBase* pOxaInst) try {
  if (pOxaInst == nullptr) {
    LOG(ERROR) << "pOxaInst handle is NULL. OxaErr_InvCall=" << engine_err::kInvCall;
    return engine_err::kInvCall;
  }
  // The check for a live session happens inside destroy(); only null is caught here, and the other
  // pointers are passed on as they came.
  return OxaInstHandle::destroy(pOxaInst);
} catch (...) {
  return engine_exception_code("wOxaDestroy");
}

OxaInterfaceImp::SessionView OxaInterfaceImp::session_view() const {
  // All three fields are copied under one lock, so a reader can't pair a flag from before a change
  // with a key from after it. The lock is released on return, which means the copy may be out of
  // date by the time it is used.
  fast_mutex_autolock hold(&engine_state_mutex());
  SessionView v;
  v.vadInit = bVadInit_;
  v.postProcInit = bPostProcInit_;
  v.vadKey = vadResSet_;
  return v;
}

void OxaInterfaceImp::post_proc_failed() {
  fast_mutex_autolock hold(&engine_state_mutex());
  bPostProcInit_ = false;
}

void OxaInterfaceImp::reapply_kept_vad_settings() {
  // Both callers hold vadMutex_, so the kept model can't be deleted between this copy and the add
  // below. They must not hold engine_state_mutex() here, since session_view() takes it.
  Kestrum::RES_SET kept = session_view().vadKey;
  // With the "undefined" placeholder there is no model whose settings could be restored.
  if (std::strcmp(kept.szResType_, "MLP_VAD") != 0) return;
  // Adding a key that is loaded loads nothing and applies that model's
  // settings again; from memory, so that no file is opened.
  kept.nResMode = 1;
  static const char kNoData[1] = {0};
  const int ret = wVadResourceAdd(&kept, kNoData, 0, 1);
  // A failure is logged but not returned: the caller's own add or delete has already been decided,
  // and its result should not change.
  if (ret != 0) {
    LOG(ERROR) << "wOxaResourceAdd | settings of voice activity model " << kept.nResID
               << " not applied again" << error_ret(ret);
  }
}

// A failed add changes nothing: a model that loaded before its settings were
// refused is taken out again, and the kept model stays what sessions start on.
int OxaInterfaceImp::add_vad_model(const OxaResSet& resKey, const char* szRes, int32_t mode,
                                   uint32_t offset, uint32_t nLen) {
  // Tested before vadMutex_ is taken; session_view() has let go of its own lock by the time it
  // returns.
  if (!session_view().vadInit) {
    LOG(ERROR) << "Cannot add vad resource even if it is specified, please check your config"
               << error_ret(engine_err::kInvCall);
    return engine_err::kInvCall;
  }
  // Held through the module call and the list change together, so two adds of the same id can't
  // both pass the duplicate check.
  fast_mutex_autolock serial(&vadMutex_);
  for (const Kestrum::RES_SET& m : vadModels_) {
    // Refusing a duplicate up front also protects the loaded model: the failure path below deletes
    // by key, and for a repeated id that could hit the model already in use.
    if (m.nResID == resKey.nResID) {
      LOG(ERROR) << "wOxaResourceAdd | voice activity model " << resKey.nResID
                 << " is loaded already: delete it first"
                 << error_ret(Kestrum::vad_res_err::kAlreadyExist);
      return Kestrum::vad_res_err::kAlreadyExist;
    }
  }
  Kestrum::RES_SET key = vad_key(resKey.nResID, mode);
  // Room first: once the module holds the model, the manager records it.
  vadModels_.reserve(vadModels_.size() + 1);
  const int ret = wVadResourceAdd(&key, szRes, offset, nLen);
  if (ret != 0) {
    // The result is ignored on purpose, because the caller needs the code of the failed add, not
    // that of the clean-up.
    wVadResourceDelete(&key);  // 20001 when the model never loaded
    reapply_kept_vad_settings();
    return ret;
  }
  vadModels_.push_back(key);
  // Taken only now, after the slow module call, so sessions reading the key aren't held up while a
  // model loads.
  fast_mutex_autolock hold(&engine_state_mutex());
  vadResSet_ = key;
  return 0;
}

int OxaInterfaceImp::delete_vad_model(int32_t id) {
  fast_mutex_autolock serial(&vadMutex_);
  size_t i = 0;
  while (i < vadModels_.size() && vadModels_[i].nResID != id) ++i;
  // The id must be in this manager's own list; an unknown one is refused without asking the
  // module.
  if (i == vadModels_.size()) {
    LOG(ERROR) << "wOxaResourceDelete | no voice activity model " << id << " is loaded"
               << error_ret(Kestrum::vad_res_err::kNotExist);
    return Kestrum::vad_res_err::kNotExist;
  }
  const int ret = wVadResourceDelete(&vadModels_[i]);
  // When the module refuses, the list and the kept key stay as they were, so the model still
  // counts as loaded.
  if (ret != 0) return ret;
  vadModels_.erase(vadModels_.begin() + static_cast<std::ptrdiff_t>(i));
  bool keptGone;
  {
    fast_mutex_autolock hold(&engine_state_mutex());
    // The type is compared because the placeholder key has id 0 as well. With models 3, 5 and 7
    // loaded and 7 kept, deleting 7 moves the kept key to 5, while deleting 3 leaves it at 7.
    keptGone = vadResSet_.nResID == id && std::strcmp(vadResSet_.szResType_, "MLP_VAD") == 0;
    if (keptGone) vadResSet_ = vadModels_.empty() ? no_vad_key() : vadModels_.back();
  }
  // Called after the block above has closed, since it takes engine_state_mutex() again through
  // session_view(). The flag carries the decision out of that block.
  if (keptGone) reapply_kept_vad_settings();
  return 0;
}

int OxaInterfaceImp::wOxaResourceAdd(OxaResSet& resKey, const char* szRes, const char* option,
                                     uint32_t offset, uint32_t nLen, OxaResSet* deps, int nDeps,
                                     int skip) try {
  if (pResMgr_ == nullptr) {
    LOG(ERROR) << "pResMgr_ handle is NULL. OxaErr_InvCall=" << engine_err::kInvCall;
    return engine_err::kInvCall;
  }
  if (szRes == nullptr) {
    LOG(ERROR) << " para szRes is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  if (nLen == 0) {
    LOG(ERROR) << " para nLen is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  // Negative ids are the resource manager's own, given to the sections of a
  // network.
  if (resKey.nResID < 0) {
    LOG(ERROR) << "wOxaResourceAdd | negative resource id: " << resKey.nResID
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  // Together with the next check this means that deps is null exactly when nDeps is 0, so the loop
  // further down never indexes a null array. A negative nDeps is refused either way.
  if (deps == nullptr && nDeps != 0) {
    LOG(ERROR) << "Dependent resource count should be 0 when dependent resource is NULL Error: "
                  "ret = "
               << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  if (deps != nullptr && nDeps < 1) {
    LOG(ERROR) << "Dependent resource count should not be greater than 0 when dependent "
                  "resource is not NULL"
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  const std::string type = type_of(resKey);
  RES_SET key = to_res_set(resKey, skip);
  std::vector<RES_SET> depKeys;
  for (int i = 0; i < nDeps; ++i) depKeys.push_back(to_res_set(deps[i], 0));
  // Points into depKeys, so the vector must not grow or go out of scope before the resource
  // manager call has returned.
  const RES_SET* depPtr = depKeys.empty() ? nullptr : depKeys.data();

  // A substring match, unlike the exact match for "MLP_VAD". This branch returns before option is
  // looked at, and neither offset nor the dependencies are passed on.
  if (type.find("PPROC") != std::string::npos) {
    const char* langText = nullptr;
    char lang[64] = {0};
    int r1 = ppGetParameter(nullptr, "wpostproc_param_languagetype", &langText);
    // The buffer is zero-filled and one byte is held back, so the copy stays terminated. If the
    // language can't be read, the text stays empty and strtol yields 0; the resource is still
    // added with that language.
    if (r1 == 0 && langText != nullptr) std::strncpy(lang, langText, sizeof lang - 1);
    // Base 0 lets the text choose its own base: "12" gives 12, "0x10" gives 16 and "010" gives 8.
    int language = static_cast<int>(std::strtol(lang, nullptr, 0));
    int r2 = ppResourceAdd(type.c_str(), szRes, language, skip);
    return oxa_err::first_error(r1, r2);
  }

  int ret = 0;
  const bool isVad = type == "MLP_VAD";
  // option is null-tested in each branch, so a null one falls through to the unsupported case. For
  // voice activity the source becomes the key's mode: 1 for memory, 0 for a file.
  if (option != nullptr && std::strcmp(option, "FromMemory") == 0) {
    ret = isVad ? add_vad_model(resKey, szRes, 1, offset, nLen)
                : pResMgr_->Res_addM(key, szRes, nLen, depPtr, nDeps, 0, nullptr, 255);
  } else if (option != nullptr && std::strcmp(option, "FromFile") == 0) {
    ret = isVad ? add_vad_model(resKey, szRes, 0, offset, nLen)
                : pResMgr_->Res_add(key, szRes, offset, nLen, depPtr, nDeps);
  } else if (option != nullptr && std::strcmp(option, "FromFileNonLoad") == 0) {
    // Voice activity models have no deferred form here, so this option is refused for them; other
    // types make the same Res_add call as "FromFile".
    ret = isVad ? engine_err::kNotSupported
                : pResMgr_->Res_add(key, szRes, offset, nLen, depPtr, nDeps);
  } else {
    LOG(ERROR) << "wOxaResourceAdd | option = " << (option ? option : "NULL") << ", don't support"
               << error_ret(engine_err::kNotSupported);
    return engine_err::kNotSupported;
  }
  if (ret != 0) {
    LOG(ERROR) << "wOxaResourceAdd | resource add failed, ResType = " << type
               << ", ResID = " << resKey.nResID << error_ret(ret);
  }
  return ret;
} catch (...) {
  return engine_exception_code("wOxaResourceAdd");
}

int OxaInterfaceImp::wOxaResourceDelete(OxaResSet& resKey) try {
  if (pResMgr_ == nullptr) {
    LOG(ERROR) << "pResMgr_ handle is NULL. OxaErr_InvCall=" << engine_err::kInvCall;
    return engine_err::kInvCall;
  }
  const std::string type = type_of(resKey);
  const SessionView view = session_view();
  int ret;
  if (type.find("PPROC") != std::string::npos) {
    ret = ppResourceDel(type.c_str());
  } else if (type == "MLP_VAD" && view.vadInit) {
    // delete_vad_model() takes its own locks, and the view above is a copy, so no lock is held at
    // this point.
    ret = delete_vad_model(resKey.nResID);
  } else {
    ret = pResMgr_->Res_delete(to_res_set(resKey, 0));
  }
  if (ret != 0) {
    LOG(ERROR) << "wOxaResourceDelete | resource delete failed, ResType = " << type
               << ", ResID = " << resKey.nResID << error_ret(ret);
  }
  return ret;
} catch (...) {
  return engine_exception_code("wOxaResourceDelete");
}

int OxaInterfaceImp::wOxaResourceUpdate(OxaResSet& resKey, const char* address, uint32_t offset,
                                        uint32_t nLen, const char* option) try {
  if (pResMgr_ == nullptr) {
    LOG(ERROR) << "pResMgr_ handle is NULL. OxaErr_InvCall=" << engine_err::kInvCall;
    return engine_err::kInvCall;
  }
  if (address == nullptr) {
    LOG(ERROR) << " para address is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  if (nLen == 0) {
    LOG(ERROR) << "wOxaResourceUpdateparameter invalid, offset = " << offset << ", nLen = 0"
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  // The resource manager takes the length as a signed 32-bit count.
  if (nLen > static_cast<uint32_t>(INT32_MAX)) {
    LOG(ERROR) << "wOxaResourceUpdate | nLen too large, nLen = " << nLen
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  // Update, save and the two parameter calls don't look at the type: the key goes to the resource
  // manager even for post-processing or voice activity names.
  RES_SET key = to_res_set(resKey, 0);
  // "ReplaceFromFile" and "ReplaceFromMemory" hand over a whole new grammar
  // that takes the old one's place; the other two a slot update.
  const bool replace = option != nullptr && (std::strcmp(option, "ReplaceFromFile") == 0 ||
                                             std::strcmp(option, "ReplaceFromMemory") == 0);
  // Skipping the 7 characters of "Replace" turns "ReplaceFromFile" into "FromFile", so the source
  // is chosen by one pair of comparisons for all four options. A null option stays null and ends
  // in the unsupported case.
  const char* source = replace ? option + std::strlen("Replace") : option;
  // Both source branches go through this lambda, so replacing and updating differ in one place
  // only. The cast to int relies on the INT32_MAX check above.
  auto apply = [&](const char* data) {
    return replace ? pResMgr_->Res_replace(key, data, static_cast<int>(nLen))
                   : pResMgr_->Res_updateRes(key, data, static_cast<int>(nLen));
  };
  int ret;
  if (source != nullptr && std::strcmp(source, "FromFile") == 0) {
    FILE* f = sp::fopen_regular(address);
    if (f == nullptr) {
      LOG(ERROR) << "wOxaResourceUpdate | open file failed" << error_ret(engine_err::kInvParaVal);
      return engine_err::kInvParaVal;
    }
    // A region that runs past the end of the file is refused before any
    // buffer of its length is made.
    struct stat st;
    // offset is compared first so that the subtraction can't wrap below zero. For a file of 100
    // bytes, offset 40 with nLen 60 fits and nLen 61 does not; offset 101 fails before any
    // subtraction.
    const bool fits = fstat(fileno(f), &st) == 0 && st.st_size >= 0 &&
                      offset <= static_cast<uint64_t>(st.st_size) &&
                      nLen <= static_cast<uint64_t>(st.st_size) - offset;
    std::vector<char> buf;
    size_t got = 0;
    // The resize may run out of memory, and a plain FILE* is not closed by unwinding, so the
    // handler closes it and passes the exception on to the catch-all.
    try {
      if (fits) {
        buf.resize(nLen);
        if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0)
          got = std::fread(buf.data(), 1, nLen, f);
      }
    } catch (...) {
      std::fclose(f);
      throw;
    }
    std::fclose(f);
    // One test covers a region that doesn't fit, a failed seek and a short read. In the first two,
    // got is still 0, which can't equal nLen because a zero length was refused earlier.
    if (got != nLen) {
      LOG(ERROR) << "wOxaResourceUpdate | fread failed, nResSize = " << nLen
                 << error_ret(engine_err::kInvParaVal);
      return engine_err::kInvParaVal;
    }
    ret = apply(buf.data());
  } else if (source != nullptr && std::strcmp(source, "FromMemory") == 0) {
    // Here address is the data itself rather than a path, and the caller must keep nLen bytes
    // readable there during the call.
    ret = apply(address);
  } else {
    LOG(ERROR) << "OxaInterfaceImp::wOxaResourceUpdate | err, option = "
               << (option ? option : "NULL") << " not support "
               << error_ret(engine_err::kNotSupported);
    return engine_err::kNotSupported;
  }
  if (ret != 0) LOG(ERROR) << "wOxaResourceUpdate | update resource failed" << error_ret(ret);
  return ret;
} catch (...) {
  return engine_exception_code("wOxaResourceUpdate");
}

int OxaInterfaceImp::wOxaResourceSave(OxaResSet& resKey, char* pDst, int maxLen, int& outLen) try {
  if (pResMgr_ == nullptr) {
    LOG(ERROR) << "pResMgr_ handle is NULL. OxaErr_InvCall=" << engine_err::kInvCall;
    return engine_err::kInvCall;
  }
  if (pDst == nullptr) {
    LOG(ERROR) << " para pDst is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  if (maxLen <= 0) {
    LOG(ERROR) << "wOxaResourceSave | maxLen should not be negative"
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  // Set only once the arguments have passed, so a refused call leaves the caller's outLen as it
  // was.
  outLen = 0;
  return pResMgr_->Res_saveRes(to_res_set(resKey, 0), pDst, maxLen, outLen);
} catch (...) {
  return engine_exception_code("wOxaResourceSave");
}

int OxaInterfaceImp::wOxaResourceSetParameter(OxaResSet& resKey, const char* param,
                                              const char* value) try {
  // The check returns 0 when all is well, so the if both declares the code and returns it only
  // when it is an error.
  if (const int bad = check_param_call(pResMgr_, param, value, "value")) return bad;
  int ret = pResMgr_->Res_setResParam(to_res_set(resKey, 0), param, value);
  if (ret != 0) {
    LOG(ERROR) << "wOxaResourceSetParameter | setResParam err, ResType = " << type_of(resKey)
               << ", ResID = " << resKey.nResID << ", param = " << param << error_ret(ret);
  }
  return ret;
} catch (...) {
  return engine_exception_code("wOxaResourceSetParameter");
}

int OxaInterfaceImp::wOxaResourceGetParameter(OxaResSet& resKey, const char* param, char* value,
                                              int nLen) try {
  if (const int bad = check_param_call(pResMgr_, param, value, "value")) return bad;
  int ret = pResMgr_->Res_getResParam(to_res_set(resKey, 0), param, value, nLen);
  if (ret != 0) {
    LOG(ERROR) << "wOxaResourceGetParametergetResParam err, ResType = " << type_of(resKey)
               << ", ResID = " << resKey.nResID << ", param = " << param << error_ret(ret);
  }
  return ret;
} catch (...) {
  return engine_exception_code("wOxaResourceGetParameter");
}

int OxaInterfaceImp::wOxaSetParameter(const char* param, const char* paramValue) try {
  if (const int bad = check_param_call(pResMgr_, param, paramValue, "paramValue")) return bad;
  // Handled before the id lookup, so this name works whatever the parameter table contains and
  // doesn't need any module to be bound.
  if (std::strcmp(param, "wlog_param_log_level") == 0) {
    // Kept for the next logger set-up, which knows the levels -1 to 3.
    int32_t level = 0;
    // Two different codes result: text that is not a number gives kInvPara, while a number outside
    // the range, such as 4, gives kInvParaVal.
    if (!sp::parse_int32(paramValue, &level)) {
      LOG(ERROR) << "wOxaSetParameter | wLogParameter err, param = wlog_param_log_level, "
                    "paramValue = "
                 << paramValue << error_ret(engine_err::kInvPara);
      return engine_err::kInvPara;
    }
    if (level < -1 || level > 3) {
      LOG(ERROR) << "wOxaSetParameter | log level out of range -1..3: " << paramValue
                 << error_ret(engine_err::kInvParaVal);
      return engine_err::kInvParaVal;
    }
    CFG_LOG::get_inst().log_level = level;
    return 0;
  }
  // A negative id means the name is unknown. That is kept apart from a known name that no module
  // takes at this level, which ends as kNotSupported.
  int id = oxa_param_id(param, oxa_pid::kLastLookup);
  if (id < 0) {
    LOG(ERROR) << "wOxaSetParameter | invalid para: " << param << error_ret(engine_err::kInvPara);
    return engine_err::kInvPara;
  }
  int ret;
  // Holds the log fragment naming the module that was asked, so that one message after the
  // branches serves all three.
  const char* what;
  if (oxa_pid::is_dec(id)) {
    // The entry point is null until bound; answering kNotInit avoids a call through a null
    // pointer.
    ret = wOxaDecSetParameter_ ? wOxaDecSetParameter_(param, paramValue) : dec_err::kNotInit;
    what = " | wDecSetParameter err, param = ";
  } else if (oxa_pid::is_res(id)) {
    ret = pResMgr_->Res_setParam(param, paramValue);
    what = " | wResSetParameter err, param = ";
  } else if (oxa_pid::is_pp(id)) {
    ret = ppSetParameter(nullptr, param, paramValue);
    what = " | wPostprocSetParameter err, param = ";
  } else {
    LOG(ERROR) << "wOxaSetParameter | param: " << param << ", not supported by interface level"
               << error_ret(engine_err::kNotSupported);
    return engine_err::kNotSupported;
  }
  if (ret != 0) {
    LOG(ERROR) << "wOxaSetParameter" << what << param << ", paramValue = " << paramValue
               << error_ret(ret);
  }
  return ret;
} catch (...) {
  return engine_exception_code("wOxaSetParameter");
}

int OxaInterfaceImp::wOxaGetParameter(const char* param, char* paramValue, int nLen) try {
  if (const int bad = check_param_call(pResMgr_, param, paramValue, "paramValue")) return bad;
  int id = oxa_param_id(param, oxa_pid::kLastLookup);
  if (id < 0) {
    LOG(ERROR) << "wOxaGetParameter | invalid para: " << param << error_ret(engine_err::kInvPara);
    return engine_err::kInvPara;
  }
  int ret;
  // Answered from a constant, without asking a module, and tested ahead of the range checks.
  if (id == oxa_pid::kEngineVersion) {
    if (!copy_text(kOxaEngineVersion, paramValue, nLen)) {
      LOG(ERROR) << "wOxaGetParameter | nParamLen greater than nLen err"
                 << error_ret(engine_err::kBufTooSmall);
      return engine_err::kBufTooSmall;
    }
    return 0;
  } else if (oxa_pid::is_dec(id)) {
    // The decoder answers 0 without writing for the names it does not report:
    // the caller still gets a terminated (empty) text.
    if (nLen >= 1) paramValue[0] = '\0';
    ret = wOxaDecGetParameter_ ? wOxaDecGetParameter_(param, paramValue, nLen) : dec_err::kNotInit;
    if (ret != 0) {
      LOG(ERROR) << "wOxaGetParameter | wDecGetParameter err, param = " << param << error_ret(ret);
      return ret;
    }
  } else if (oxa_pid::is_res(id)) {
    ret = pResMgr_->Res_getParam(param, paramValue, nLen);
    if (ret != 0) {
      LOG(ERROR) << "wOxaGetParameter | wResGetParameter err, param =" << param << error_ret(ret);
      return ret;
    }
  } else if (oxa_pid::is_pp(id)) {
    // The module hands out a pointer to its own text, so unlike the decoder and resource cases the
    // copy into the caller's buffer, with its length check, is made here.
    const char* text = nullptr;
    ret = ppGetParameter(nullptr, param, &text);
    if (ret != 0) {
      LOG(ERROR) << "wOxaGetParameter | wPostprocGetParameter err, param = " << param
                 << error_ret(ret);
      return ret;
    }
    // A successful call with no text becomes an empty string, which still needs nLen of at least 1
    // for the terminator.
    if (!copy_text(text != nullptr ? text : "", paramValue, nLen)) {
      LOG(ERROR) << "wOxaGetParameter | nParamLen greater than nLen err"
                 << error_ret(engine_err::kBufTooSmall);
      return engine_err::kBufTooSmall;
    }
  } else {
    LOG(ERROR) << "wOxaGetParameter | param: " << param << ", not supported by interface level"
               << error_ret(engine_err::kNotSupported);
    return engine_err::kNotSupported;
  }
  // Only decoder and resource parameters can arrive here with nLen below 1, since copy_text() has
  // already refused that for the others. Even when the module answered 0, the caller then learns
  // that its buffer had no room.
  if (nLen < 1) {
    LOG(ERROR) << "wOxaGetParameter | nParamLen greater than nLen err"
               << error_ret(engine_err::kBufTooSmall);
    return engine_err::kBufTooSmall;
  }
  return 0;
} catch (...) {
  return engine_exception_code("wOxaGetParameter");
}

}  // namespace VELM_OXA
