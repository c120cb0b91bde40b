// VELM_OXA::OxaInterfaceImp: the engine manager behind OxaInterface. It owns
// the resource manager and the decoder factory, routes resource calls by
// type name (post-processing, voice activity, resource manager) and
// engine-wide parameters by id, and keeps the live sessions.
#pragma once

#include <vector>

#include "dec/w_dec_api.h"
#include "res/i_res_mgr.h"
#include "thr/simple_mutex.h"
#include "vad/w_vad.h"
#include "w_oxa/oxa_interface.h"

namespace VELM_OXA {

class OxaInterfaceImp : public OxaInterface {
 public:
  // Creates the resource manager and the decoder factory; their failures
  // are logged and leave the pointers null.
  explicit OxaInterfaceImp(const char* pWorkDir);
  ~OxaInterfaceImp() override;

  int wOxaCreate(OxaInstBase** ppOxaInst) override;
  int wOxaDestroy(OxaInstBase* pOxaInst) override;
  int wOxaResourceAdd(OxaResSet& resKey, const char* szRes, const char* option, uint32_t offset,
                      uint32_t nLen, OxaResSet* deps, int nDeps, int skip) override;
  int wOxaResourceDelete(OxaResSet& resKey) override;
  int wOxaResourceUpdate(OxaResSet& resKey, const char* address, uint32_t offset, uint32_t nLen,
                         const char* option) override;
  int wOxaResourceSave(OxaResSet& resKey, char* pDst, int maxLen, int& outLen) override;
  int wOxaResourceSetParameter(OxaResSet& resKey, const char* param, const char* value) override;
  int wOxaResourceGetParameter(OxaResSet& resKey, const char* param, char* value,
                               int nLen) override;
  int wOxaSetParameter(const char* param, const char* paramValue) override;
  int wOxaGetParameter(const char* param, char* paramValue, int nLen) override;

  // Reference count of start-ups not yet matched by a tear-down.
  static int increase_refcount();
  // Never goes below 0; returns the new value, or -1 when it was already 0.
  static int decrease_refcount();
  static int refcount();

  // The flags and voice activity key as sessions read them: one consistent
  // copy, taken under engine_state_mutex(), which guards these fields.
  struct SessionView {
    bool vadInit;
    bool postProcInit;
    Kestrum::RES_SET vadKey;
  };
  SessionView session_view() const;
  // Post-processing goes off for the engine (a session could not start it).
  void post_proc_failed();

  IRes_mgr* pResMgr_;
  DecInterface* pDecMgr_;
  bool bPostProcInit_;
  bool bVadInit_;
  // The voice activity model sessions start on: the last one added of those
  // still loaded ("undefined" when there is none).
  Kestrum::RES_SET vadResSet_;

 private:
  OxaInterfaceImp(const OxaInterfaceImp&) = delete;
  OxaInterfaceImp& operator=(const OxaInterfaceImp&) = delete;
  int add_vad_model(const OxaResSet& resKey, const char* szRes, int32_t mode, uint32_t offset,
                    uint32_t nLen);
  int delete_vad_model(int32_t id);
  // The voice activity module takes the settings of its last added model;
  // the kept model's are applied again when another one was added or taken
  // out since.
  void reapply_kept_vad_settings();

  // The voice activity models added through this manager, oldest first. It
  // and the module's models change under vadMutex_ (adds and deletes one at
  // a time); vadResSet_, which sessions read, under engine_state_mutex() too.
  std::vector<Kestrum::RES_SET> vadModels_;
  fast_mutex vadMutex_;

  static int nref_count_;
  static fast_mutex mutex_;
};

// The post-processing language type that session language types 0..12 map to.
extern const int language_table[13];

// The engine's catch-all, for the catch (...) that ends an entry point's
// function-try-block: logs the exception under `fn` and gives 10011, running
// out of memory included.
int engine_exception_code(const char* fn);

}  // namespace VELM_OXA
