/*
 * Implements the module's entry points on an opaque handle, which is a CPostProcSession. Process
 * hands a request to RunRequest, which cleans the text, cuts it into sentences and has the session
 * turn each into a network, post-process it and write it out as text. Parameter calls with a null
 * handle go to the global CFG_POSTPROC, and CreateInst copies those settings into the default
 * session configuration through ParseCfgSwitch. Resources belong to the engines, not to a session,
 * and are guarded by one loaded flag per type, except for the Russian word list.
 */
#include "c_post_proc_app.h"

#include <cstring>
#include <new>
#include <vector>

#include "additions/fan2_jian.h"
#include "c_post_proc_replace_engine.h"
#include "c_post_proc_session.h"
#include "c_post_proc_smooth_engine.h"
#include "log/logging.h"
#include "postproc/b_lstm_resource_mgr.h"
#include "postproc/c_post_proc_num_engine.h"
#include "postproc/c_post_proc_punc_engine.h"
#include "postproc/cfg_postproc.h"
#include "postproc/post_proc_cn_net.h"
#include "postproc/russian_table.h"
#include "util/string_util.h"

namespace VELM_OXA {

namespace {

// Static storage keeps this pointer valid after a call returns, so an empty result needs no text
// held by the session.
const char kEmpty[] = "";
// Global names that SetParam and GetParam compare with: the marker and the
// keys, then the added keys from kPostprocParamCount on.
const int kGlobalNames = kPostprocParamNormalCount;

// Returns the place of the name in postproc_param_str, 0 for the marker, or -1. A name lying
// between the two ranges counts as unknown.
int FindGlobal(const char* key) {
  for (int i = 0; i < kGlobalNames; ++i)
    if (std::strcmp(key, postproc_param_str[i]) == 0) return i;
  for (int i = kPostprocParamCount; i < kPostprocParamEnd; ++i)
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
  // Searching from three bytes on steps over the "<s>" that opens the current piece:
  // "<s>a</s><s>b</s>" is cut at byte 8. The rest is pushed after the loop, so the result has at
  // least one sentence, even for an empty text.
  for (size_t i = text.find("<s>", start + 3); i != std::string::npos;
       i = text.find("<s>", start + 3)) {
    pieces.push_back(text.substr(start, i - start));
    start = i;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Whether a word between the sentence marks has text.
bool HasInnerWord(const cn::CnNet& net) {
  // Written as i + 1 < size so that an empty network does not wrap the unsigned count.
  for (size_t i = 1; i + 1 < net.size(); ++i)
    for (const cn::PPSlotCell& c : net[i])
      if (!c.szWord.empty()) return true;
  return false;
}

}  // namespace

// Returns 0 or an error code. A non-null `result` is set on every return, on failure too; a null
// one asks for the cleaning alone, and nothing is split or post-processed. Running out of memory
// is left to Process, which catches it.
int CPostProcApp::RunRequest(CPostProcSession& s, const char* input, bool bLastProcess,
                             const char** result, bool bDoPostProc) {
  char* buf = s.m_szInputBuf.get();
  const LanguageType language = s.config().languagetype;
  if (input == nullptr || std::strcmp(input, " ") == 0) {
    buf[0] = '\0';
  } else {
    // strnlen reads no further than the limit, so an overlong input is refused without being
    // scanned to its end. A length equal to the limit is refused too, because the terminating null
    // copied below needs a byte.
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
  // This second limit counts the cleaned text, so dropped underscores and digits do not weigh
  // against it.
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
  // In GBK the bytes of "|" (0x7C) and "`" (0x60) can also be the second byte of a character, so
  // the splits are told the width of the text's encoding.
  const int width = cn::TextWidth(language);
  std::vector<std::string> pieces;
  sp::split_full_str(text, pieces, "|", width);
  // "a|b" gives the prefix "a" and the text "b"; pieces after the second take no part.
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
    // `last` closes the request, `lastProc` the whole stream. With three sentences and
    // bLastProcess set, both are true only for the third; without bLastProcess, `lastProc` stays
    // false throughout.
    const bool last = k + 1 == sentences.size();
    const bool lastProc = bLastProcess && last;
    ret = s.szInputDataToCn(sentences[k].c_str(), lastProc, last, net);
    if (ret != 0) {
      LOG(WARNING) << "CPostProcApp::Process | szInputDataToCn() fail for sentence " << k << " of "
                   << sentences[k].size() << " bytes";
      break;
    }
    // Without bDoPostProc the network goes straight from parsing to output.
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
    // A null `out` with code 0 adds nothing to the result.
    if (out != nullptr) joined += out;
  }
  // An end of stream that found nothing held gives no text (not the form of
  // an empty sentence).
  if (ret == 0 && len == 0 && !HasInnerWord(net)) joined.clear();
  // The text is kept in the session because `joined` ends with this call; the pointer handed out
  // lasts only until m_szOutput next changes. After a failure it holds the sentences finished
  // before the one that failed.
  s.m_szOutput = joined;
  *result = s.m_szOutput.c_str();
  if (ret != 0) {
    // The caller falls back to the text it sent: sentences collected for a
    // later output must not reappear in the next request's result.
    s.m_vadlink_oCnNet.clear();
    LOG(ERROR) << "CPostProcApp::Process | Process fail." << error_ret(ret);
  }
  return ret;
}

int CPostProcApp::Initialize(const char* dir, void*) {
  // Only the directory is stored here. The list is read once, at the first use of
  // Fan2Jian::get_inst(), so this call has to come before that to have an effect.
  Fan2Jian::set_work_dir(dir);
  return 0;
}

int CPostProcApp::CreateInst(void*& slot) {
  // Runs first so that the default configuration follows the current global settings before the
  // session is constructed.
  ParseCfgSwitch();
  if (slot != nullptr) {
    LOG(ERROR) << "CPostProcApp::CreateInst | The inst input is not NULL.";
    slot = nullptr;
    return pp_err::kSlotNotNull;
  }
  // Declared outside the try block so that the handler can free a session whose Initialize threw.
  // When `new` itself throws, the pointer is still null and the delete does nothing.
  CPostProcSession* session = nullptr;
  int ret = 0;
  try {
    session = new CPostProcSession();
    ret = session->Initialize();
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "CPostProcApp::CreateInst | out of memory." << error_ret(pp_err::kInvHandle);
    delete session;
    return pp_err::kInvHandle;
  }
  if (ret != 0) {
    LOG(ERROR) << "CPostProcApp::CreateInst | Initialize fail!";
    delete session;
    return ret;
  }
  // Written only after Initialize succeeded, so a failed call leaves the caller's slot null.
  slot = session;
  return 0;
}

int CPostProcApp::DestroyInst(void*& handle) {
  if (handle == nullptr) return NullHandle();
  delete static_cast<CPostProcSession*>(handle);
  // Clearing the caller's handle makes a second call return kInvHandle instead of deleting twice.
  handle = nullptr;
  return 0;
}

int CPostProcApp::Process(void* handle, const char* input, bool bLastProcess, const char** result,
                          bool bDoPostProc) {
  if (handle == nullptr) return NullHandle();
  CPostProcSession& s = *static_cast<CPostProcSession*>(handle);
  int ret;
  try {
    ret = RunRequest(s, input, bLastProcess, result, bDoPostProc);
  } catch (const std::bad_alloc&) {
    // Nothing half-made survives: the caller falls back to its own text.
    s.m_vadlink_oCnNet.clear();
    s.m_szOutput.clear();
    if (result != nullptr) *result = kEmpty;
    ret = pp_err::kInvPara;
    LOG(ERROR) << "CPostProcApp::Process | out of memory." << error_ret(ret);
  }
  // Runs after success and failure alike, once the result pointer has been set.
  s.Clear(bLastProcess);
  return ret;
}

int CPostProcApp::ResetInst(void* handle) {
  if (handle == nullptr) return NullHandle();
  int ret = static_cast<CPostProcSession*>(handle)->Reset();
  if (ret != 0) {
    LOG(ERROR) << "CPostProcApp::ResetInst | Reset fail." << error_ret(ret);
  }
  return ret;
}

// Checks the handle and changes nothing; the reset between streams is done by Stop.
int CPostProcApp::Start(void* handle) {
  if (handle == nullptr) return NullHandle();
  return 0;
}

int CPostProcApp::Stop(void* handle) { return ResetInst(handle); }

int CPostProcApp::SetParam(void* handle, const char* key, const char* value) {
  if (key == nullptr) {
    LOG(ERROR) << " para szKey is NULL. OxaErr_Postproc_InvPara=" << pp_err::kInvPara;
    return pp_err::kInvPara;
  }
  if (value == nullptr) {
    LOG(ERROR) << "szValue handle is NULL. OxaErr_Postproc_InvParaVal=" << pp_err::kInvParaVal;
    return pp_err::kInvParaVal;
  }
  // A null handle selects the global settings, any other the session's own. The key is checked
  // before the value, so a call with both null returns kInvPara.
  if (handle == nullptr) return SetParam(key, value);
  int ret = static_cast<CPostProcSession*>(handle)->SetParam(key, value);
  if (ret != 0) {
    LOG(ERROR) << "CPostProcApp::SetParam | SetParam fail." << error_ret(ret);
  }
  return ret;
}

int CPostProcApp::GetParam(void* handle, const char* key, const char** place) {
  if (key == nullptr) {
    LOG(ERROR) << " para szKey is NULL. OxaErr_Postproc_InvPara=" << pp_err::kInvPara;
    return pp_err::kInvPara;
  }
  if (handle == nullptr) return GetParam(key, place);
  int ret = static_cast<CPostProcSession*>(handle)->GetParam(key, place);
  if (ret != 0) {
    LOG(ERROR) << "CPostProcApp::GetParam | GetParam fail." << error_ret(ret);
  }
  return ret;
}

namespace {

// In the order of ResourceType, since FindType casts the index of the matching name to the enum.
// kOther comes last in the enum and so doubles as the number of names; a new type needs an entry
// at the same place in both.
const char* const kResourceTypes[] = {"PPROC_SMOOTH",  "PPROC_PUNC",    "PPROC_NUMBER",
                                      "PPROC_NOT_REP", "PPROC_REPLACE", "PPROC_RUSLIST"};
enum ResourceType { kSmooth, kPunc, kNumber, kNotRep, kReplace, kRusList, kOther };

ResourceType FindType(const char* type) {
  for (int i = 0; i < kOther; ++i)
    if (std::strcmp(type, kResourceTypes[i]) == 0) return static_cast<ResourceType>(i);
  return kOther;
}

// Whether a type is loaded (the word list has no flag: never), and setting
// its flag.
bool* AddedFlag(ResourceType t) {
  switch (t) {
    case kSmooth:
      return &CPostProcSmoothEngine::smooth_res_add_success;
    case kNumber:
      return &CPostProcNumEngine::num_res_add_success;
    case kNotRep:
      return &CPostProcNumEngine::not_rep_res_add_success;
    case kReplace:
      return &CPostProcReplaceEngine::replace_res_add_success;
    default:
      return nullptr;
  }
}
bool IsAdded(ResourceType t) {
  // The punctuation flag is read and written through load() and store(), so it cannot be handed
  // out as a plain bool pointer by AddedFlag.
  if (t == kPunc) return CPostProcPuncEngine::punc_res_add_success.load();
  const bool* flag = AddedFlag(t);
  return flag != nullptr && *flag;
}
void SetAdded(ResourceType t, bool value) {
  if (t == kPunc) {
    CPostProcPuncEngine::punc_res_add_success.store(value);
  } else if (bool* flag = AddedFlag(t)) {
    *flag = value;
  }
}
// Holds messages for the first five types only. The index stays in range because the caller asks
// only when IsAdded is true, which it never is for kRusList.
const char* ExistMessage(ResourceType t) {
  static const char* const kMessages[] = {"Smooth resource exist.", "Punc resource exist.",
                                          "Number resource exist.", "NotReplace resource exist.",
                                          "Replace resource exist."};
  return kMessages[t];
}

// Releases what a type's loader may have half-loaded.
void ReleaseType(ResourceType t) {
  // Also reached from ResourceDel, which does not look at the loaded flag, so each release here
  // may be called for a type that was never loaded.
  switch (t) {
    case kSmooth:
      CPostProcSmoothEngine::ReleaseResource();
      break;
    case kReplace:
      CPostProcReplaceEngine::ReleaseResource();
      break;
    case kNumber:
      CPostProcNumEngine::ReleaseResource();
      break;
    case kNotRep:
      CPostProcNumEngine::DelNotReplace();
      break;
    case kPunc:
      CPostProcPuncEngine::ReleaseResource();
      BLstmResourceMgr::GetInstance()->ResourceDel();
      break;
    case kRusList:
      DelRusWordList();
      break;
    default:
      break;
  }
}

}  // namespace

// Checks the type, then the loaded flag, then the path, so a type already loaded answers
// kAlreadyLoaded whatever the path. An unknown type is only warned about and returns 0. The flag
// is raised after the loader succeeded; after a failure it stays down and the add can be tried
// again.
int CPostProcApp::ResourceAdd(const char* type, const char* path, LanguageType language,
                              int offset) {
  if (type == nullptr) {
    LOG(ERROR) << " para type is NULL. OxaErr_Postproc_InvPara=" << pp_err::kInvPara;
    return pp_err::kInvPara;
  }
  const ResourceType t = FindType(type);
  if (t == kOther) {
    LOG(WARNING) << "CPostProcApp::ResourceAdd | unknown resource type " << type
                 << ", nothing loaded";
    return 0;
  }
  if (IsAdded(t)) {
    LOG(WARNING) << ExistMessage(t) << " Warning: ret = " << pp_err::kAlreadyLoaded;
    return pp_err::kAlreadyLoaded;
  }
  if (path == nullptr || path[0] == '\0') {
    LOG(ERROR) << "CPostProcApp::ResourceAdd | " << type << ": no path."
               << error_ret(pp_err::kFileOpen);
    return pp_err::kFileOpen;
  }
  int ret = 0;
  try {
    switch (t) {
      case kSmooth:
        ret = CPostProcSmoothEngine::LoadResource(path, language);
        break;
      case kReplace:
        ret = CPostProcReplaceEngine::LoadResource(path);
        break;
      case kNotRep:
        ret = CPostProcNumEngine::LoadExcludeResource(path, language);
        if (ret != 0)
          LOG(ERROR) << "CPostProcApp::ResourceAdd | Load not-replace resource failed."
                     << error_ret(ret);
        break;
      case kPunc: {
        BLstmResourceMgr* mgr = BLstmResourceMgr::GetInstance();
        ret = mgr->ResourceAdd(path, "BILSTM_PUNC", language, offset);
        // The model reader's -1 (a file that does not open or holds no
        // model) is no code of the module's: it is the module's 17009.
        if (ret < 0) ret = pp_err::kFileOpen;
        if (ret != 0) {
          LOG(WARNING) << "Load punc resource failed."
                       << " Warning: ret = " << ret;
          break;
        }
        // Reached only with a loaded model: a failure has already left the switch, so no language
        // is marked without one.
        mgr->setResAddFlag(language);
        std::string prior = "prior_value";
        mgr->setPriorValueFlag(language, prior);
        break;
      }
      case kNumber:
        // Every add starts from no labels; a refused list leaves none.
        CPostProcNumEngine::s_setProcNumSemantic.clear();
        // The labels are parsed before the resource, so a malformed setting ends the add before
        // the number file is read.
        ret = ParseNumSemantic(CFG_POSTPROC::get_inst().wpostproc_number_param_semantic,
                               CPostProcNumEngine::s_setProcNumSemantic);
        if (ret != 0) {
          CPostProcNumEngine::s_setProcNumSemantic.clear();
          LOG(ERROR) << "CPostProcApp::Initialize | Load [proc_num_semantic] failed.";
          break;
        }
        // Any failure of this loader is reported as kInvPara; its own code is not passed on.
        if (CPostProcNumEngine::LoadResource(path, static_cast<unsigned int>(offset)) != 0) {
          LOG(ERROR) << "CPostProcApp::Initialize | Load resource failed.";
          ret = pp_err::kInvPara;
        }
        break;
      case kRusList: {
        std::string text;
        if (sp::read_text_file(path, text) != 0) {
          LOG(ERROR) << "CPostProcApp::ResourceAdd | the Russian word list does not open"
                     << error_ret(pp_err::kFileOpen);
          ret = pp_err::kFileOpen;
          break;
        }
        // The list has no loaded flag, so a later add is not refused and reaches this call again.
        AddRusWordList(text);
        break;
      }
      default:
        break;
    }
  } catch (const std::bad_alloc&) {
    ReleaseType(t);
    LOG(ERROR) << "CPostProcApp::ResourceAdd | " << type << ": out of memory."
               << error_ret(pp_err::kInvPara);
    return pp_err::kInvPara;
  }
  if (ret != 0) return ret;
  // Does nothing for the word list.
  SetAdded(t, true);
  return 0;
}

// Unlike ResourceAdd, an unknown type is an error here. Lowering the flag at the end lets the type
// be added again.
int CPostProcApp::ResourceDel(const char* type) {
  if (type == nullptr) {
    LOG(ERROR) << " para type is NULL. OxaErr_Postproc_InvPara=" << pp_err::kInvPara;
    return pp_err::kInvPara;
  }
  const ResourceType t = FindType(type);
  uint32_t bit = 0;
  switch (t) {
    case kSmooth:
      bit = pp_bit::kSmooth;
      break;
    case kPunc:
      bit = pp_bit::kPunc;
      break;
    case kNumber:
      bit = pp_bit::kNum;
      break;
    case kReplace:
      bit = pp_bit::kReplace;
      break;
    case kNotRep:
    case kRusList:
      break;
    default:
      LOG(ERROR) << "CPostProcApp::ResourceDel | unknown resource type " << type
                 << error_ret(pp_err::kInvPara);
      return pp_err::kInvPara;
  }
  ReleaseType(t);
  // For kNotRep and kRusList `bit` is still 0, so the mask keeps every switch as it was.
  CPostProcSession::INST_DEFAULT_CONFIGINFO.procSwitch &= ~bit;
  SetAdded(t, false);
  return 0;
}

// Removes each "_" and the digits directly after it, in place: "a_12b3" becomes "ab3". The 3 stays
// because "b" ended the run. Writing never overtakes reading, since each step writes at most the
// bytes it has read, so the text can only get shorter.
int CPostProcApp::Process_Inputdata(char* text, LanguageType language) {
  const char* end = text + std::strlen(text);
  const char* r = text;
  char* w = text;
  // False from an underscore until the next character that is neither a digit nor an underscore;
  // digits met meanwhile are dropped.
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
      // A multi-byte character is copied whole, because the second byte of a GBK character can
      // equal "_" (0x5F) and would otherwise be removed. A high byte alone at the end of a GBK
      // text is copied as one byte.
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
               << error_ret(pp_err::kInvPara);
    return pp_err::kInvPara;
  }
  const int idx = FindGlobal(key);
  if (idx < 0) {
    LOG(ERROR) << "Set postproc parameter failed, invalid para: " << key
               << error_ret(pp_err::kBadGlobalPara);
    return pp_err::kBadGlobalPara;
  }
  // set_para_value reports success as 1, not 0. Index 0 is the marker, which is no parameter: it
  // is refused with kInvPara, while an unknown name gets kBadGlobalPara.
  if (idx == 0 || CFG_POSTPROC::get_inst().set_para_value(key, value) != 1) {
    LOG(ERROR) << "Set postproc parameter failed, invalid para: " << key
               << error_ret(pp_err::kInvPara);
    return pp_err::kInvPara;
  }
  return 0;
}

int CPostProcApp::GetParam(const char* key, const char** place) {
  if (key == nullptr || place == nullptr) {
    LOG(ERROR) << "CPostProcApp::GetParam | The params input is invalid."
               << error_ret(pp_err::kInvPara);
    return pp_err::kInvPara;
  }
  const int idx = FindGlobal(key);
  if (idx < 0) {
    LOG(ERROR) << "get postproc parameter failed, invalid para: " << key
               << error_ret(pp_err::kBadGlobalPara);
    return pp_err::kBadGlobalPara;
  }
  // One copy per key and thread: a caller that reads several keys keeps each text.
  thread_local std::string values[kPostprocParamEnd];
  // The pointer handed out stays good until the same thread reads the same key again, or ends.
  // `place` is written only on success.
  std::string& value = values[idx];
  if (idx == 0 || CFG_POSTPROC::get_inst().get_para_value(key, value) != 1) {
    LOG(ERROR) << "get postproc parameter failed, invalid para: " << key
               << error_ret(pp_err::kInvPara);
    return pp_err::kInvPara;
  }
  *place = value.c_str();
  return 0;
}

int CPostProcApp::ParseCfgSwitch() {
  const CFG_POSTPROC& g = CFG_POSTPROC::get_inst();
  ConfigInfo& t = CPostProcSession::INST_DEFAULT_CONFIGINFO;
  // Sets or clears one engine's bit and leaves the others as they are.
  auto bit = [](ConfigInfo& c, bool on, uint32_t b) {
    c.procSwitch = on ? (c.procSwitch | b) : (c.procSwitch & ~b);
  };
  bit(t, g.wpostproc_param_smoothproc, pp_bit::kSmooth);
  bit(t, g.wpostproc_param_numproc, pp_bit::kNum);
  bit(t, g.wpostproc_param_replaceproc, pp_bit::kReplace);
  bit(t, g.wpostproc_param_additionproc, pp_bit::kAddition);
  bit(t, g.wpostproc_param_puncproc, pp_bit::kPunc);
  t.puncCacheModule = g.wpostproc_param_puncCacheMoudle ? 1 : 0;
  // Has to follow the single switches, since it overrides what they have just set for the engines
  // in the mask.
  if (g.wpostproc_param_closeallproc) {
    t.needJianToFan = 0;
    t.procSwitch &= ~pp_bit::kCloseAllMask;
  }
  t.languagetype = static_cast<LanguageType>(g.wpostproc_param_languagetype);
  // A negative output type is only logged; the default keeps the type it had.
  if (g.wpostproc_param_outputtype < 0) {
    LOG(WARNING) << "CPostProcApp::Initialize | Invalid config item outputtype = "
                 << g.wpostproc_param_outputtype;
  } else {
    t.outputtype = g.wpostproc_param_outputtype;
  }
  return 0;
}

// Reads "a=on,b=on" into the set {a, b}. An empty list is an error that leaves `labels` untouched.
// An error further on leaves the labels read before it in the set, which is why ResourceAdd clears
// the set again after a failure.
int CPostProcApp::ParseNumSemantic(std::string list, std::set<std::string>& labels) {
  if (list.empty()) {
    LOG(ERROR) << "CPostProcApp::ParseNumSemantic | semantic is NULL."
               << error_ret(pp_err::kBadGlobalPara);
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
                 << error_ret(pp_err::kBadGlobalPara);
      return pp_err::kBadGlobalPara;
    }
    // "on" is the only value accepted: a label is switched off by leaving it out, and "a=off"
    // fails the whole list.
    if (parts[1] != "on") {
      LOG(ERROR) << parts[1] << error_ret(pp_err::kBadGlobalPara);
      return pp_err::kBadGlobalPara;
    }
    labels.insert(parts[0]);
  }
  return 0;
}

}  // namespace VELM_OXA
