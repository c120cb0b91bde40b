/*
 * Defines the function pointers behind the engine's modules and the functions that fill them, one
 * function per module. Each pointer starts null and stays so until its module's bind function
 * stores the address of the linked function, so binding has to come before the first call through
 * a table. Binding only stores addresses: it initialises no module, and start-up still has to run
 * the module's own initialise function. The assignments are plain writes without a lock, so the
 * caller must see to it that no other thread reads a pointer while it is first written.
 */
#include "oxa_module_api.h"

namespace VELM_OXA {

// The null initialisers are constants, so these pointers hold null before the constructor of any
// global object runs.
int (*wFAInitialize_)() = nullptr;
int (*wFAUninitialize_)() = nullptr;
int (*wFACreateInst_)(void**) = nullptr;
int (*wFADestroyInst_)(void*) = nullptr;
int (*wFASetParameter_)(void*, const char*, const char*) = nullptr;
int (*wFAGetParameter_)(void*, const char*, char*, int) = nullptr;
int (*wFAStart_)(void*, const tagFAResSet*, int) = nullptr;
int (*wFAStop_)(void*) = nullptr;
int (*wFAReset_)(void*) = nullptr;
int (*wFAProcess_)(void*, const int32_t*, int16_t, const FAFea*) = nullptr;
int (*wFAGetResult_)(void*, const FARslt**) = nullptr;

// Start-up calls wOxaFeaInitialize directly, while tear-down goes through wOxaFeaUninitialize_, so
// this table must be bound by then.
int (*wOxaFeaInitialize_)(const char*) = nullptr;
int (*wOxaFeaUninitialize_)() = nullptr;
int (*wOxaFeaCreateInst_)(void**) = nullptr;
int (*wOxaFeaDestroyInst_)(void*) = nullptr;
int (*wOxaFeaSetParameter_)(void*, const char*, const char*) = nullptr;
int (*wOxaFeaGetParameter_)(void*, const char*, char*, unsigned long) = nullptr;
int (*wOxaFeaStart_)(void*, const tagOXA_FEA_SET*, int) = nullptr;
int (*wOxaFeaStop_)(void*) = nullptr;
int (*wOxaFeaAudioWrite_)(void*, const char*, int) = nullptr;
int (*wOxaFeaFeatureRead_)(void*, short**, int) = nullptr;
int (*wOxaFeaFeatureReadIntent_)(void*, int**, int) = nullptr;
int (*wOxaFeaFlush_)(void*) = nullptr;
int (*wOxaFeaReset_)(void*) = nullptr;
int (*wOxaFeaLeadInFrames_)(void*, int*) = nullptr;
int (*wOxaFeaLevelSpread_)(void*, int*) = nullptr;

int (*wRescoreInitialize_)(const char*) = nullptr;
int (*wRescoreUninitialize_)() = nullptr;
int (*wRescoreCreateInst_)(void**) = nullptr;
int (*wRescoreDestroyInst_)(void*) = nullptr;
int (*wRescoreSetParameter_)(void*, const char*, const char*) = nullptr;
int (*wRescoreGetParameter_)(void*, const char*, char*, int) = nullptr;
int (*wRescoreStart_)(void*, const RescoreResSet*, int) = nullptr;
int (*wRescoreStop_)(void*) = nullptr;
int (*wRescoreBuild_)(void*, void*) = nullptr;
int (*wRescoreGetResult_)(void*, wRecResult**, int*) = nullptr;
int (*wRescoreReset_)(void*) = nullptr;

// This table is bound only when post-processing is switched on, which is why tear-down tests
// ppUninitialize_ for null before calling it.
int (*ppInitialize_)(void*, const char*) = nullptr;
int (*ppUninitialize_)() = nullptr;
int (*ppStart_)(void*) = nullptr;
int (*ppStop_)(void*) = nullptr;
int (*ppCreate_)(void**) = nullptr;
int (*ppDestroy_)(void*) = nullptr;
int (*ppSetParameter_)(void*, const char*, const char*) = nullptr;
int (*ppGetParameter_)(void*, const char*, const char**) = nullptr;
int (*ppResourceAdd_)(const char*, const char*, int, int) = nullptr;
int (*ppResourceDel_)(const char*) = nullptr;
int (*ppResetParameter_)(void*) = nullptr;
int (*ppProcess_)(void*, const char*, bool, const char**, bool) = nullptr;

IRes_mgr* (*createOxaResMgr_)(const char*) = nullptr;
void (*destroyOxaResMgr_)(IRes_mgr*) = nullptr;

int (*wOxaDecInitialize_)(DecInterface**, const char*) = nullptr;
int (*wOxaDecUninitialize_)(DecInterface*) = nullptr;
int (*wOxaDecSetParameter_)(const char*, const char*) = nullptr;
int (*wOxaDecGetParameter_)(const char*, char*, int) = nullptr;

// Each assignment compiles only while the function's return and parameter types agree with the
// pointer's, so a changed module signature shows up here. Start-up runs this through
// std::call_once, before it takes init_mutex.
void bind_fa_api() {
  wFAInitialize_ = &wFAInitialize;
  wFAUninitialize_ = &wFAUninitialize;
  wFACreateInst_ = &wFACreateInst;
  wFADestroyInst_ = &wFADestroyInst;
  wFASetParameter_ = &wFASetParameter;
  wFAGetParameter_ = &wFAGetParameter;
  wFAStart_ = &wFAStart;
  wFAStop_ = &wFAStop;
  wFAReset_ = &wFAReset;
  wFAProcess_ = &wFAProcess;
  wFAGetResult_ = &wFAGetResult;
}

// Start-up runs this under init_mutex, before it hands the address of wOxaFeaUninitialize_ to its
// clean-up guard. A start-up after a full tear-down stores the same addresses again.
void bind_fea_api() {
  wOxaFeaInitialize_ = &wOxaFeaInitialize;
  wOxaFeaUninitialize_ = &wOxaFeaUninitialize;
  wOxaFeaCreateInst_ = &wOxaFeaCreateInst;
  wOxaFeaDestroyInst_ = &wOxaFeaDestroyInst;
  wOxaFeaSetParameter_ = &wOxaFeaSetParameter;
  wOxaFeaGetParameter_ = &wOxaFeaGetParameter;
  wOxaFeaStart_ = &wOxaFeaStart;
  wOxaFeaStop_ = &wOxaFeaStop;
  wOxaFeaAudioWrite_ = &wOxaFeaAudioWrite;
  wOxaFeaFeatureRead_ = &wOxaFeaFeatureRead;
  wOxaFeaFeatureReadIntent_ = &wOxaFeaFeatureReadIntent;
  wOxaFeaFlush_ = &wOxaFeaFlush;
  wOxaFeaReset_ = &wOxaFeaReset;
  wOxaFeaLeadInFrames_ = &wOxaFeaLeadInFrames;
  wOxaFeaLevelSpread_ = &wOxaFeaLevelSpread;
}

void bind_rescore_api() {
  wRescoreInitialize_ = &wRescoreInitialize;
  wRescoreUninitialize_ = &wRescoreUninitialize;
  wRescoreCreateInst_ = &wRescoreCreateInst;
  wRescoreDestroyInst_ = &wRescoreDestroyInst;
  wRescoreSetParameter_ = &wRescoreSetParameter;
  wRescoreGetParameter_ = &wRescoreGetParameter;
  wRescoreStart_ = &wRescoreStart;
  wRescoreStop_ = &wRescoreStop;
  wRescoreBuild_ = &wRescoreBuild;
  wRescoreGetResult_ = &wRescoreGetResult;
  wRescoreReset_ = &wRescoreReset;
}

// The pointers stay bound even when ppInitialize then fails, so a non-null pointer does not mean
// that the module is initialised. Start-up records that separately, in bPostProcInit_ and
// g_ppModuleInit.
void bind_pp_api() {
  ppInitialize_ = &ppInitialize;
  ppUninitialize_ = &ppUninitialize;
  ppStart_ = &ppStart;
  ppStop_ = &ppStop;
  ppCreate_ = &ppCreate;
  ppDestroy_ = &ppDestroy;
  ppSetParameter_ = &ppSetParameter;
  ppGetParameter_ = &ppGetParameter;
  ppResourceAdd_ = &ppResourceAdd;
  ppResourceDel_ = &ppResourceDel;
  ppResetParameter_ = &ppResetParameter;
  ppProcess_ = &ppProcess;
}

void bind_res_api() {
  createOxaResMgr_ = &createOxaResMgr;
  destroyOxaResMgr_ = &destroyOxaResMgr;
}

// No function here sets a pointer back to null, so tearing the engine down leaves the tables
// bound.
void bind_dec_api() {
  wOxaDecInitialize_ = &wOxaDecInitialize;
  wOxaDecUninitialize_ = &wOxaDecUninitialize;
  wOxaDecSetParameter_ = &wOxaDecSetParameter;
  wOxaDecGetParameter_ = &wOxaDecGetParameter;
}

}  // namespace VELM_OXA
