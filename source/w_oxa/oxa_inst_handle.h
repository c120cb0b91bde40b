// VELM_OXA::OxaInstHandle: the session pointer that the manager's wOxaCreate
// hands out, and the process-wide list of live sessions (g_OxaInst) behind
// it. Every session call and wOxaDestroy looks its handle up in the list
// under one lock and refuses a handle that is not alive (destroyed, dropped
// by the engine's tear-down, never issued) with 10012, without touching any
// session. Handles are never freed while the library is loaded: a retired
// handle is kept aside and given to a new session only after many others
// retired, so a stale pointer still reaches an object that can refuse.
//
// The same lock guards the rest of the engine's process-wide state that
// session calls read: the manager's voice activity key and module flags, and
// the engine configuration record. Session code never runs under it.
#pragma once

#include <set>

#include "cfg_oxa.h"
#include "thr/simple_mutex.h"
#include "w_oxa/oxa_inst_base.h"

namespace VELM_OXA {

class OxaInstImp;
class OxaInterfaceImp;

class OxaInstHandle : public OxaInstBase {
 public:
  // Makes a session of `mgr` and hands out its handle; 0 or 10012.
  static int create(OxaInterfaceImp* mgr, OxaInstBase** out);
  // Destroys the live session behind `handle` once no other call is inside
  // it; 10012 when it is not alive.
  static int destroy(OxaInstBase* handle);
  // Stops and destroys every live session (the engine's last tear-down),
  // one WARNING line each; returns how many there were.
  static int destroy_all();
  // The live session behind `handle`, or null. A handle that is not in the
  // list is compared, never dereferenced. The session is not held: for tests
  // and benchmarks that use it while no other thread destroys it.
  static OxaInstImp* live(const OxaInstBase* handle);

  int wOxaSetParameter(const char* name, const char* value) override;
  int wOxaGetParameter(const char* name, char* value, int len) override;
  int wOxaStart(const OxaResSet* set, int count) override;
  int wOxaStop() override;
  int wOxaWrite(const char* data, int bytes, OXA_AUDIO_STATUS status) override;
  int wOxaGetResult(OxaResult_** result, const char* formats) override;

 private:
  OxaInstHandle() : session_(nullptr), users_(0) {}
  OxaInstHandle(const OxaInstHandle&) = delete;
  OxaInstHandle& operator=(const OxaInstHandle&) = delete;
  friend struct HandlePool;
  friend class SessionUse;

  // Takes the handle out of the list (it must be there), waits until no
  // call is inside its session and retires it (lines it up, or frees it
  // when memory runs out for the line). Call with the lock held exactly
  // once; returns the session, which the caller deletes. Never throws.
  OxaInstImp* retire();

  OxaInstImp* session_;  // null while retired
  int users_;            // calls inside the session; guarded by the lock
  CondVariable idle_;    // signalled when users_ falls to 0
};

// The live sessions' handles, ordered by address. Guarded by
// engine_state_mutex().
extern std::set<OxaInstBase*> g_OxaInst;

// The lock of the session list and of the state named above.
fast_mutex& engine_state_mutex();

// A copy of the process-wide engine configuration, taken under the lock.
CFG_OXA engine_config();
// Replaces the process-wide engine configuration under the lock.
void set_engine_config(const CFG_OXA& cfg);

}  // namespace VELM_OXA
