#include "oxa_inst_handle.h"

#include <deque>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "log/logging.h"
#include "oxa_inst_imp.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

std::set<OxaInstBase*> g_OxaInst;

namespace {
// Retired handles wait this long in line before a new session gets one.
const size_t kQuarantine = 64;

int refuse(const char* fn) {
  LOG(ERROR) << fn << " | session handle is not valid" << error_ret(engine_err::kInvHandle);
  return engine_err::kInvHandle;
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
  // Lists a handle for a new session as live and returns it: the oldest
  // retired one once the line is long enough, else a new one. A listing
  // that memory runs out for throws with nothing taken or made. Call with
  // the lock held.
  OxaInstHandle* take_listed(std::set<OxaInstBase*>* live) {
    const bool reuse = retired.size() > kQuarantine;
    std::unique_ptr<OxaInstHandle> made(reuse ? nullptr : new OxaInstHandle());
    OxaInstHandle* h = reuse ? retired.front() : made.get();
    live->insert(h);
    if (reuse) retired.pop_front();
    made.release();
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
    OxaInstHandle* h = g_pool.take_listed(&g_OxaInst);
    h->session_ = session;
    *out = h;
  } catch (...) {
    delete session;
    throw;
  }
  return 0;
}

OxaInstImp* OxaInstHandle::retire() {
  g_OxaInst.erase(this);
  // Calls already inside the session finish first; new ones are refused,
  // since the handle is no longer in the list.
  while (users_ > 0) idle_.wait(&engine_state_mutex());
  OxaInstImp* session = session_;
  session_ = nullptr;
  try {
    g_pool.retired.push_back(this);
  } catch (const std::bad_alloc&) {
    // No room in the line: freed now (no call is inside and none can come),
    // at the cost of its address perhaps coming back sooner.
    delete this;
  }
  return session;
}

int OxaInstHandle::destroy(OxaInstBase* handle) {
  OxaInstImp* session;
  {
    fast_mutex_autolock hold(&engine_state_mutex());
    if (g_OxaInst.count(handle) == 0) return refuse("wOxaDestroy");
    session = static_cast<OxaInstHandle*>(handle)->retire();
  }
  delete session;  // joins the session's worker: outside the lock
  return 0;
}

int OxaInstHandle::destroy_all() {
  std::vector<OxaInstImp*> sessions;
  {
    fast_mutex_autolock hold(&engine_state_mutex());
    sessions.reserve(g_OxaInst.size());
    while (!g_OxaInst.empty())
      sessions.push_back(static_cast<OxaInstHandle*>(*g_OxaInst.begin())->retire());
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

// A session call's hold on its session: the session behind a live handle,
// counted as in use until the call returns, or null.
class SessionUse {
 public:
  SessionUse(const OxaInstBase* handle, const char* fn) : handle_(nullptr), session_(nullptr) {
    {
      fast_mutex_autolock hold(&engine_state_mutex());
      if (g_OxaInst.count(const_cast<OxaInstBase*>(handle)) != 0) {
        handle_ = const_cast<OxaInstHandle*>(static_cast<const OxaInstHandle*>(handle));
        session_ = handle_->session_;
        ++handle_->users_;
      }
    }
    if (handle_ == nullptr) refuse(fn);
  }
  ~SessionUse() {
    if (handle_ == nullptr) return;
    fast_mutex_autolock hold(&engine_state_mutex());
    if (--handle_->users_ == 0) handle_->idle_.notify_one();
  }
  OxaInstImp* session() const { return session_; }

 private:
  SessionUse(const SessionUse&) = delete;
  SessionUse& operator=(const SessionUse&) = delete;
  OxaInstHandle* handle_;
  OxaInstImp* session_;
};

int OxaInstHandle::wOxaSetParameter(const char* name, const char* value) {
  SessionUse use(this, "wOxaSetParameter");
  return use.session() != nullptr ? use.session()->wOxaSetParameter(name, value)
                                  : engine_err::kInvHandle;
}

int OxaInstHandle::wOxaGetParameter(const char* name, char* value, int len) {
  SessionUse use(this, "wOxaGetParameter");
  return use.session() != nullptr ? use.session()->wOxaGetParameter(name, value, len)
                                  : engine_err::kInvHandle;
}

int OxaInstHandle::wOxaStart(const OxaResSet* set, int count) {
  SessionUse use(this, "wOxaStart");
  return use.session() != nullptr ? use.session()->wOxaStart(set, count) : engine_err::kInvHandle;
}

int OxaInstHandle::wOxaStop() {
  SessionUse use(this, "wOxaStop");
  return use.session() != nullptr ? use.session()->wOxaStop() : engine_err::kInvHandle;
}

int OxaInstHandle::wOxaWrite(const char* data, int bytes, OXA_AUDIO_STATUS status) {
  SessionUse use(this, "wOxaWrite");
  return use.session() != nullptr ? use.session()->wOxaWrite(data, bytes, status)
                                  : engine_err::kInvHandle;
}

int OxaInstHandle::wOxaGetResult(OxaResult_** result, const char* formats) {
  SessionUse use(this, "wOxaGetResult");
  return use.session() != nullptr ? use.session()->wOxaGetResult(result, formats)
                                  : engine_err::kInvHandle;
}

}  // namespace VELM_OXA
