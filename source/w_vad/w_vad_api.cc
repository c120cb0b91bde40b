// The wVad* entry points of the voice activity module and its process-wide
// state: initialisation (configuration, resource manager, the quality check
// bound through function pointers), models and their embedded settings, and
// instances (Kestrum::VadInst with their quality check instance and the use
// they hold on their model). Each entry point checks its arguments in order,
// calls the instance and returns a code; no exception leaves them.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "vad/vad_errors.h"
#include "vad/vad_res_errors.h"
#include "vad/vad_res_mgr.h"
#include "vad/w_aqc.h"
#include "vad/w_vad.h"
#include "vad_cfg_aqc.h"
#include "vad_cfg_vad.h"
#include "vad_inst.h"
#include "vad_log.h"
#include "vad_module_dir.h"
#include "vad_param_text.h"
#include "vad_res.h"
#include "vad_speex_resampler.h"

namespace Kestrum {

// Set as the last step of wVadInitialize and cleared before the teardown in wVadUninitialize.
// Destroying an instance and the three parameter calls do not require it; release_model tests it
// for itself.
std::atomic<bool> KESTRUM_g_bInit{false};
// Non-null from a successful creation in wVadInitialize until wVadUninitialize or a failed start
// destroys it. Models belong to it, so a model pointer must not be used after that.
IRes_mgr* KESTRUM_pRes_mgr = nullptr;
void* (*createVADResMgr_)() = nullptr;
void (*destroyVADResMgr_)(void*) = nullptr;
// These pointers are filled by bind_aqc and stay bound after wVadUninitialize, so a handle
// destroyed later can still give up its quality check instance.
int (*wAqcInitialize_)(const char*) = nullptr;
int (*wAqcUninitialize_)() = nullptr;
int (*wAqcCreate_)(void**) = nullptr;
int (*wAqcDestroy_)(void*) = nullptr;
int (*wAqcReset_)(void*) = nullptr;
int (*wAqcAudioWrite_)(void*, const tagWAQCAudioSamples*) = nullptr;
int (*wAqcStart_)(void*) = nullptr;
int (*wAqcStop_)(void*) = nullptr;
int (*wAqcSetParameter_)(void*, const char*, const char*) = nullptr;
int (*wAqcGetParameter_)(void*, const char*, char*, int) = nullptr;
int (*wAqcGetResult_)(void*, AqcResult**) = nullptr;

// Applies a loaded model's embedded settings (entry "0": the network kind,
// entry "1": the sample rate) to the process-wide configuration. 0 or 20010.
int model_res_config_load_new(GeneralResourceLink* link);

namespace {

// Raised at every uninitialisation: an instance started under an earlier
// resource manager no longer has its model.
std::atomic<uint64_t> g_generation{1};
// Takes over from the local Undo only when initialisation succeeds; until then Undo decides
// whether the log is closed.
bool g_vad_opened_log = false;

// What wVadCreateInst hands out.
struct VadHandle {
  std::unique_ptr<VadInst> inst;
  // Stays null until wAqcCreate_ succeeds, so a handle abandoned halfway through wVadCreateInst
  // can still be destroyed.
  void* aqc = nullptr;
  IRes* model_use = nullptr;  // taken by start, given back by stop
  // Copied from g_generation by a successful start. The counter begins at 1, so the initial 0
  // matches no manager. An instance started under 1 stops being live once an uninitialisation
  // makes the counter 2, even if the module is initialised again; it then needs a stop and a new
  // start.
  uint64_t generation = 0;
  ~VadHandle() {
    if (aqc != nullptr && wAqcDestroy_ != nullptr) wAqcDestroy_(aqc);
  }
};

VadHandle* handle_of(void* p) { return static_cast<VadHandle*>(p); }

// Started, and under the resource manager that holds its model.
bool live(const VadHandle* h) { return h->inst->is_start() && h->generation == g_generation; }

// The count is touched only while the manager that held the model at the start still exists. After
// an uninitialisation the pointer may refer to freed memory, so it is just dropped. Clearing it
// makes a second call harmless, as when wVadDestroyInst follows wVadStop.
void release_model(VadHandle* h) {
  if (h->model_use != nullptr && h->generation == g_generation && KESTRUM_g_bInit)
    h->model_use->decRefCount();
  h->model_use = nullptr;
}

// Looks the code up in the vad_err names. Codes of the resource manager go through res_fail, which
// uses the vad_res_err names instead.
int fail(const char* text, int code) {
  VAD_LOGE("%s", text);
  vad_log_error_code(vad_err::name(code), code);
  return code;
}

int fail_not_init(const char* fn) {
  VAD_LOGE("%s | Engine hasn't init. %s = %d", fn, vad_err::name(vad_err::kNotInit),
           vad_err::kNotInit);
  vad_log_error_code(vad_err::name(vad_err::kNotInit), vad_err::kNotInit);
  return vad_err::kNotInit;
}

// The caller chooses the code, since it differs by call for the same null handle: wVadStart passes
// kNullHandle, wVadSetParameter passes kInvHandle.
int fail_handle(const char* fn, int code) {
  VAD_LOGE("%s | %s handle is NULL. %s = %d", fn, "wVadInst", vad_err::name(code), code);
  vad_log_error_code(vad_err::name(code), code);
  return code;
}

int fail_para(const char* fn, const char* arg, int code) {
  VAD_LOGE("%s | para %s is NULL. %s = %d", fn, arg, vad_err::name(code), code);
  vad_log_error_code(vad_err::name(code), code);
  return code;
}

int res_fail(const char* text, int code) {
  VAD_LOGE("%s", text);
  vad_log_error_code(vad_res_err::name(code), code);
  return code;
}

// Must run before the first call through these pointers, which is wAqcInitialize_ in
// wVadInitialize.
void bind_aqc() {
  wAqcInitialize_ = &wAqcInitialize;
  wAqcUninitialize_ = &wAqcUninitialize;
  wAqcCreate_ = &wAqcCreate;
  wAqcDestroy_ = &wAqcDestroy;
  wAqcReset_ = &wAqcReset;
  wAqcAudioWrite_ = &wAqcAudioWrite;
  wAqcStart_ = &wAqcStart;
  wAqcStop_ = &wAqcStop;
  wAqcSetParameter_ = &wAqcSetParameter;
  wAqcGetParameter_ = &wAqcGetParameter;
  wAqcGetResult_ = &wAqcGetResult;
}

// Returns the position in vad_param_str, or -1 for a name outside the special range. The parameter
// calls compare the result with fixed numbers, so moving an entry of that table changes what they
// do.
int special_index(const char* name) {
  for (int i = CFG_VAD::kSpecialNone; i < CFG_VAD::kSpecialCount; ++i) {
    if (std::strcmp(name, CFG_VAD::vad_param_str[i]) == 0) return i;
  }
  return -1;
}

// The text starts with the sid, then has one entry per pause record. An entry begins and ends with
// a newline, so two entries have an empty line between them.
std::string segment_list(const VadInst& v) {
  std::string out = v.sid();
  std::vector<VadPauses> recs;
  v.get_vad_result(recs);
  // Large enough for any record: the fixed text is 36 characters, a 64-bit index at most 20 and
  // two 32-bit ints at most 11 each, 78 in total plus the NUL.
  char line[128];
  for (size_t i = 0; i < recs.size(); ++i) {
    std::snprintf(line, sizeof line, "\nseg_id:%zu\tvalue:\"ws\":[{\"bg\":%d,\"ed\":%d}]\n", i,
                  recs[i].nBg, recs[i].nEd);
    out += line;
  }
  return out;
}

// The quality step of a read: the delivered block goes to the quality check,
// and a speech end attaches its results.
int quality_step(VadHandle* h, const char* buf, int bytes, VadReadStatus* st) {
  AqcBlockStatus mapped = kAqcBlockOther;
  // Maps the read status to the block status of the quality check. An unlisted status is only
  // logged, and its block still goes on as kAqcBlockOther.
  switch (st->nStatus) {
    case kVadReadSpeechStart:
      mapped = kAqcBlockFirst;
      break;
    case kVadReadContinue:
      mapped = kAqcBlockContinue;
      break;
    case kVadReadSpeechEnd:
      mapped = kAqcBlockLast;
      break;
    default:
      VAD_LOGV("wVadAudioWrite | audiosample status not support");
      break;
  }
  // Borrows the caller's buffer without copying; the struct itself lasts only for this call.
  const tagWAQCAudioSamples block{buf, bytes, mapped};
  // The last block is written before the results are asked for, so they can take it into account.
  int rc = wAqcAudioWrite_(h->aqc, &block);
  if (rc != 0) {
    VAD_LOGE("wVadAudioWrite | wAqcAudioWrite failed %d", rc);
    return rc;
  }
  // Cleared on each accepted block, so results from an earlier read do not linger in a status
  // struct that the caller uses again.
  st->bAqcResult = 0;
  std::memset(st->aqcElems, 0, sizeof st->aqcElems);
  if (mapped != kAqcBlockLast) return 0;
  st->bAqcResult = 1;
  AqcResult* r = nullptr;
  rc = wAqcGetResult_(h->aqc, &r);
  if (rc != 0) {
    VAD_LOGE("wVadAudioWrite | wAqcGetResult failed %d", rc);
    return rc;
  }
  // At most two elements are copied. With nCount 3 the third is left out; with nCount 1 the second
  // stays zeroed from the memset above.
  for (int i = 0; i < r->nCount && i < 2; ++i) st->aqcElems[i] = r->pElems[i];
  return 0;
}

}  // namespace

// Entries are matched by position as well as by name: entry 0 must be named "0" and entry 1 "1". A
// null link, which is what a resource of another kind gives after the cast in wVadResourceAdd, is
// reported as a model that is too old. Since the settings are process-wide, they reach instances
// created afterwards, and existing ones only through wVadResetParameter.
int model_res_config_load_new(GeneralResourceLink* link) {
  char name[Res::kParamLen], value[Res::kParamLen];
  const char* keys[2] = {CFG_VAD::vad_param_str[CFG_VAD::kField_model_type],
                         CFG_VAD::vad_param_str[CFG_VAD::kField_sampleRate]};
  const char* ids[2] = {"0", "1"};
  for (int i = 0; i < 2; ++i) {
    // The null test must stay first, because param_name is called on the link in the same
    // condition.
    if (link == nullptr || std::strcmp(link->param_name(i, name), ids[i]) != 0) {
      return res_fail("model_res_config_load | model insert name do not exist",
                      vad_res_err::kTooOld);
    }
    if (CFG_VAD::set_inst_para(keys[i], link->param_value(i, value)) != 0)
      return res_fail("model_res_config_load | model insert param error", vad_res_err::kTooOld);
  }
  return 0;
}

}  // namespace Kestrum

