#include "oxa_inst_handle.h"

#include <deque>
#include <new>
#include <vector>

#include "log/logging.h"
#include "oxa_inst_imp.h"

namespace VELM_OXA {

std::set<OxaInstBase*> g_OxaInst;

namespace {
const int kInvHandle = 10012;
// Retired handles wait this long in line before a new session gets one.
const size_t kQuarantine = 64;

int refuse(const char* fn) {
  LOG(ERROR) << fn << " | session handle is not valid Error: ret = " << kInvHandle;
  return kInvHandle;
}
}  // namespace

fast_mutex& engine_state_mutex() {
  static fast_mutex* mu = new fast_mutex();  // outlives every static destructor
  return *mu;
}

CFG_OXA engine_config() {
  fast_mutex_autolock hold(&engine_state_mutex());
  return CFG_OXA::get_inst();
}

void set_engine_config(const CFG_OXA& cfg) {
  fast_mutex_autolock hold(&engine_state_mutex());
  CFG_OXA::get_inst() = cfg;
}

// Retired handles, oldest first; freed when the library is unloaded.
struct HandlePool {
  std::deque<OxaInstHandle*> retired;
  ~HandlePool() {
    for (OxaInstHandle* h : retired) delete h;
  }
  // A handle for a new session: the oldest retired one once the line is
  // long enough, else a new one. Call with the lock held.
  OxaInstHandle* take() {
    if (retired.size() <= kQuarantine) return new OxaInstHandle();
    OxaInstHandle* h = retired.front();
    retired.pop_front();
    return h;
  }
};

namespace {
HandlePool g_pool;
}  // namespace

int OxaInstHandle::create(OxaInterfaceImp* mgr, OxaInstBase** out) {
  OxaInstImp* session = new OxaInstImp(mgr);
  try {
    fast_mutex_autolock hold(&engine_state_mutex());
    OxaInstHandle* h = g_pool.take();
    try {
      g_OxaInst.insert(h);
    } catch (...) {
      g_pool.retired.push_front(h);
      throw;
    }
    h->session_ = session;
    *out = h;
  } catch (...) {
    delete session;
    throw;
  }
  return 0;
}

int OxaInstHandle::destroy(OxaInstBase* handle) {
  OxaInstImp* session;
  {
    fast_mutex_autolock hold(&engine_state_mutex());
    auto it = g_OxaInst.find(handle);
    if (it == g_OxaInst.end()) return refuse("wOxaDestroy");
    g_OxaInst.erase(it);
    OxaInstHandle* h = static_cast<OxaInstHandle*>(handle);
    session = h->session_;
    h->session_ = nullptr;
    g_pool.retired.push_back(h);
  }
  delete session;  // joins the session's worker: outside the lock
  return 0;
}

int OxaInstHandle::destroy_all() {
  std::vector<OxaInstImp*> sessions;
  {
    fast_mutex_autolock hold(&engine_state_mutex());
    sessions.reserve(g_OxaInst.size());
    for (OxaInstBase* b : g_OxaInst) {
      OxaInstHandle* h = static_cast<OxaInstHandle*>(b);
      sessions.push_back(h->session_);
      h->session_ = nullptr;
      g_pool.retired.push_back(h);
    }
    g_OxaInst.clear();
  }
  for (OxaInstImp* s : sessions) {
    LOG(WARNING) << "wOxaUninitialize | a session was still alive at the tear-down: stopped and "
                    "destroyed";
    if (s->isStart()) s->wOxaStop();
    delete s;
  }
  return static_cast<int>(sessions.size());
}

OxaInstImp* OxaInstHandle::live(const OxaInstBase* handle) {
  fast_mutex_autolock hold(&engine_state_mutex());
  if (g_OxaInst.count(const_cast<OxaInstBase*>(handle)) == 0) return nullptr;
  return static_cast<const OxaInstHandle*>(handle)->session_;
}

int OxaInstHandle::wOxaSetParameter(const char* name, const char* value) {
  OxaInstImp* s = live(this);
  return s != nullptr ? s->wOxaSetParameter(name, value) : refuse("wOxaSetParameter");
}

int OxaInstHandle::wOxaGetParameter(const char* name, char* value, int len) {
  OxaInstImp* s = live(this);
  return s != nullptr ? s->wOxaGetParameter(name, value, len) : refuse("wOxaGetParameter");
}

int OxaInstHandle::wOxaStart(const OxaResSet* set, int count) {
  OxaInstImp* s = live(this);
  return s != nullptr ? s->wOxaStart(set, count) : refuse("wOxaStart");
}

int OxaInstHandle::wOxaStop() {
  OxaInstImp* s = live(this);
  return s != nullptr ? s->wOxaStop() : refuse("wOxaStop");
}

int OxaInstHandle::wOxaWrite(const char* data, int bytes, OXA_AUDIO_STATUS status) {
  OxaInstImp* s = live(this);
  return s != nullptr ? s->wOxaWrite(data, bytes, status) : refuse("wOxaWrite");
}

int OxaInstHandle::wOxaGetResult(OxaResult_** result, const char* formats) {
  OxaInstImp* s = live(this);
  return s != nullptr ? s->wOxaGetResult(result, formats) : refuse("wOxaGetResult");
}

}  // namespace VELM_OXA
