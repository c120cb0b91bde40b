#include "c_post_proc_app.h"

#include <cstring>
#include <new>
#include <vector>

#include "c_post_proc_session.h"
#include "log/logging.h"
#include "postproc/cfg_postproc.h"
#include "postproc/post_proc_cn_net.h"
#include "util/string_util.h"

namespace VELM_OXA {

namespace {

const char kEmpty[] = "";
// Global names that SetParam and GetParam compare with: the marker and the 18 keys.
const int kGlobalNames = 19;

int FindGlobal(const char* key) {
  for (int i = 0; i < kGlobalNames; ++i)
    if (std::strcmp(key, postproc_param_str[i]) == 0) return i;
  return -1;
}

int NullHandle() {
  LOG(ERROR) << "oInst handle is NULL. OxaErr_Postproc_InvHandle=" << pp_err::kInvHandle;
  return pp_err::kInvHandle;
}

// The sentences of a request text: the whole text when it holds hypotheses
// (back-quotes between pieces), otherwise cut before every "<s>" that does
// not begin within the first three bytes of the rest.
std::vector<std::string> SplitSentences(const std::string& text, int width) {
  std::vector<std::string> pieces;
  sp::split_full_str(text, pieces, "`", width);
  if (pieces.size() >= 2) return {text};
  pieces.clear();
  size_t start = 0;
  for (size_t i = text.find("<s>", start + 3); i != std::string::npos;
       i = text.find("<s>", start + 3)) {
    pieces.push_back(text.substr(start, i - start));
    start = i;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

int CPostProcApp::RunRequest(CPostProcSession& s, const char* input, bool bLastProcess,
                             const char** result, bool bDoPostProc) {
  char* buf = s.m_szInputBuf.get();
  const LanguageType language = s.config().languagetype;
  if (input == nullptr || std::strcmp(input, " ") == 0) {
    buf[0] = '\0';
  } else {
    const size_t len = strnlen(input, CPostProcSession::kInputBufSize);
    if (len >= CPostProcSession::kInputBufSize) {
      if (result != nullptr) *result = kEmpty;
      LOG(WARNING) << "CPostProcApp::Process | The input data is too long, larger than "
                   << CPostProcSession::kInputBufSize;
      return pp_err::kInvParaVal;
    }
    std::memcpy(buf, input, len + 1);
  }
  CPostProcApp::Process_Inputdata(buf, language);
  if (result == nullptr) return 0;
  const size_t len = std::strlen(buf);
  if (len > CPostProcApp::kMaxCleanText) {
    *result = kEmpty;
    LOG(WARNING) << "CPostProcApp::Process | The input data is too long after cleaning: " << len
                 << " bytes, more than " << CPostProcApp::kMaxCleanText;
    return pp_err::kInvParaVal;
  }
  // An empty text that is not the last has nothing to add; one that begins an
  // utterance has nothing to end.
  if (len == 0 && (!bLastProcess || s.first_proc())) {
    *result = kEmpty;
    return 0;
  }
  std::string text(buf, len);
  LOG(INFO) << "Process | CPostProcApp::Process | PostProcess begin, " << len
            << " bytes before split by |";
  const int width = cn::TextWidth(language);
  std::vector<std::string> pieces;
  sp::split_full_str(text, pieces, "|", width);
  if (pieces.size() >= 2) {
    s.m_szPrefix = pieces[0];
    text = pieces[1];
  }
  LOG(INFO) << "Process | CPostProcApp::Process | PostProcess begin, " << text.size()
            << " bytes after split by |";

  const std::vector<std::string> sentences = SplitSentences(text, width);
  cn::CnNet net;
  std::string joined;
  int ret = 0;
  for (size_t k = 0; k < sentences.size(); ++k) {
    const bool last = k + 1 == sentences.size();
    const bool lastProc = bLastProcess && last;
    ret = s.szInputDataToCn(sentences[k].c_str(), lastProc, last, net);
    if (ret != 0) {
      LOG(WARNING) << "CPostProcApp::Process | szInputDataToCn() fail for sentence " << k << " of "
                   << sentences[k].size() << " bytes";
      break;
    }
    if (bDoPostProc) {
      ret = s.PostProc(net, lastProc);
      if (ret != 0) {
        LOG(WARNING) << "CPostProcApp::Process | PostProc fail, bLastProcess = False.";
        break;
      }
    }
    const char* out = nullptr;
    ret = s.CnToszOutputData(net, last, &out, bDoPostProc);
    if (ret != 0) {
      LOG(WARNING) << "CPostProcApp::Process | CnToszOutputData() fail.";
      break;
    }
    if (out != nullptr) joined += out;
  }
  s.m_szOutput = joined;
  *result = s.m_szOutput.c_str();
  if (ret != 0) {
    // The caller falls back to the text it sent: sentences collected for a
    // later output must not reappear in the next request's result.
    s.m_vadlink_oCnNet.clear();
    LOG(ERROR) << "CPostProcApp::Process | Process fail."
               << " Error: ret = " << ret;
  }
  return ret;
}

int CPostProcApp::CreateInst(void*& slot) {
  ParseCfgSwitch();
  if (slot != nullptr) {
    LOG(ERROR) << "CPostProcApp::CreateInst | The inst input is not NULL.";
    slot = nullptr;
    return pp_err::kSlotNotNull;
  }
  CPostProcSession* session = nullptr;
  int ret = 0;
  try {
    session = new CPostProcSession();
    ret = session->Initialize();
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "CPostProcApp::CreateInst | out of memory."
               << " Error: ret = " << pp_err::kInvHandle;
    delete session;
    return pp_err::kInvHandle;
  }
  if (ret != 0) {
    LOG(ERROR) << "CPostProcApp::CreateInst | Initialize fail!";
    delete session;
    return ret;
  }
  slot = session;
  return 0;
}

int CPostProcApp::DestroyInst(void*& handle) {
  if (handle == nullptr) return NullHandle();
  delete static_cast<CPostProcSession*>(handle);
  handle = nullptr;
  return 0;
}

int CPostProcApp::Process(void* handle, const char* input, bool bLastProcess, const char** result,
                          bool bDoPostProc) {
  if (handle == nullptr) return NullHandle();
  CPostProcSession& s = *static_cast<CPostProcSession*>(handle);
  int ret = RunRequest(s, input, bLastProcess, result, bDoPostProc);
  s.Clear(bLastProcess);
  return ret;
}

int CPostProcApp::Process_Inputdata(char* text, LanguageType language) {
  const char* end = text + std::strlen(text);
  const char* r = text;
  char* w = text;
  bool digits = true;
  while (r < end) {
    const char c = *r;
    if (c == '_') {
      digits = false;
      ++r;
    } else if (c >= '0' && c <= '9') {
      if (digits) *w++ = c;
      ++r;
    } else {
      digits = true;
      size_t n = 1;
      if (static_cast<uint8_t>(c) >= 0x80) {
        n = language == PP_LANG_CHINESE ? (r + 1 < end ? 2 : 1)
                                        : sp::char_bytes(r, end, sp::kUtf8Width);
      }
      for (size_t i = 0; i < n; ++i) *w++ = *r++;
    }
  }
  *w = '\0';
  return 0;
}

int CPostProcApp::SetParam(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) {
    LOG(ERROR) << "CPostProcApp::SetParam | The params input is invalid."
               << " Error: ret = " << pp_err::kInvPara;
    return pp_err::kInvPara;
  }
  const int idx = FindGlobal(key);
  if (idx < 0) {
    LOG(ERROR) << "Set postproc parameter failed, invalid para: " << key
               << " Error: ret = " << pp_err::kBadGlobalPara;
    return pp_err::kBadGlobalPara;
  }
  if (idx == 0 || CFG_POSTPROC::get_inst().set_para_value(key, value) != 1) {
    LOG(ERROR) << "Set postproc parameter failed, invalid para: " << key
               << " Error: ret = " << pp_err::kInvPara;
    return pp_err::kInvPara;
  }
  return 0;
}

int CPostProcApp::GetParam(const char* key, const char** place) {
  if (key == nullptr || place == nullptr) {
    LOG(ERROR) << "CPostProcApp::GetParam | The params input is invalid."
               << " Error: ret = " << pp_err::kInvPara;
    return pp_err::kInvPara;
  }
  const int idx = FindGlobal(key);
  if (idx < 0) {
    LOG(ERROR) << "get postproc parameter failed, invalid para: " << key
               << " Error: ret = " << pp_err::kBadGlobalPara;
    return pp_err::kBadGlobalPara;
  }
  // One copy per key and thread: a caller that reads several keys keeps each text.
  thread_local std::string values[kGlobalNames];
  std::string& value = values[idx];
  if (idx == 0 || CFG_POSTPROC::get_inst().get_para_value(key, value) != 1) {
    LOG(ERROR) << "get postproc parameter failed, invalid para: " << key
               << " Error: ret = " << pp_err::kInvPara;
    return pp_err::kInvPara;
  }
  *place = value.c_str();
  return 0;
}

int CPostProcApp::ParseCfgSwitch() {
  const CFG_POSTPROC& g = CFG_POSTPROC::get_inst();
  ConfigInfo& t = CPostProcSession::INST_DEFAULT_CONFIGINFO;
  auto bit = [](ConfigInfo& c, bool on, uint32_t b) {
    c.procSwitch = on ? (c.procSwitch | b) : (c.procSwitch & ~b);
  };
  bit(t, g.wpostproc_param_smoothproc, pp_bit::kSmooth);
  bit(t, g.wpostproc_param_numproc, pp_bit::kNum);
  bit(t, g.wpostproc_param_replaceproc, pp_bit::kReplace);
  bit(t, g.wpostproc_param_additionproc, pp_bit::kAddition);
  bit(t, g.wpostproc_param_puncproc, pp_bit::kPunc);
  t.puncCacheModule = g.wpostproc_param_puncCacheMoudle ? 1 : 0;
  if (g.wpostproc_param_closeallproc) {
    t.needJianToFan = 0;
    t.procSwitch &= ~pp_bit::kCloseAllMask;
  }
  t.languagetype = static_cast<LanguageType>(g.wpostproc_param_languagetype);
  if (g.wpostproc_param_outputtype < 0) {
    LOG(WARNING) << "CPostProcApp::Initialize | Invalid config item outputtype = "
                 << g.wpostproc_param_outputtype;
  } else {
    t.outputtype = g.wpostproc_param_outputtype;
  }
  return 0;
}

int CPostProcApp::ParseNumSemantic(std::string list, std::set<std::string>& labels) {
  if (list.empty()) {
    LOG(ERROR) << "CPostProcApp::ParseNumSemantic | semantic is NULL."
               << " Error: ret = " << pp_err::kBadGlobalPara;
    return pp_err::kBadGlobalPara;
  }
  labels.clear();
  std::vector<std::string> pieces, parts;
  sp::split_full_str(list, pieces, ",", 1);
  for (const std::string& piece : pieces) {
    parts.clear();
    sp::split_full_str(piece, parts, "=", 1);
    if (parts.size() != 2) {
      LOG(ERROR) << "CPostProcApp::ParseNumSemantic | semantic wrong."
                 << " Error: ret = " << pp_err::kBadGlobalPara;
      return pp_err::kBadGlobalPara;
    }
    if (parts[1] != "on") {
      LOG(ERROR) << parts[1] << " Error: ret = " << pp_err::kBadGlobalPara;
      return pp_err::kBadGlobalPara;
    }
    labels.insert(parts[0]);
  }
  return 0;
}

}  // namespace VELM_OXA
