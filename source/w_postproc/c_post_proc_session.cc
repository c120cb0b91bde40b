/*
 * Carries a stream of sentences from text to output through a switchable set of engines. For each
 * sentence szInputDataToCn builds a network, PostProc lets the enabled engines rewrite it in
 * place, and CnToszOutputData turns it into a string. That order matters, because the first step
 * reads m_bFirstProc and PostProc sets it for the next sentence. Carry state, configuration and
 * the sentences awaiting output live in the session, while engines are created on Reset and kept
 * until UnInitialize.
 */
#include "c_post_proc_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "log/logging.h"
#include "post_proc_engine_factory.h"
#include "util/string_util.h"

namespace VELM_OXA {

// Defaults shared by all sessions. Each session works on a copy taken at construction and again on
// Reset, so a change here reaches a session only at its next Reset.
ConfigInfo CPostProcSession::INST_DEFAULT_CONFIGINFO;

namespace pproc_param {

// Positions in pproc_param_str: the full names, then the short ones.
enum Id {
  // The values are indexes into pproc_param_str, so a new name must be inserted at the same
  // position in both.
  kNone = 0,
  kNumproc = 1,
  kReplaceproc = 2,
  kPuncproc = 3,
  kNeedJianToFan = 4,
  kLanguagetype = 5,
  kOutputtype = 6,
  kInterfacetype = 7,
  kItune = 8,
  kSid = 9,
  kPuncCacheModule = 10,
  kOutCmInfo = 11,
  kReserveAllAttribute = 12,
  kShortNumproc = 13,
  kShortReplaceproc = 14,
  kShortPuncproc = 15,
  kShortNeedJianToFan = 16,
  kShortLanguagetype = 17,
  kShortOutputtype = 18,
  kShortInterfacetype = 19,
  kShortItune = 20,
  kShortSmoothproc = 21,
  kShortOutCmInfo = 22,
  kCount = 23,
};

// The session's parameter names; the last one only ends the table.
const char* const pproc_param_str[kCount + 1] = {
    "pproc_param_none",
    "pproc_param_numproc",
    "pproc_param_replaceproc",
    "pproc_param_puncproc",
    "pproc_param_needJianToFan",
    "pproc_param_languagetype",
    "pproc_param_outputtype",
    "pproc_param_interfacetype",
    "pproc_param_itune",
    "pproc_param_sid",
    "pproc_param_puncCacheModule",
    "pproc_param_outCmInfo",
    "pproc_param_reserveAllAttribute",
    "numproc",
    "replaceproc",
    "puncproc",
    "needJianToFan",
    "languagetype",
    "outputtype",
    "interfacetype",
    "itune",
    "smoothproc",
    "outCmInfo",
    "pproc_param_count",
};

}  // namespace pproc_param

namespace {

// Returns the table index that SetParam and GetParam switch on, or -1. The comparison is exact and
// case-sensitive, and the closing table entry is not searched.
int FindParam(const std::string& name) {
  for (int i = 0; i < pproc_param::kCount; ++i)
    if (name == pproc_param::pproc_param_str[i]) return i;
  return -1;
}

// Accepts only the exact words "true" and "false"; for anything else, "1" or "True" included, out
// is left unchanged.
bool ParseBool(const std::string& value, bool& out) {
  if (value == "true") {
    out = true;
    return true;
  }
  if (value == "false") {
    out = false;
    return true;
  }
  return false;
}

// Base 10 read to the value's end: leading blanks and a sign are accepted and
// the empty value reads 0; a value outside 32 bits does not fit.
bool ParseInt(const std::string& value, int32_t& out) {
  const char* s = value.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good value fail.
  errno = 0;
  long long v = std::strtoll(s, &end, 10);
  // Three refusals: "12x" stops at 'x', a number too long for long long sets ERANGE, and
  // 2147483648 parses but exceeds the 32-bit maximum.
  if (*end != '\0' || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Slot count and text length of a network, for log lines that must not
// quote recognised text.
struct NetSize {
  // Only a reference, so a NetSize must not outlive the network; here it is used within a single
  // log statement.
  const cn::CnNet& net;
};
std::ostream& operator<<(std::ostream& os, const NetSize& n) {
  size_t bytes = 0;
  for (const cn::CnSlot& slot : n.net)
    for (const cn::PPSlotCell& cell : slot) bytes += cell.szWord.size();
  return os << n.net.size() << " slots, " << bytes << " bytes";
}

}  // namespace

CPostProcSession::CPostProcSession()
    : m_stConfigInfo(INST_DEFAULT_CONFIGINFO), m_szInputBuf(new char[kInputBufSize]) {
  // Maps the switch names to engine bits. SetParam and GetParam look here for names they have no
  // case for, so a new engine switch needs an entry both here and in pproc_param_str.
  m_mapProcName["numproc"] = pp_bit::kNum;
  m_mapProcName["pproc_param_numproc"] = pp_bit::kNum;
  m_mapProcName["replaceproc"] = pp_bit::kReplace;
  m_mapProcName["pproc_param_replaceproc"] = pp_bit::kReplace;
  m_mapProcName["smoothproc"] = pp_bit::kSmooth;
  m_mapProcName["puncproc"] = pp_bit::kPunc;
  m_mapProcName["pproc_param_puncproc"] = pp_bit::kPunc;
  m_szInputBuf[0] = '\0';
}

CPostProcSession::~CPostProcSession() { UnInitialize(); }

// On failure the engines made so far are dropped and the code from Reset is returned.
int CPostProcSession::Initialize() {
  int ret = Reset();
  if (ret != 0) {
    LOG(ERROR) << "CPostProcSession::Initialize | Reset failed.";
    UnInitialize();
  }
  return ret;
}

int CPostProcSession::UnInitialize() {
  // m_pAddition points to an object owned by m_mapEngine, so it is cleared along with the map.
  // Calling this again, as the destructor may do, has no further effect.
  m_pAddition = nullptr;
  m_mapEngine.clear();
  return 0;
}

// Creates the engine for one bit if it is switched on and not yet present. A null result from the
// factory is no error: the bit simply has no engine. The language is used at creation, so a later
// language change does not rebuild an existing engine.
void CPostProcSession::MakeEngine(uint32_t bit) {
  const int key = static_cast<int>(bit);
  if ((m_stConfigInfo.procSwitch & bit) == 0 || m_mapEngine.count(key) != 0) return;
  IPostProcEngineFactory& factory = PostProcEngineFactory();
  if (bit == pp_bit::kAddition) {
    std::unique_ptr<IPostProcAddition> addition = factory.MakeAddition(m_stConfigInfo.languagetype);
    if (addition == nullptr) return;
    // Keeps a typed pointer for the Pre_All_Proc and Post_All_Proc calls; it has to be taken
    // before the move empties the unique_ptr.
    m_pAddition = addition.get();
    m_mapEngine[key] = std::move(addition);
    return;
  }
  std::unique_ptr<IPostProcEngine> engine = factory.MakeEngine(bit, m_stConfigInfo.languagetype);
  if (engine != nullptr) m_mapEngine[key] = std::move(engine);
}

// Returns to the default configuration, which discards values set through SetParam, then creates
// missing engines and resets them all. Sentences collected for output are not touched here; Clear
// drops those.
int CPostProcSession::Reset() {
  m_stConfigInfo = INST_DEFAULT_CONFIGINFO;
  m_bFirstProc = true;
  m_bCarryFlag = false;
  m_szCarryText.clear();
  for (uint32_t bit :
       {pp_bit::kNum, pp_bit::kPunc, pp_bit::kSmooth, pp_bit::kReplace, pp_bit::kAddition})
    MakeEngine(bit);
  for (auto& entry : m_mapEngine) {
    int ret = entry.second->Reset();
    if (ret != 0) {
      LOG(ERROR) << "CPostProcSession::Reset | Engine: "
                 << static_cast<int>(entry.second->m_engineType) << " reset failed."
                 << error_ret(ret);
      // Stops at the first failure, leaving the engines after it without a reset.
      return ret;
    }
  }
  return 0;
}

// Stores one parameter; a value that does not parse leaves the configuration as it was. Turning on
// an engine switch only changes the mask, since engines are created by MakeEngine during Reset.
int CPostProcSession::SetParam(const std::string& name, const std::string& value) {
  const int idx = FindParam(name);
  if (idx < 0) {
    LOG(ERROR) << "CPostProcSession::SetParam | Invalid param." << error_ret(pp_err::kInvPara);
    return pp_err::kInvPara;
  }
  ConfigInfo& c = m_stConfigInfo;
  bool ok = false;
  bool b = false;
  int32_t n = 0;
  switch (idx) {
    case pproc_param::kNeedJianToFan:
    case pproc_param::kShortNeedJianToFan:
      if ((ok = ParseBool(value, b))) c.needJianToFan = b ? 1 : 0;
      break;
    case pproc_param::kPuncCacheModule:
      if ((ok = ParseBool(value, b))) c.puncCacheModule = b ? 1 : 0;
      break;
    case pproc_param::kOutCmInfo:
    case pproc_param::kShortOutCmInfo:
      if ((ok = ParseBool(value, b))) c.outCmInfo = b ? 1 : 0;
      break;
    case pproc_param::kReserveAllAttribute:
      if ((ok = ParseBool(value, b))) c.reserveAllAttribute = b ? 1 : 0;
      break;
    case pproc_param::kLanguagetype:
    case pproc_param::kShortLanguagetype:
      // Any 32-bit number is accepted and cast, with no check that it names a known language.
      if ((ok = ParseInt(value, n))) c.languagetype = static_cast<LanguageType>(n);
      break;
    case pproc_param::kOutputtype:
    case pproc_param::kShortOutputtype:
      if ((ok = ParseInt(value, n))) c.outputtype = n;
      break;
    case pproc_param::kInterfacetype:
    case pproc_param::kShortInterfacetype:
      if ((ok = ParseInt(value, n))) c.interfacetype = n;
      break;
    case pproc_param::kSid:
      // Longer values are cut to kSidMax bytes without an error.
      m_szSid = value.substr(0, kSidMax);
      ok = true;
      break;
    default: {
      // Engine switches arrive here under their full and short names. A table name without a map
      // entry, such as "pproc_param_none", leaves ok false and is refused below.
      auto it = m_mapProcName.find(name);
      if (it != m_mapProcName.end() && (ok = ParseBool(value, b))) {
        const uint32_t bit = static_cast<uint32_t>(it->second);
        // Only this engine's bit changes: with mask 33, switching off bit 32 leaves 1.
        c.procSwitch = b ? (c.procSwitch | bit) : (c.procSwitch & ~bit);
      }
    }
  }
  if (!ok) {
    LOG(ERROR) << "CPostProcSession::SetParam | Invalid config" << error_ret(pp_err::kInvPara);
    return pp_err::kInvPara;
  }
  return 0;
}

// Returns a pointer into m_szParamValue, so the text is valid only until the next successful call
// or the end of the session. Callers that need it longer must copy it.
int CPostProcSession::GetParam(const std::string& name, const char** value) {
  const int idx = FindParam(name);
  if (idx < 0 || value == nullptr) {
    LOG(ERROR) << "CPostProcSession::GetParam | Invalid param" << error_ret(pp_err::kInvPara);
    return pp_err::kInvPara;
  }
  const ConfigInfo& c = m_stConfigInfo;
  auto text = [](bool b) { return b ? "true" : "false"; };
  switch (idx) {
    case pproc_param::kNeedJianToFan:
      m_szParamValue = text(c.needJianToFan != 0);
      break;
    case pproc_param::kPuncCacheModule:
      m_szParamValue = text(c.puncCacheModule != 0);
      break;
    case pproc_param::kOutCmInfo:
      m_szParamValue = text(c.outCmInfo != 0);
      break;
    case pproc_param::kReserveAllAttribute:
      m_szParamValue = text(c.reserveAllAttribute != 0);
      break;
    case pproc_param::kLanguagetype:
      m_szParamValue = std::to_string(static_cast<int32_t>(c.languagetype));
      break;
    case pproc_param::kOutputtype:
      m_szParamValue = std::to_string(c.outputtype);
      break;
    case pproc_param::kInterfacetype:
      m_szParamValue = std::to_string(c.interfacetype);
      break;
    default: {
      // Engine switches are answered from the mask under either name; names with neither a case
      // above nor a map entry are refused.
      auto it = m_mapProcName.find(name);
      if (it == m_mapProcName.end()) {
        LOG(ERROR) << "CPostProcSession::GetParam | Invalid config" << error_ret(pp_err::kInvPara);
        return pp_err::kInvPara;
      }
      m_szParamValue = text((c.procSwitch & static_cast<uint32_t>(it->second)) != 0);
    }
  }
  *value = m_szParamValue.c_str();
  return 0;
}

// A null text counts as empty. Empty text is an error only for the first sentence; later it still
// goes to BuildCnNet, so a stream can be closed without new words.
int CPostProcSession::szInputDataToCn(const char* text, bool, bool, cn::CnNet& oCnNet) {
  if (text == nullptr) text = "";
  if (m_bFirstProc && text[0] == '\0') {
    LOG(ERROR) << "szInputData is empty" << error_ret(pp_err::kInvParaVal);
    return pp_err::kInvParaVal;
  }
  int ret = cn::BuildCnNet(text, m_stConfigInfo.languagetype, m_bFirstProc, oCnNet,
                           m_stConfigInfo.outCmInfo != 0);
  if (ret != 0) {
    LOG(ERROR) << "CPostProcSession::PostProc | BuildCnNet for a text of " << std::strlen(text)
               << " bytes failed." << error_ret(ret);
  }
  return ret;
}

// Runs the engines one after another on the same network, so each sees what the previous ones
// changed. A failing engine does not stop the others.
int CPostProcSession::PostProc(cn::CnNet& oCnNet, bool isLastProc) {
  if (m_pAddition != nullptr)
    m_pAddition->Pre_All_Proc(oCnNet, m_stConfigInfo, m_bCarryFlag, m_szCarryText, isLastProc,
                              m_bFirstProc);
  LOG(INFO) << "PostProc | CPostProcSession::PostProc | after BuildCnNet: " << NetSize{oCnNet};
  int ran = 0, failed = 0;
  for (auto& entry : m_mapEngine) {
    IPostProcEngine& engine = *entry.second;
    // An engine stays in the map after its switch is turned off, so the mask is checked for every
    // sentence.
    if ((engine.m_engineType & m_stConfigInfo.procSwitch) == 0) continue;
    ++ran;
    int ret = engine.Process(oCnNet, m_stConfigInfo, m_stConfigInfo.languagetype,
                             m_stConfigInfo.interfacetype, m_bCarryFlag, m_szCarryText, isLastProc,
                             m_bFirstProc);
    if (ret != 0) {
      ++failed;
      LOG(ERROR) << "CPostProcSession::PostProc | Engine: " << static_cast<int>(engine.m_engineType)
                 << " Process failed";
    } else {
      LOG(INFO) << "PostProc | CPostProcSession::PostProc | after process: " << NetSize{oCnNet};
    }
  }
  // Only a complete failure is reported: if two of three engines fail the result is still 0, and
  // with no engine run there is nothing to fail. The early return skips the attribute filter and
  // Post_All_Proc, and leaves m_bFirstProc as it was.
  if (ran > 0 && failed == ran) {
    LOG(ERROR) << "CPostProcSession::PostProc | All post process failed, please check your input"
               << error_ret(pp_err::kAllFailed);
    return pp_err::kAllFailed;
  }
  // Attribute filter over the first cells of the inner slots.
  const bool all = m_stConfigInfo.reserveAllAttribute != 0;
  for (size_t i = 1; i + 1 < oCnNet.size(); ++i) {
    if (oCnNet[i].empty()) continue;
    int32_t& a = oCnNet[i][0].nAttribute;
    // Any other value becomes 0: attribute 3 survives only with reserveAllAttribute on, and 5 is
    // cleared either way.
    const bool keep = a == 0 || a == 2 || a == 4 || a == 6 || (all && (a == 3 || a == 8));
    if (!keep) a = 0;
  }
  if (m_pAddition != nullptr)
    m_pAddition->Post_All_Proc(oCnNet, m_stConfigInfo, m_bCarryFlag, m_szCarryText, isLastProc,
                               m_bFirstProc);
  // After the last sentence the next one starts a new stream; after any other, the next is a
  // continuation.
  m_bFirstProc = isLastProc;
  return 0;
}

// Collects sentences until the last one arrives, then converts them together. Before that the call
// succeeds with an empty string. The returned pointer refers to m_szResult and is overwritten by
// the next call.
int CPostProcSession::CnToszOutputData(cn::CnNet& oCnNet, bool bLastSentence, const char** szOutput,
                                       bool bDoPostProc) {
  const char* unused = nullptr;
  // A caller may pass null when it does not want the text; the work is still done.
  if (szOutput == nullptr) szOutput = &unused;
  *szOutput = nullptr;
  // Korean output is built for each sentence at once, without collecting. Words "A" and "B" give
  // "A~B~", and the trim removes the separator left at the end.
  if (m_stConfigInfo.languagetype == PP_LANG_KOREAN) {
    m_szResult.clear();
    for (size_t i = 1; i + 1 < oCnNet.size(); ++i) {
      if (oCnNet[i].empty()) continue;
      m_szResult += oCnNet[i][0].szWord;
      m_szResult += '~';
    }
    sp::trim_str(m_szResult, '~', true, sp::kUtf8Width);
    *szOutput = m_szResult.c_str();
    return 0;
  }
  LOG(INFO) << "CnToszOutputData | CPostProcSession::PostProc | sentence: " << NetSize{oCnNet};
  for (size_t i = 0; i < oCnNet.size(); ++i) {
    // Joins sentences under one pair of boundary slots. The slots <s> a </s>, not last, followed
    // by <s> b </s>, last, become <s> a b </s>: the second start and the first end are left out.
    if (i == 0 && !m_vadlink_oCnNet.empty()) continue;
    if (i + 1 == oCnNet.size() && !bLastSentence) continue;
    m_vadlink_oCnNet.push_back(oCnNet[i]);
  }
  LOG(INFO) << "CnToszOutputData | CPostProcSession::PostProc | m_vadlink_oCnNet: "
            << NetSize{m_vadlink_oCnNet};
  m_szResult.clear();
  int ret = 0;
  if (bLastSentence) {
    ret = m_oCnOutput.TransCnToRslt(m_vadlink_oCnNet, m_szPrefix, m_stConfigInfo.languagetype,
                                    m_stConfigInfo.outputtype, m_szResult, bDoPostProc);
    LOG(INFO) << "CnToszOutputData | CPostProcSession::PostProc | after TransCnToRslt, "
              << m_szResult.size() << " bytes";
    // Emptied even when the conversion fails, so the failed sentences do not run into the next
    // stream.
    m_vadlink_oCnNet.clear();
  }
  if (ret != 0) {
    LOG(ERROR) << "CPostProcSession::PostProc | TransCnToRslt err: eLanguageType = "
               << static_cast<int32_t>(m_stConfigInfo.languagetype) << error_ret(ret);
    return ret;
  }
  *szOutput = m_szResult.c_str();
  return 0;
}

// The prefix is dropped on every call, while the carry state and collected sentences are kept
// until isLast, because later sentences still need them. Configuration and engines remain in both
// cases.
void CPostProcSession::Clear(bool isLast) {
  m_szPrefix.clear();
  if (!isLast) return;
  m_bFirstProc = true;
  m_bCarryFlag = false;
  m_szCarryText.clear();
  m_szResult.clear();
  m_vadlink_oCnNet.clear();
}

}  // namespace VELM_OXA