using namespace Kestrum;

// Declares two locals that last until the end of the body, so it can stand only once in a scope.
// As trace_ is declared second, it is destroyed first.
#define VAD_ENTRY(fn)        \
  Log_Perf_Helper perf_(fn); \
  Log_Func_Tracer trace_(fn)

extern "C" {

int wVadInitialize(const char* path) try {
  VAD_ENTRY("wVadInitialize");
  if (KESTRUM_g_bInit)
    return fail("VADAPI wVadInitialize | g_bInit != Null", vad_err::kAlreadyInit);
  vad_set_module_path(path);
  // Read before the open, because afterwards the logger exists either way and nothing would tell
  // who opened it.
  const bool opened = Log_Singleton::instance() == nullptr;
  if (opened) vad_log_open("Kestrum.cfu", "../log/Kestrum.log", "Kestrum Logging");
  // Until the start succeeds, every way out (an exception included) undoes
  // what it started: the manager, the quality check, the log it opened.
  struct Undo {
    // The initialiser undo{opened} sets only the log member; the other two keep their defaults, so
    // the guard is armed from the start.
    bool log, aqc = false, armed = true;
    ~Undo() {
      if (!armed) return;
      // A non-null manager implies that destroyVADResMgr_ is bound, because both pointers are
      // assigned before the manager is created. The log is closed last, after the steps that may
      // still write to it.
      if (KESTRUM_pRes_mgr != nullptr) destroyVADResMgr_(KESTRUM_pRes_mgr);
      KESTRUM_pRes_mgr = nullptr;
      if (aqc) wAqcUninitialize_();
      if (log) vad_log_close();
    }
  } undo{opened};
  // The voice settings are loaded with a null argument; the caller's path goes to the quality
  // check further down.
  int rc = CFG_VAD::init_inst(nullptr);
  if (rc != 0) return rc;
  createVADResMgr_ = &createVADResMgr;
  destroyVADResMgr_ = &destroyVADResMgr;
  KESTRUM_pRes_mgr = static_cast<IRes_mgr*>(createVADResMgr_());
  // The manager is not made only when memory ran out: the module's code for it.
  if (KESTRUM_pRes_mgr == nullptr) {
    return fail("VADAPI wVadInitialize | createResMgr_ error, out of memory", vad_err::kGeneral);
  }
  bind_aqc();
  rc = wAqcInitialize_(path);
  if (rc != 0) {
    VAD_LOGE("%s | %s(%s) err, %s = %d, para = %s\n", "wVadInitialize", "wAqcInitialize_",
             "(void *)workdir", "ret", rc, path ? path : "(null)");
    // The quality check's general failure (memory ran out) as this module's.
    return rc == aqc_err::kGeneral ? vad_err::kGeneral : rc;
  }
  // Set only now because wAqcInitialize cleans up after its own failure and must not be
  // uninitialised for it.
  undo.aqc = true;
  VAD_LOGI("%s", CFG_VAD::snapshot().ToString().c_str());
  // Comes after the settings are logged, since building that string can still throw. The
  // assignments that follow cannot, so the started state is handed over whole.
  undo.armed = false;
  g_vad_opened_log = opened;
  KESTRUM_g_bInit = true;
  return 0;
}
VAD_ENTRY_CATCH("wVadInitialize", vad_err::kGeneral)

int wVadUninitialize() try {
  if (!KESTRUM_g_bInit) return fail_not_init("wVadUninitialize");
  // Cleared before anything is torn down, so calls that test the flag from here on are refused,
  // and release_model leaves model counts alone.
  KESTRUM_g_bInit = false;
  // Makes instances started so far stale, even if a new manager is created later.
  ++g_generation;
  if (KESTRUM_pRes_mgr != nullptr) destroyVADResMgr_(KESTRUM_pRes_mgr);
  KESTRUM_pRes_mgr = nullptr;
  // The log is still open here and for the line below; it is closed afterwards, and only if this
  // module opened it.
  wAqcUninitialize_();
  VAD_LOGV("WVADUninitialize | srlog_close succeed!");
  if (g_vad_opened_log) vad_log_close();
  g_vad_opened_log = false;
  return 0;
}
VAD_ENTRY_CATCH("wVadUninitialize", vad_err::kGeneral)

int wVadResourceAdd(const RES_SET* key, const char* addr, int64_t offset, int64_t size) try {
  VAD_ENTRY("wVadResourceAdd");
  if (!KESTRUM_g_bInit) return fail_not_init("wVadResourceAdd");
  if (KESTRUM_pRes_mgr == nullptr)
    return res_fail("WVADAPI wVadResAdd | createResMgr_ error", vad_res_err::kNullHandle);
  if (key == nullptr) return fail_para("wVadResourceAdd", "key", vad_err::kInvPara);
  if (addr == nullptr) return fail_para("wVadResourceAdd", "addr", vad_err::kInvPara);
  // Tested while the value is still signed. Converted to uint64_t for the manager, -1 would become
  // 18446744073709551615.
  if (offset < 0)
    return fail("WVADAPI wVadResAdd | offset param error: less than 0", vad_err::kInvParaValue);
  if (size < 1)
    return fail("WVADAPI wVadResAdd | nResSize param error: less than 1", vad_err::kInvParaValue);
  // The result of the add is only logged. What decides is whether the key can be found afterwards,
  // so an add that reports an error still goes on if the manager holds a resource under that key.
  const int added =
      key->nResMode != 0
          ? KESTRUM_pRes_mgr->Res_addM(*key, addr, (uint64_t)offset, (uint64_t)size, nullptr, 0, 0,
                                       nullptr)
          : KESTRUM_pRes_mgr->Res_add(*key, addr, (uint64_t)offset, (uint64_t)size, nullptr, 0);
  // Held while its settings are read, so a delete cannot free it meanwhile.
  Res* r = KESTRUM_pRes_mgr->Res_query_ref(*key);
  if (r == nullptr) {
    VAD_LOGE("wVadResourceAdd | add returned %d", added);
    return res_fail("wVadStart function |start Error ,Resource not exist", vad_res_err::kNotExist);
  }
  const int rc = model_res_config_load_new(dynamic_cast<GeneralResourceLink*>(r));
  r->decRefCount();
  if (rc != 0) {
    VAD_LOGE("WVADInitialize | wVADResourceAdd model too old, ret = %d", rc);
    return rc;
  }
  return 0;
}
VAD_ENTRY_CATCH("wVadResourceAdd", vad_err::kGeneral)

int wVadResourceDelete(const RES_SET* key) try {
  VAD_ENTRY("wVadResourceDelete");
  if (!KESTRUM_g_bInit) return fail_not_init("wVadResourceDelete");
  if (KESTRUM_pRes_mgr == nullptr)
    return res_fail("WVADAPI wVadResDelete | createResMgr_ error", vad_res_err::kNullHandle);
  if (key == nullptr) return fail_para("wVadResourceDelete", "key", vad_err::kInvPara);
  const int rc = KESTRUM_pRes_mgr->Res_delete(*key);
  // The manager's own code is returned unchanged, so it is named from the resource errors.
  if (rc != 0) return res_fail("WVADAPI wVadResDelete | Res_delete error", rc);
  return 0;
}
VAD_ENTRY_CATCH("wVadResourceDelete", vad_err::kGeneral)

int wVadCreateInst(void** out) try {
  VAD_ENTRY("wVadCreateInst");
  if (!KESTRUM_g_bInit) return fail_not_init("wVadCreateInst");
  if (out == nullptr) return fail_para("wVadCreateInst", "vadInst", vad_err::kInvHandle);
  // Owns the handle until release() below. A return or exception before that destroys it, along
  // with the instance and the quality check instance if they were made.
  std::unique_ptr<VadHandle> h(new VadHandle);
  std::unique_ptr<Resampler> rs = SpeexResampler::create_8k_to_16k();
  if (rs == nullptr) return fail("wVadCreateInst | resampler init failed", vad_err::kGeneral);
  // The settings are copied at this moment. A model's embedded settings therefore reach the
  // instance only if wVadResourceAdd ran before this call, or if wVadResetParameter is called
  // later.
  h->inst.reset(new VadInst(CFG_VAD::snapshot(), std::move(rs)));
  if (!h->inst->has_network())
    return res_fail("wVadCreateInst | wVadCreateInst failed", vad_res_err::kResType);
  const int rc = wAqcCreate_(&h->aqc);
  if (rc != 0) {
    VAD_LOGE("wVadCreateInst | wAqcCreateInst failed");
    return rc;
  }
  *out = h.release();
  return 0;
}
VAD_ENTRY_CATCH("wVadCreateInst", vad_err::kGeneral)

int wVadDestroyInst(void* inst) try {
  VAD_ENTRY("wVadDestroyInst");
  if (inst == nullptr) return fail_handle("wVadDestroyInst", vad_err::kNullHandle);
  VadHandle* h = handle_of(inst);
  // The destructor of VadHandle does not give the model back, so this must come before the delete.
  // It also covers an instance destroyed while still started, and one that outlives the module's
  // initialisation.
  release_model(h);
  delete h;
  return 0;
}
VAD_ENTRY_CATCH("wVadDestroyInst", vad_err::kGeneral)

int wVadStart(void* inst, const RES_SET* key, int count) try {
  VAD_ENTRY("wVadStart");
  if (!KESTRUM_g_bInit) return fail_not_init("wVadStart");
  if (inst == nullptr) return fail_handle("wVadStart", vad_err::kNullHandle);
  VadHandle* h = handle_of(inst);
  // Asks only whether the instance is started, not whether it is live. One left over from an
  // earlier initialisation must be stopped before it can start again.
  if (h->inst->is_start())
    return fail("wVadStart function |start Error ,already start", vad_err::kAlreadyStart);
  if (key == nullptr) return fail_para("wVadStart", "key", vad_err::kInvPara);
  Res* r = KESTRUM_pRes_mgr != nullptr ? KESTRUM_pRes_mgr->Res_query_ref(*key) : nullptr;
  if (r == nullptr)
    return res_fail("wVadStart function |start Error ,Resource not exist", vad_res_err::kNotExist);
  // The model's use is given back on every way out but success, an
  // exception (memory running out) included.
  struct UseGuard {
    Res* r;
    ~UseGuard() {
      if (r != nullptr) r->decRefCount();
    }
  } use{r};
  // A resource of another kind gives a null link and so a null pModel; what happens then is up to
  // VadInst::start.
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(r);
  tagVadResSet set;
  std::memset(&set, 0, sizeof set);
  // Copies one byte less than the field holds, so the zero from the memset stays as the
  // terminator.
  std::memcpy(set.szResType, key->szResType_, sizeof set.szResType - 1);
  set.pModel = link != nullptr ? link->inner : nullptr;
  const CFG_VAD& c = h->inst->cfg();
  // A rate that rate_ok does not accept is no error: the quality check keeps the rate it already
  // has. The rate must be set before wAqcStart_ is called.
  if (c.bAqcOn) {
    // The quality check measures the delivered audio, at the written rate.
    if (CFG_AQC::rate_ok(c.sampleRate))
      wAqcSetParameter_(h->aqc, CFG_AQC::aqc_param_str[1], std::to_string(c.sampleRate).c_str());
    // The quality check starts before the voice instance, so every failure after this point has to
    // stop it again.
    const int rc = wAqcStart_(h->aqc);
    if (rc != 0) {
      VAD_LOGE("wVadStart | wAqcStart failed");
      return rc;
    }
  }
  int rc;
  // The handler at the end of the function cannot see h or c, so the quality check is stopped here
  // and the exception passed on. The guard gives the model back on the way out.
  try {
    rc = h->inst->start(&set, count);
  } catch (...) {
    if (c.bAqcOn) wAqcStop_(h->aqc);
    throw;
  }
  if (rc != 0) {
    if (c.bAqcOn) wAqcStop_(h->aqc);
    VAD_LOGE("wVadStart | VadInst::start failed, ret = %d", rc);
    return rc;
  }
  // Hands the use over from the guard to the handle; without this the guard would drop a count
  // that the running instance still needs.
  use.r = nullptr;
  h->model_use = r;
  h->generation = g_generation;
  return 0;
}
VAD_ENTRY_CATCH("wVadStart", vad_err::kGeneral)

int wVadStop(void* inst) try {
  VAD_ENTRY("wVadStop");
  if (!KESTRUM_g_bInit) return fail_not_init("wVadStop");
  if (inst == nullptr) return fail_handle("wVadStop", vad_err::kNullHandle);
  VadHandle* h = handle_of(inst);
  // Uses is_start and not live, so an instance whose manager is gone can still be stopped.
  // release_model then only forgets the pointer.
  if (!h->inst->is_start())
    return fail("wVadStop function |start Error ,not start", vad_err::kNotStart);
  // A failure here is logged and the stop carries on, returning 0. The bAqcOn value is the one
  // seen by the start, because the parameter calls refuse changes while the instance is started.
  if (h->inst->cfg().bAqcOn && wAqcStop_(h->aqc) != 0) VAD_LOGE("wVadStop | wAqcStop failed");
  h->inst->stop();
  release_model(h);
  return 0;
}
VAD_ENTRY_CATCH("wVadStop", vad_err::kGeneral)

int wVadWrite(void* inst, const char* pcm, int bytes) try {
  VAD_ENTRY("wVadWrite");
  if (pcm == nullptr) return fail_para("wVadWrite", "samples", vad_err::kInvPara);
  if (!KESTRUM_g_bInit) return fail_not_init("wVadWrite");
  if (inst == nullptr) return fail_handle("wVadWrite", vad_err::kNullHandle);
  // A block of 320 bytes passes and 321 is refused. A length of 0 is allowed and goes on to
  // push_wav.
  if (bytes < 0 || bytes % 2 != 0)
    return fail("wVadWrite function |input data length Error ,not even", vad_err::kInvParaValue);
  VadHandle* h = handle_of(inst);
  if (!live(h)) return fail("wVadWrite function |start Error , not start", vad_err::kNotStart);
  const int rc = h->inst->push_wav(pcm, bytes);
  if (rc != 0) vad_log_error_code(vad_err::name(rc), rc);
  return rc;
}
VAD_ENTRY_CATCH("wVadWrite", vad_err::kGeneral)

int wVadRead(void* inst, char* buf, int bufBytes, int* outBytes, VadReadStatus* status) try {
  VAD_ENTRY("wVadRead");
  if (inst == nullptr) return fail_handle("wVadRead", vad_err::kNullHandle);
  if (!KESTRUM_g_bInit) return fail_not_init("wVadRead");
  if (buf == nullptr) return fail_para("wVadRead", "samples", vad_err::kInvPara);
  if (outBytes == nullptr) return fail_para("wVadRead", "outBytes", vad_err::kInvPara);
  if (status == nullptr) return fail_para("wVadRead", "status", vad_err::kInvPara);
  VadHandle* h = handle_of(inst);
  if (!live(h)) return fail("wVadRead function |start Error ,not start", vad_err::kNotStart);
  // Taken before the read, because the read itself can finish the instance. That read must still
  // reach the quality check with its speech end; only later reads skip it.
  const bool was_finished = h->inst->is_finished();
  h->inst->read_wav(buf, bufBytes, *outBytes, *status);
  // The result fields are cleared here too, so the caller can test bAqcResult after any successful
  // read.
  if (was_finished || !h->inst->cfg().bAqcOn) {
    status->bAqcResult = 0;
    std::memset(status->aqcElems, 0, sizeof status->aqcElems);
    return 0;
  }
  // The audio, its length and the status are already in the caller's hands at this point, so a
  // nonzero code here reports the quality check and not a failed read.
  return quality_step(h, buf, *outBytes, status);
}
VAD_ENTRY_CATCH("wVadRead", vad_err::kGeneral)

int wVadFlush(void* inst) try {
  VAD_ENTRY("wVadFlush");
  if (inst == nullptr) return fail_handle("wVadFlush", vad_err::kNullHandle);
  if (!KESTRUM_g_bInit) return fail_not_init("wVadFlush");
  VadHandle* h = handle_of(inst);
  if (!live(h)) return fail("wVadFlush function |start Error ,not start", vad_err::kNotStart);
  h->inst->flush();
  return 0;
}
VAD_ENTRY_CATCH("wVadFlush", vad_err::kGeneral)

int wVadSetParameter(void* inst, const char* name, const char* value) try {
  VAD_ENTRY("wVadSetParameter");
  const char* fn = "wVadSetParameter";
  if (inst == nullptr) return fail_handle(fn, vad_err::kInvHandle);
  if (name == nullptr) return fail_para(fn, "param", vad_err::kInvParaValue);
  if (value == nullptr) return fail_para(fn, "value", vad_err::kInvParaValue);
  VadHandle* h = handle_of(inst);
  if (h->inst->is_start())
    return fail("wVadSetParameter function |start Error ,already started", vad_err::kAlreadyStart);
  // The instance's own settings are tried first. kNotAField alone means that the name is unknown
  // to them; any other nonzero code means that the name matched but was refused, and it is
  // returned as it is.
  int rc = h->inst->cfg().set_para_value(name, value);
  if (rc != CFG_VAD::kNotAField) {
    if (rc != 0) vad_log_error_code(vad_err::name(rc), rc);
    return rc;
  }
  const int special = special_index(name);
  // Index 17 is the one special name that can be set. The others fall through to the invalid
  // parameter error at the end.
  if (special == 17) {
    h->inst->set_sid(value);
    return 0;
  }
  // Names unknown to this module go to the quality check, but only when it is on, so bAqcOn must
  // be set before any of its parameters. Its code is returned unchanged.
  if (special < 0 && h->inst->cfg().bAqcOn) {
    rc = wAqcSetParameter_(h->aqc, name, value);
    if (rc != 0)
      VAD_LOGE("wVadSetParameter | wAqcSetParameter err, param = %s, ret = %d", name, rc);
    return rc;
  }
  if (special < 0) VAD_LOGW("wVadSetParameter | parameter is not available");
  return fail("wVadSetParameter function | invalid para", vad_err::kInvPara);
}
VAD_ENTRY_CATCH("wVadSetParameter", vad_err::kGeneral)

int wVadGetParameter(void* inst, const char* name, char* buf, int len) try {
  VAD_ENTRY("wVadGetParameter");
  const char* fn = "wVadGetParameter";
  if (inst == nullptr) return fail_handle(fn, vad_err::kInvHandle);
  if (name == nullptr) return fail_para(fn, "param", vad_err::kInvParaValue);
  if (buf == nullptr) return fail_para(fn, "value", vad_err::kInvParaValue);
  VadHandle* h = handle_of(inst);
  const VadInst& v = *h->inst;
  std::string text;
  int code = 0;
  if (!v.cfg().get_para_value(name, &text)) {
    switch (special_index(name)) {
      case 16:
        // The error is held back until after the copy below, so a buffer too small for the empty
        // text gives kNoBuffer instead of this code.
        code = vad_err::kInvPara;
        break;
      case 17:
        text = v.sid();
        break;
      case 18:
        text = segment_list(v);
        break;
      case 19:
        text = std::to_string(v.get_vad_start_frame());
        break;
      case 20:
        text = std::to_string(v.get_vad_end_frame());
        break;
      case 21:
        text = v.is_response_timeout() ? "true" : "false";
        break;
      case 22:
        text = v.is_speech_timeout() ? "true" : "false";
        break;
      case 23:
        text = std::to_string(v.get_vad_finish_status());
        break;
      default:
        if (v.cfg().bAqcOn) {
          // The quality check writes into the caller's buffer itself, so the function returns here
          // without the copy below.
          const int rc = wAqcGetParameter_(h->aqc, name, buf, len);
          if (rc != 0)
            VAD_LOGE("wVadGetParameter | wAqcGetParameter err, param = %s, ret = %d", name, rc);
          return rc;
        }
        VAD_LOGW("wVadGetParameter | parameter is not available");
        // With the quality check off, an unknown name returns 0 and leaves buf untouched, whereas
        // wVadSetParameter refuses it.
        return 0;
    }
  }
  if (!vad_copy_param_text(text, buf, len))
    return fail("wVadGetParameter function | nParamLen err", vad_err::kNoBuffer);
  if (code != 0) return fail("wVadGetParameter function | invalid para", code);
  return 0;
}
VAD_ENTRY_CATCH("wVadGetParameter", vad_err::kGeneral)

int wVadResetParameter(void* inst) try {
  VAD_ENTRY("wVadResetParameter");
  if (inst == nullptr) {
    VAD_LOGE("%s | Engine hasn't init. %s = %d", "wVadResetParameter",
             vad_err::name(vad_err::kInvHandle), vad_err::kInvHandle);
    vad_log_error_code(vad_err::name(vad_err::kInvHandle), vad_err::kInvHandle);
    return vad_err::kInvHandle;
  }
  VadHandle* h = handle_of(inst);
  if (h->inst->is_start())
    return fail("wVadResetParameter function |start Error ,already started",
                vad_err::kAlreadyStart);
  // Replaces all settings of the instance with the current process-wide ones, including those of
  // models added since it was created. The sid and the parameters already passed to the quality
  // check instance are not touched here.
  h->inst->cfg() = CFG_VAD::snapshot();
  return 0;
}
VAD_ENTRY_CATCH("wVadResetParameter", vad_err::kGeneral)

}  // extern "C"
