// The tables of module entry points through which the engine calls its
// modules: one process-wide pointer per entry point, named after the function
// with a trailing underscore. Start-up and the manager's constructor bind
// them; each always receives the address of its namesake.
#pragma once

#include "dec/w_dec_api.h"
#include "fa/w_fa_api.h"
#include "fea/w_oxa_fea.h"
#include "postproc/w_postproc_api.h"
#include "res/i_res_mgr.h"
#include "rescore/w_rescore_api.h"

namespace VELM_OXA {

// Forced alignment.
extern int (*wFAInitialize_)();
// The definition in oxa_module_api.cc must have exactly this type: that file includes this header,
// so a mismatch stops the build.
extern int (*wFAUninitialize_)();
extern int (*wFACreateInst_)(void**);
extern int (*wFADestroyInst_)(void*);
extern int (*wFASetParameter_)(void*, const char*, const char*);
extern int (*wFAGetParameter_)(void*, const char*, char*, int);
extern int (*wFAStart_)(void*, const tagFAResSet*, int);
extern int (*wFAStop_)(void*);
extern int (*wFAReset_)(void*);
extern int (*wFAProcess_)(void*, const int32_t*, int16_t, const FAFea*);
extern int (*wFAGetResult_)(void*, const FARslt**);

// Features.
extern int (*wOxaFeaInitialize_)(const char*);
// Tear-down calls this without a null test, which holds because a start-up that succeeded has
// bound the table.
extern int (*wOxaFeaUninitialize_)();
extern int (*wOxaFeaCreateInst_)(void**);
extern int (*wOxaFeaDestroyInst_)(void*);
extern int (*wOxaFeaSetParameter_)(void*, const char*, const char*);
// The last parameter is unsigned long here but int in the alignment, rescoring and decoder
// counterparts, so a negative int passed through this pointer would turn into a huge value.
extern int (*wOxaFeaGetParameter_)(void*, const char*, char*, unsigned long);
extern int (*wOxaFeaStart_)(void*, const tagOXA_FEA_SET*, int);
extern int (*wOxaFeaStop_)(void*);
extern int (*wOxaFeaAudioWrite_)(void*, const char*, int);
extern int (*wOxaFeaFeatureRead_)(void*, short**, int);
extern int (*wOxaFeaFeatureReadIntent_)(void*, int**, int);
extern int (*wOxaFeaFlush_)(void*);
extern int (*wOxaFeaReset_)(void*);
extern int (*wOxaFeaLeadInFrames_)(void*, int*);
extern int (*wOxaFeaLevelSpread_)(void*, int*);

// Rescoring.
extern int (*wRescoreInitialize_)(const char*);
extern int (*wRescoreUninitialize_)();
extern int (*wRescoreCreateInst_)(void**);
extern int (*wRescoreDestroyInst_)(void*);
extern int (*wRescoreSetParameter_)(void*, const char*, const char*);
extern int (*wRescoreGetParameter_)(void*, const char*, char*, int);
extern int (*wRescoreStart_)(void*, const RescoreResSet*, int);
extern int (*wRescoreStop_)(void*);
extern int (*wRescoreBuild_)(void*, void*);
extern int (*wRescoreGetResult_)(void*, wRecResult**, int*);
extern int (*wRescoreReset_)(void*);

// Post-processing.
extern int (*ppInitialize_)(void*, const char*);
extern int (*ppUninitialize_)();
extern int (*ppStart_)(void*);
extern int (*ppStop_)(void*);
extern int (*ppCreate_)(void**);
extern int (*ppDestroy_)(void*);
extern int (*ppSetParameter_)(void*, const char*, const char*);
// Takes a const char** and no size, where the other modules' counterparts take a char* with a size
// type, so one calling routine cannot serve both forms.
extern int (*ppGetParameter_)(void*, const char*, const char**);
extern int (*ppResourceAdd_)(const char*, const char*, int, int);
extern int (*ppResourceDel_)(const char*);
extern int (*ppResetParameter_)(void*);
extern int (*ppProcess_)(void*, const char*, bool, const char**, bool);

// Resource manager.
extern IRes_mgr* (*createOxaResMgr_)(const char*);
// Returns void, so no result code comes back from this call.
extern void (*destroyOxaResMgr_)(IRes_mgr*);

// Decoder.
extern int (*wOxaDecInitialize_)(DecInterface**, const char*);
extern int (*wOxaDecUninitialize_)(DecInterface*);
// Neither this nor wOxaDecGetParameter_ takes a DecInterface*, so a call cannot name the decoder
// it is meant for.
extern int (*wOxaDecSetParameter_)(const char*, const char*);
extern int (*wOxaDecGetParameter_)(const char*, char*, int);

void bind_fa_api();
void bind_fea_api();
void bind_rescore_api();
// Start-up calls this only with woxa_param_bPostProcOn set, so code using the pp pointers must
// first make sure of that setting or of a non-null pointer.
void bind_pp_api();
void bind_res_api();
// Start-up gives up with kInvCall when the manager's constructor returns without a resource
// manager or a decoder manager.
void bind_dec_api();

}  // namespace VELM_OXA
