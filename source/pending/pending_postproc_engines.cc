// Placeholder of the punctuation engine of post-processing (not built yet).
// The punctuation model manager is built (module punc): once a model is
// added, sessions make this engine, which changes nothing.
#include "log/logging.h"
#include "postproc/c_post_proc_punc_engine.h"

namespace VELM_OXA {

bool CPostProcPuncEngine::punc_res_add_success = false;

CPostProcPuncEngine::CPostProcPuncEngine(LanguageType) : IPostProcEngine(pp_bit::kPunc) {}
CPostProcPuncEngine::~CPostProcPuncEngine() = default;

int CPostProcPuncEngine::Process(cn::CnNet& net, ConfigInfo cfg, LanguageType lang,
                                 InterfaceType itf, bool& carry, std::string& carryText,
                                 bool isLast, bool isFirst) {
  return ProcessLogged("Punc", net, cfg, lang, itf, carry, carryText, isLast, isFirst);
}
int CPostProcPuncEngine::Reset() { return 0; }
int CPostProcPuncEngine::GetProcessResult(cn::CnNet&, ConfigInfo, LanguageType, InterfaceType,
                                          bool&, std::string&, bool, bool) {
  return 0;
}
int CPostProcPuncEngine::ReleaseResource() { return 0; }

}  // namespace VELM_OXA
