// Placeholders of the number and punctuation engines of post-processing (not
// built yet): the number engine's resource calls log that it is not built and
// return 17006, so no session makes it. The punctuation model manager is built
// (module punc): once a model is added, sessions make this punctuation
// engine. The engines themselves change nothing.
#include "log/logging.h"
#include "postproc/c_post_proc_num_engine.h"
#include "postproc/c_post_proc_punc_engine.h"

namespace {
int not_built(const char* fn) {
  LOG(ERROR) << fn << " | not built yet Error: ret = " << pp_err::kNotSupported;
  return pp_err::kNotSupported;
}
}  // namespace

namespace VELM_OXA {

std::set<std::string> CPostProcNumEngine::s_setProcNumSemantic;
std::set<std::string> CPostProcNumEngine::s_setOutputNumSemantic;
bool CPostProcNumEngine::num_res_add_success = false;
bool CPostProcNumEngine::not_rep_res_add_success = false;

CPostProcNumEngine::CPostProcNumEngine() : IPostProcEngine(pp_bit::kNum) {}
CPostProcNumEngine::~CPostProcNumEngine() = default;

int CPostProcNumEngine::Process(cn::CnNet& net, ConfigInfo cfg, LanguageType lang,
                                InterfaceType itf, bool& carry, std::string& carryText, bool isLast,
                                bool isFirst) {
  int ret = GetProcessResult(net, cfg, lang, itf, carry, carryText, isLast, isFirst);
  if (ret != 0) LOG(ERROR) << "Num GetProcessResult error Error: ret = " << ret;
  return ret;
}
int CPostProcNumEngine::Reset() { return 0; }
int CPostProcNumEngine::GetProcessResult(cn::CnNet&, ConfigInfo, LanguageType, InterfaceType, bool&,
                                         std::string&, bool, bool) {
  return 0;
}
int CPostProcNumEngine::LoadResource(const char*, unsigned int) {
  return not_built("CPostProcNumEngine::LoadResource");
}
int CPostProcNumEngine::LoadExcludeResource(const char*, LanguageType) {
  return not_built("CPostProcNumEngine::LoadExcludeResource");
}
int CPostProcNumEngine::ReleaseResource() {
  s_setProcNumSemantic.clear();
  s_setOutputNumSemantic.clear();
  return 0;
}
int CPostProcNumEngine::DelNotReplace() { return 0; }

bool CPostProcPuncEngine::punc_res_add_success = false;

CPostProcPuncEngine::CPostProcPuncEngine(LanguageType) : IPostProcEngine(pp_bit::kPunc) {}
CPostProcPuncEngine::~CPostProcPuncEngine() = default;

int CPostProcPuncEngine::Process(cn::CnNet& net, ConfigInfo cfg, LanguageType lang,
                                 InterfaceType itf, bool& carry, std::string& carryText,
                                 bool isLast, bool isFirst) {
  int ret = GetProcessResult(net, cfg, lang, itf, carry, carryText, isLast, isFirst);
  if (ret != 0) LOG(ERROR) << "Punc GetProcessResult error Error: ret = " << ret;
  return ret;
}
int CPostProcPuncEngine::Reset() { return 0; }
int CPostProcPuncEngine::GetProcessResult(cn::CnNet&, ConfigInfo, LanguageType, InterfaceType,
                                          bool&, std::string&, bool, bool) {
  return 0;
}
int CPostProcPuncEngine::ReleaseResource() { return 0; }

}  // namespace VELM_OXA
