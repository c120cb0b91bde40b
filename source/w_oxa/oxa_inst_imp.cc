#include "oxa_inst_imp.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "asyn_ring_buf.h"
#include "fa/w_fa_api.h"
#include "fea/w_oxa_fea.h"
#include "fsa/dec_fsa_mgr.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "oxa_flush_imp.h"
#include "oxa_inst_handle.h"
#include "oxa_interface_imp.h"
#include "oxa_module_api.h"
#include "oxa_res_parser.h"
#include "postproc/post_proc_types.h"
#include "res/gnrl_res_base.h"
#include "rescore/w_rescore_api.h"
#include "util/auto_clean.h"
#include "util/c_number.h"
#include "util/oxa_errors.h"
#include "util/text_encoding.h"
#include "vad/vad_errors.h"
#include "vad/w_vad.h"
#include "vad_asyn_thread.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

namespace {

const char* const result_info_table[OxaFlushImp::kFormatCount] = {"htk",   "readable", "pgs",
                                                                  "plain", "vad",      "intent"};

// A session is not made without a module instance that memory ran out for:
// the create fails as a whole, as when the engine's own allocation fails.
void fail_when_out_of_memory(int code, const int (&noMemory)[2]) {
  for (int c : noMemory) {
    if (c != 0 && code == c) throw std::bad_alloc();
  }
}

// The voice activity module's create and destroy as the session reads the
// other modules' table entries.
int (*const kVadCreate)(void**) = &wVadCreateInst;
int (*const kVadDestroy)(void*) = &wVadDestroyInst;

// Arms `guard` to destroy the instance in `*inst` with `fn` (read as the
// guard's holders read it). When the holder itself cannot be made, the
// instance is destroyed at once and the failure passed on.
template <class F>
void arm(sp::AutoClean* guard, void** inst, F* fn) {
  sp::AutoClean::Destroy_I* holder;
  try {
    holder = new sp::AutoClean::Destroy<void, F>(inst, fn);
  } catch (...) {
    (*fn)(*inst);
    *inst = nullptr;
    throw;
  }
  guard->add(holder);
}

// Overwrites a key so that it does not outlive its use.
void wipe(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// Copies at most `max` characters of `text` into a zero-filled field.
void set_text(char* field, size_t size, const char* text, size_t max) {
  wipe(field, size);
  size_t n = strnlen(text, max);
  std::memcpy(field, text, n);
}

void copy_type(char* dst, size_t size, const char* type) {
  std::memset(dst, 0, size);
  std::strncpy(dst, type, size - 1);
}

tagDecResSet dec_entry(void* p, const char* type) {
  tagDecResSet e;
  e.pRes = p;
  copy_type(e.szResType, sizeof e.szResType, type);
  return e;
}

void* inner_of(Res* r) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(r);
  return link != nullptr ? link->pInnerRes : nullptr;
}

// What a voice activity setting takes, checked before its instance sees it:
// a whole number within [lo, hi], a switch, a probability, or one of the two
// sample rates the module reads (8 kHz is resampled, 16 kHz taken as it is),
// or a number within [lo, hi].
enum class VadKind { kWhole, kSwitch, kProbability, kSampleRate, kNumber };
struct VadSetting {
  const char* name;
  VadKind kind;
  int32_t lo, hi;
};
const VadSetting kVadSettings[] = {
    {"wvad_param_sampleRate", VadKind::kSampleRate, 0, 0},
    {"wvad_param_nEnergyThreshold", VadKind::kWhole, INT32_MIN, INT32_MAX},
    // The module looks back nEndGap frames in a window of 100.
    {"wvad_param_nEndGap", VadKind::kWhole, 0, 99},
    {"wvad_param_isDebugOn", VadKind::kSwitch, 0, 1},
    {"wvad_param_vad_threshold", VadKind::kProbability, 0, 1},
    // Frame counts: a stream must be given at least one frame before it
    // times out, and a segment one frame before it is cut.
    {"wvad_param_vad_responsetimeout", VadKind::kWhole, 1, INT32_MAX},
    {"wvad_param_vad_speechend", VadKind::kWhole, 0, INT32_MAX},
    {"wvad_param_vad_forcevadsegment", VadKind::kWhole, 1, INT32_MAX},
    {"wvad_param_background_margin", VadKind::kNumber, 0, 10},
};

// The text the voice activity instance is handed for `value` of `name`
// (whole numbers and switches in plain decimal, as the module reads them),
// or false when the value lies outside what the setting takes. Names
// without a range pass as they are.
bool vad_setting_text(const char* name, const char* value, std::string* text) {
  for (const VadSetting& v : kVadSettings) {
    if (std::strcmp(name, v.name) != 0) continue;
    int32_t n = 0;
    bool on = false;
    float f = 0;
    switch (v.kind) {
      case VadKind::kWhole:
        if (!sp::parse_int32(value, &n) || n < v.lo || n > v.hi) return false;
        *text = std::to_string(n);
        return true;
      case VadKind::kSwitch:
        if (!sp::parse_bool(value, &on)) return false;
        *text = on ? "1" : "0";
        return true;
      case VadKind::kProbability:
        if (!sp::parse_float(value, &f) || !(f >= 0.0f && f <= 1.0f)) return false;
        *text = value;
        return true;
      case VadKind::kNumber:
        if (!sp::parse_float(value, &f) || !(f >= (float)v.lo && f <= (float)v.hi)) return false;
        *text = value;
        return true;
      case VadKind::kSampleRate:
        if (!sp::parse_int32(value, &n) || (n != 8000 && n != 16000)) return false;
        *text = std::to_string(n);
        return true;
    }
  }
  *text = value;
  return true;
}

// An optional sign and decimal digits: a whole number, whatever its size.
bool whole_number_text(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// A read whose value cannot be given leaves an empty text and the code.
int no_value(char* value, int len, int code) {
  if (len >= 1) value[0] = '\0';
  return code;
}

// Keeps `name` = `value` as the last setting of the list: an earlier value of
// the name leaves it, so the list holds one entry per name, in the order of
// their last settings.
void keep_setting(std::vector<std::pair<std::string, std::string>>* list, const char* name,
                  const char* value) {
  size_t old = 0;
  while (old < list->size() && (*list)[old].first != name) ++old;
  list->emplace_back(name, value);  // first, so that a failure leaves the list as it was
  if (old + 1 < list->size()) list->erase(list->begin() + static_cast<std::ptrdiff_t>(old));
}

}  // namespace

OxaInstImp::OxaInstImp(OxaInterfaceImp* mgr)
    : mgr_(mgr),
      vad_(nullptr),
      dec_(nullptr),
      fea_(nullptr),
      rescore_(nullptr),
      pp_(nullptr),
      fa_(nullptr),
      carry_(0),
      hasCarry_(false),
      lastWritten_(false),
      started_(false),
      vadInUse_(true),
      vadStarted_(false),
      handedOut_(false),
      lang_(0),
      parser_(nullptr),
      result_(nullptr),
      fsaMgr_(nullptr),
      fsaDialectMgr_(nullptr),
      readBuf_(nullptr),
      cfg_(nullptr),
      ring_(nullptr),
      worker_(nullptr),
      flush_(nullptr),
      lanes_(&mgr->pDecMgr_) {
  PerfLogRpt perf("OxaInstImp");
  std::memset(inputKey_, 0, sizeof inputKey_);
  std::memset(sid_, 0, sizeof sid_);
  sp::AutoClean guard;
  try {
    const OxaInterfaceImp::SessionView mgrView = mgr_->session_view();
    // The module instances in the order they are made. A create that
    // answers its module's out-of-memory code (`noMemory`, 0 for none)
    // abandons the session; any other code is logged and the session goes
    // on without that instance. Should the construction be abandoned, the
    // guard undoes an instance through its destroy (read when the guard
    // runs), and the catch below the decoder (the row without a handle,
    // made by the manager's factory).
    struct Step {
      const char* call;  // as the log line names it
      bool wanted;
      void** inst;
      int (*const* create)(void**);
      int (*const* destroy)(void*);
      int noMemory[2];
    };
    const int kVadNoMemory = Kestrum::vad_err::kGeneral;
    const int kAqcNoMemory = Kestrum::aqc_err::kGeneral;
    const bool ppWanted = mgrView.postProcInit && ppCreate_ != nullptr;
    // clang-format off
    const Step steps[] = {
        {"wVadCreateInst", mgrView.vadInit, &vad_, &kVadCreate, &kVadDestroy,
         {kVadNoMemory, kAqcNoMemory}},
        {"ppCreate", ppWanted, &pp_, &ppCreate_, &ppDestroy_, {pp_err::kInvHandle}},
        {"wFeaCreateInst", true, &fea_, &wOxaFeaCreateInst_, &wOxaFeaDestroyInst_,
         {fea_err::kInvCall}},
        {"wDecCreateInst", true, nullptr, nullptr, nullptr, {dec_err::kInvCall}},
        {"wRescoreCreateInst", true, &rescore_, &wRescoreCreateInst_, &wRescoreDestroyInst_,
         {rescore_err::kOutOfRange}},
        {"wFACreateInst", true, &fa_, &wFACreateInst_, &wFADestroyInst_, {fa_err::kFailed}},
    };
    // clang-format on
    DecInterface* decoders = mgr_->pDecMgr_;
    for (const Step& step : steps) {
      if (!step.wanted) continue;
      int ret;
      if (step.inst != nullptr) {
        ret = *step.create != nullptr ? (*step.create)(step.inst) : engine_err::kInvCall;
      } else {
        ret = decoders != nullptr ? decoders->wDecCreate(&dec_) : engine_err::kInvCall;
      }
      if (ret != 0) {
        LOG(ERROR) << "OxaInstImp | " << step.call << " err, ret = " << ret;
        if (step.inst != nullptr) {
          *step.inst = nullptr;
        } else {
          dec_ = nullptr;
        }
        fail_when_out_of_memory(ret, step.noMemory);
      } else if (step.inst != nullptr) {
        arm(&guard, step.inst, step.destroy);
      }
      // The voice activity read buffer, made also when the instance was not.
      if (step.inst == &vad_) readBuf_ = new char[kVadReadBytes];
    }
    cfg_ = new CFG_OXA(engine_config());
    std::vector<float> factors;
    if (warp_lanes::parse_factors(cfg_->woxa_param_warp_factors, &factors))
      lanes_.make(factors.size());
    parser_ = new OxaResParser(mgr_->pResMgr_);
    result_ = new OxaResult_();
    result_->status = kDecoding;
    result_->elements = nullptr;
    result_->count = 0;
    flush_ = new OxaFlushImp(vad_, fea_, dec_, rescore_, fa_, pp_, cfg_, parser_);
    flush_->set_lanes(&lanes_);
    std::memset(flush_->szOutputKey, 0, sizeof flush_->szOutputKey);
    std::strcpy(sid_, "undefined");
    ring_ = new AsynRingBuf();
    worker_ = new VadAsynThread(ring_, cfg_, flush_);
    // Only memory running out in post-processing refuses a valid type.
    if (take_default_language(true) != 0) throw std::bad_alloc();
  } catch (...) {
    // The guard destroys the module instances it holds when this throw
    // leaves the constructor.
    delete ring_;
    delete flush_;
    delete result_;
    delete parser_;
    delete cfg_;
    delete[] readBuf_;
    lanes_.destroy();
    if (dec_ != nullptr) mgr_->pDecMgr_->wDecDestroy(&dec_);
    throw;
  }
  guard.release();
  LOG(INFO) << "OxaInstImp function | success";
}

OxaInstImp::~OxaInstImp() {
  delete worker_;  // stops and joins the thread first
  worker_ = nullptr;
  free_held_texts();
  if (vad_ != nullptr && wVadDestroyInst(vad_) != 0) LOG(ERROR) << "wVadDestroyInst failed";
  vad_ = nullptr;
  delete[] readBuf_;
  readBuf_ = nullptr;
  if (pp_ != nullptr && ppDestroy_ != nullptr && ppDestroy_(pp_) != 0)
    LOG(ERROR) << "ppDestroy failed";
  pp_ = nullptr;
  if (fea_ != nullptr && wOxaFeaDestroyInst_(fea_) != 0) LOG(ERROR) << "wFeaDestroyInst failed";
  fea_ = nullptr;
  if (dec_ != nullptr && mgr_->pDecMgr_ != nullptr && mgr_->pDecMgr_->wDecDestroy(&dec_) != 0)
    LOG(ERROR) << "wDecDestroyInst failed";
  dec_ = nullptr;
  if (rescore_ != nullptr && wRescoreDestroyInst_(rescore_) != 0)
    LOG(ERROR) << "wRescoreDestroyInst failed";
  rescore_ = nullptr;
  if (fa_ != nullptr && wFADestroyInst_(fa_) != 0) LOG(ERROR) << "wFADestroyInst failed";
  fa_ = nullptr;
  lanes_.destroy();
  delete fsaMgr_;
  delete fsaDialectMgr_;
  wipe(inputKey_, sizeof inputKey_);
  if (flush_ != nullptr) wipe(flush_->szOutputKey, sizeof flush_->szOutputKey);
  delete cfg_;
  delete result_;
  // A session destroyed while started gives its resources' use counts back,
  // after every instance that reads them is gone.
  if (parser_ != nullptr) parser_->stop();
  delete parser_;
  delete flush_;
  delete ring_;
}

int OxaInstImp::res_parser_stop() { return parser_->stop(); }

// ---------------------------------------------------------------- warp lanes

int OxaInstImp::set_warp_setting(const char* name, const char* value) {
  CFG_OXA checked(*cfg_);
  bool good = checked.set_para_value(name, value);
  std::vector<float> factors;
  const int id = oxa_param_id(name, oxa_pid::kLastLookup);
  if (good && id == oxa_pid::kWarpFactors)
    good = warp_lanes::parse_factors(checked.woxa_param_warp_factors, &factors);
  else if (good && id == oxa_pid::kWarpChoice)
    good = warp_lanes::choice_ok(checked.woxa_param_warp_choice);
  else if (good && id == oxa_pid::kWarpRescue)
    good = warp_lanes::rescue_ok(checked.woxa_param_warp_rescue);
  else if (good && id == oxa_pid::kRejectThreshold)
    good = rejection::threshold_ok(checked.woxa_param_reject_threshold);
  else if (good && id == oxa_pid::kRejectScore)
    good = rejection::score_ok(checked.woxa_param_reject_score);
  else if (good && id == oxa_pid::kRejectNoiseDrop)
    good = rejection::drop_ok(checked.woxa_param_reject_noise_drop);
  else if (good)
    good = warp_lanes::margin_ok(checked.woxa_param_warp_margin);
  if (!good) {
    LOG(ERROR) << "wOxaSetParameter | invalid value of " << name << ": " << value
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  cfg_->set_para_value(name, value);
  return 0;
}

void OxaInstImp::start_lanes(const tagOXA_FEA_SET& feaSet, std::vector<tagDecResSet>& entries) {
  std::vector<float> factors;
  if (!warp_lanes::parse_factors(cfg_->woxa_param_warp_factors, &factors) || factors.empty())
    return;
  std::vector<WarpLanes::Setting> settings;
  for (const auto& s : laneSettings_)
    settings.push_back(
        {s.first, s.second, oxa_pid::is_dec(oxa_param_id(s.first.c_str(), oxa_pid::kLastLookup))});
  lanes_.start(factors, settings, feaSet, entries, lang_);
}

// ---------------------------------------------------------------- parameters

// woxa_param_language_type: a decimal 0..12, checked before anything changes.
int OxaInstImp::set_language(const char* value) {
  CFG_OXA checked(*cfg_);
  const bool number = checked.set_para_value("woxa_param_language_type", value);
  const int32_t lang = checked.woxa_param_language_type;
  if (!number || lang < 0 || lang > 12) {
    LOG(ERROR) << "wOxaSetParameter | invalid language type: " << value
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  if (pp_ != nullptr && ppSetParameter_ != nullptr) {
    std::string text = std::to_string(language_table[lang]);
    int ret = ppSetParameter_(pp_, "pproc_param_languagetype", text.c_str());
    if (ret != 0) {
      LOG(ERROR) << "Set postproc parameter failed, language type: " << value << error_ret(ret);
      return ret;
    }
  }
  cfg_->set_para_value("woxa_param_language_type", value);
  lang_ = lang;
  return 0;
}

int OxaInstImp::take_default_language(bool ppAtStart) {
  // The engine record holds 0..12 (CFG_OXA::init takes any other as 0). Type
  // 0 is post-processing's own start, where stopping puts it back; a stop
  // with post-processing off for the session does not stop it, and its type
  // is set back here.
  const int32_t lang = cfg_->woxa_param_language_type;
  if (lang == 0 && (ppAtStart || pp_ == nullptr)) {
    lang_ = 0;
    return 0;
  }
  return set_language(std::to_string(lang).c_str());
}

int OxaInstImp::wOxaSetParameter(const char* name, const char* value) try {
  if (isStart()) {
    LOG(ERROR) << "wOxaSetParameter | the session is started: it takes settings while stopped. "
                  "OxaErr_AlreadyStart="
               << engine_err::kAlreadyStart;
    return engine_err::kAlreadyStart;
  }
  if (name == nullptr) {
    LOG(ERROR) << " para param is NULL. OxaErr_InvPara=" << engine_err::kInvPara;
    return engine_err::kInvPara;
  }
  if (value == nullptr) {
    LOG(ERROR) << " para paramValue is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  const int id = oxa_param_id(name, oxa_pid::kLastLookup);
  if (id == oxa_pid::kLanguageType) return set_language(value);
  if (id == oxa_pid::kSampleRate) {
    // A whole number that is not the rate the engine decodes is out of
    // range; a text that is no number is refused below, as for every engine
    // key.
    int32_t rate = 0;
    if (whole_number_text(value) && (!sp::parse_int32(value, &rate) || rate != kOxaSampleRate)) {
      LOG(ERROR) << "wOxaSetParameter | invalid sample rate: " << value
                 << error_ret(engine_err::kInvParaVal);
      return engine_err::kInvParaVal;
    }
  }
  if (id == oxa_pid::kWarpFactors || id == oxa_pid::kWarpMargin || id == oxa_pid::kWarpChoice ||
      id == oxa_pid::kWarpRescue || id == oxa_pid::kRejectThreshold ||
      id == oxa_pid::kRejectScore || id == oxa_pid::kRejectNoiseDrop)
    return set_warp_setting(name, value);
  if (oxa_pid::is_engine_key(id) && cfg_->set_para_value(name, value)) return 0;
  if (id < 0) {
    LOG(ERROR) << "wOxaSetParameter | invalid para, the param out of range!"
               << error_ret(engine_err::kInvPara);
    return engine_err::kInvPara;
  }
  int ret = 0;
  if (id == oxa_pid::kSid) {
    set_text(sid_, sizeof sid_, value, kSidMax);
    if (dec_ != nullptr) dec_->wDecSetParameter("wdec_param_sid", value);
    ret = wOxaFeaSetParameter_ ? wOxaFeaSetParameter_(fea_, "wfea_param_sid", value)
                               : engine_err::kInvCall;
    if (ret != 0) {
      LOG(ERROR) << "wOxaSetParameter |wFeaSetparameter err" << error_ret(ret);
      return ret;
    }
    if (vad_ != nullptr && engine_config().woxa_param_bVadOn) {
      ret = wVadSetParameter(vad_, "wvad_param_sid", value);
      if (ret != 0) {
        LOG(ERROR) << "wOxaSetParameter |wVadSetParameter err" << error_ret(ret);
        return ret;
      }
    }
    ret = wRescoreSetParameter_ ? wRescoreSetParameter_(rescore_, "wrescore_param_sid", value)
                                : engine_err::kInvCall;
    if (ret != 0) {
      LOG(ERROR) << "wOxaSetParameter |wRescoreSetParameter err" << error_ret(ret);
      return ret;
    }
    keep_setting(&laneSettings_, "wfea_param_sid", value);
    keep_setting(&laneSettings_, "wdec_param_sid", value);
    return 0;
  }
  if (id == oxa_pid::kInputKey) {
    set_text(inputKey_, sizeof inputKey_, value, kKeySize - 1);
    return 0;
  }
  if (id == oxa_pid::kOutputKey) {
    set_text(flush_->szOutputKey, sizeof flush_->szOutputKey, value, kKeySize - 1);
    return 0;
  }
  if (id == oxa_pid::kNoUse) LOG(ERROR) << "This parameter has not been implemented";
  if (oxa_pid::is_fea(id)) {
    ret = wOxaFeaSetParameter_ ? wOxaFeaSetParameter_(fea_, name, value) : engine_err::kInvCall;
    if (ret != 0) LOG(ERROR) << "wOxaSetParameter | wFeaSetParameter err" << error_ret(ret);
    // Each lane keeps its own warp.
    if (ret == 0 && id != oxa_pid::kWarpFactor) keep_setting(&laneSettings_, name, value);
    return ret;
  }
  if (oxa_pid::is_vad(id)) {
    if (vad_ == nullptr) {
      LOG(ERROR) << "wOxaSetParameter | no voice activity instance"
                 << error_ret(Kestrum::vad_err::kInvHandle);
      return Kestrum::vad_err::kInvHandle;
    }
    std::string text;
    if (!vad_setting_text(name, value, &text)) {
      LOG(ERROR) << "wOxaSetParameter | " << name << " = " << value << " is out of its range"
                 << error_ret(engine_err::kInvParaVal);
      return engine_err::kInvParaVal;
    }
    ret = wVadSetParameter(vad_, name, text.c_str());
    if (ret != 0) LOG(ERROR) << "wOxaSetParameter | wVadSetParameter err" << error_ret(ret);
    return ret;
  }
  if (oxa_pid::is_dec(id)) {
    if (dec_ == nullptr) {
      LOG(ERROR) << "the decInst is NULL, please check!" << error_ret(engine_err::kInvPara);
      return engine_err::kInvPara;
    }
    ret = dec_->wDecSetParameter(name, value);
    if (ret != 0) LOG(ERROR) << "wOxaSetParameter | wDecSetParameter err" << error_ret(ret);
    if (ret == 0) keep_setting(&laneSettings_, name, value);
    return ret;
  }
  if (oxa_pid::is_rescore(id)) {
    ret =
        wRescoreSetParameter_ ? wRescoreSetParameter_(rescore_, name, value) : engine_err::kInvCall;
    if (ret != 0) LOG(ERROR) << "wOxaSetParameter | wRescoreSetParameter err" << error_ret(ret);
    return ret;
  }
  if (oxa_pid::is_pp_session(id)) {
    if (pp_ == nullptr) {
      LOG(ERROR) << "wOxaSetParameter | no post-processing session"
                 << error_ret(pp_err::kInvHandle);
      return pp_err::kInvHandle;
    }
    ret = ppSetParameter_(pp_, name, value);
    if (ret != 0) LOG(ERROR) << "wOxaSetParameter | ppSetParameter err" << error_ret(ret);
    return ret;
  }
  if (oxa_pid::is_session_ignored(id)) {
    // Accepted and ignored, but only a value of the parameter's type.
    CFG_OXA scratch;
    if (scratch.set_para_value(name, value)) return 0;
    LOG(ERROR) << "wOxaSetParameter | invalid value of " << name
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  LOG(ERROR) << "wOxaSetParameter | invalid para, the param set failed!"
             << error_ret(engine_err::kInvPara);
  return engine_err::kInvPara;
} catch (...) {
  return engine_exception_code("wOxaSetParameter");
}

int OxaInstImp::wOxaGetParameter(const char* name, char* value, int len) try {
  if (name == nullptr) {
    LOG(ERROR) << " para param is NULL. OxaErr_InvPara=" << engine_err::kInvPara;
    return engine_err::kInvPara;
  }
  if (value == nullptr) {
    LOG(ERROR) << " para paramValue is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  const int id = oxa_param_id(name, oxa_pid::kLastLookup);
  if (id >= 1 && oxa_pid::is_engine_key(id)) {
    if (len > 0 && cfg_->get_para_value(name, value, static_cast<uint32_t>(len))) return 0;
    LOG(ERROR) << "Error: wOxaGetParameter | nParamLen greater than nLen err"
               << error_ret(engine_err::kBufTooSmall);
    return engine_err::kBufTooSmall;
  }
  if (id < 0) {
    LOG(ERROR) << "wOxaGetParameter | invalid para" << error_ret(engine_err::kInvPara);
    return engine_err::kInvPara;
  }
  std::string text;  // the text of a route that does not write itself
  int ret = 0;
  if (id == oxa_pid::kSid) {
    text = sid_;
  } else if (id == oxa_pid::kInputKey || id == oxa_pid::kOutputKey) {
    LOG(ERROR) << "Sorry, encode/decode key cannot be obtained by user"
               << error_ret(engine_err::kInvPara);
    return engine_err::kInvPara;
  } else if (id == oxa_pid::kErrStr) {
    ret = wRescoreGetParameter_
              ? wRescoreGetParameter_(rescore_, "wrescore_param_err_str", value, len)
              : engine_err::kInvCall;
    if (ret != 0) {
      LOG(ERROR) << "wOxaGetParameter | wRescoreGetParameter err" << error_ret(ret);
      return ret;
    }
    return len < 1 ? engine_err::kBufTooSmall : 0;
  } else if (oxa_pid::is_fea(id)) {
    if (len < 1) return engine_err::kBufTooSmall;
    ret =
        wOxaFeaGetParameter_ ? wOxaFeaGetParameter_(fea_, name, value, len) : engine_err::kInvCall;
    if (ret != 0) LOG(ERROR) << "wOxaGetParameter | wFeaGetParameter err" << error_ret(ret);
    return ret;
  } else if (oxa_pid::is_vad(id)) {
    if (vad_ == nullptr) {
      LOG(ERROR) << "wOxaGetParameter | no voice activity instance"
                 << error_ret(Kestrum::vad_err::kInvHandle);
      return no_value(value, len, Kestrum::vad_err::kInvHandle);
    }
    // The voice activity module answers 0 without writing for names it does not
    // know: the caller still gets a terminated (empty) text.
    if (len >= 1) value[0] = '\0';
    ret = wVadGetParameter(vad_, name, value, len);
    if (ret != 0) {
      LOG(ERROR) << "wOxaGetParameter | wVadGetParameter err" << error_ret(ret);
      return ret;
    }
    return len < 1 ? engine_err::kBufTooSmall : 0;
  } else if (oxa_pid::is_dec(id)) {
    if (dec_ == nullptr) {
      LOG(ERROR) << "the decInst is NULL, please check!" << error_ret(engine_err::kInvPara);
      return engine_err::kInvPara;
    }
    if (len < 1) return engine_err::kBufTooSmall;
    ret = dec_->wDecGetParameter(name, value, len);
    if (ret != 0) {
      LOG(ERROR) << "wOxaGetParameter | wDecGetParameter err" << error_ret(ret);
      return no_value(value, len, ret);
    }
    return 0;
  } else if (oxa_pid::is_pp_session(id)) {
    if (pp_ == nullptr) {
      LOG(ERROR) << "wOxaGetParameter | no post-processing session"
                 << error_ret(pp_err::kInvHandle);
      return no_value(value, len, pp_err::kInvHandle);
    }
    const char* t = nullptr;
    ret = ppGetParameter_(pp_, name, &t);
    if (ret != 0) {
      LOG(ERROR) << "wOxaGetParameter | ppGetParameter err" << error_ret(ret);
      return ret;
    }
    if (t != nullptr) text = t;
  } else {
    LOG(ERROR) << "wOxaGetParameter | invalid para" << error_ret(engine_err::kInvPara);
    return engine_err::kInvPara;
  }
  if (len < 1 || text.size() + 1 > static_cast<size_t>(len)) {
    LOG(ERROR) << "Error: wOxaGetParameter | nParamLen greater than nLen err"
               << error_ret(engine_err::kBufTooSmall);
    return engine_err::kBufTooSmall;
  }
  std::memcpy(value, text.c_str(), text.size() + 1);
  return 0;
} catch (...) {
  return engine_exception_code("wOxaGetParameter");
}

// ---------------------------------------------------------------- start

bool OxaInstImp::isDecTypeAndResMatch(int grammarCount) {
  // This session's own decoder: the factory's kind is that of the decoder
  // made last by any session.
  int kind = dec_ != nullptr ? dec_->wDecGetDecoderType() : -1;
  if (kind == kDecKindWfst) {
    if (grammarCount == 0) return true;
    LOG(ERROR) << "Decoder type: wfst, fsa resource count should be 0" << error_ret(0);
    return false;
  }
  if (kind == kDecKindFsa || kind == kDecKindComposite) {
    if (grammarCount > 0) return true;
    LOG(ERROR) << "Decoder type: fsa or wfst-fsa, fsa resource count should not be 0 Error: "
                  "ret = 0";
    return false;
  }
  LOG(ERROR) << "Unknown decoder type: " << kind << error_ret(0);
  return false;
}

int OxaInstImp::undo_start(int code) {
  wOxaStopImp(true);
  parser_->stop();
  return code;
}

int OxaInstImp::wOxaStart(const OxaResSet* set, int count) try {
  PerfLogRpt perf("wOxaStart");
  if (isStart()) {
    LOG(ERROR) << "wOxaStart | the session is started already. OxaErr_AlreadyStart="
               << engine_err::kAlreadyStart;
    return engine_err::kAlreadyStart;
  }
  if (set == nullptr) {
    LOG(ERROR) << " para resSet is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  try {
    return start_imp(set, count);
  } catch (...) {
    undo_start(0);
    throw;
  }
} catch (...) {
  return engine_exception_code("wOxaStart");
}

int OxaInstImp::start_imp(const OxaResSet* set, int count) {
  worker_->take_failure();  // one left from before the last stop is not this utterance's
  md5_ = STDMD5::MD5();
  result_->status = kDecoding;

  int ret = parser_->start(set, count);
  if (ret != 0) {
    LOG(ERROR) << "Oxa start failed, parse resource error" << error_ret(ret);
    return undo_start(ret);
  }

  GeneralResourceLink* mlp = parser_->find("MLP_XN");
  if (mlp == nullptr) {
    LOG(ERROR) << "wOxaStart | mlp GeneralResourceLink is NULL"
               << error_ret(engine_err::kResMissing);
    return undo_start(engine_err::kResMissing);
  }
  tagOXA_FEA_SET feaSet;
  std::memset(&feaSet, 0, sizeof feaSet);
  feaSet.pRes = mlp->pInnerRes;
  copy_type(feaSet.szResType, sizeof feaSet.szResType, mlp->get_res_set().szResType_);
  feaSet.nResID = mlp->get_res_set().nResID;
  ret = wOxaFeaStart_ ? wOxaFeaStart_(fea_, &feaSet, 1) : engine_err::kInvCall;
  if (ret != 0) {
    LOG(ERROR) << "wOxaStart | wFeaStart err" << error_ret(ret);
    return undo_start(ret);
  }

  const OxaInterfaceImp::SessionView mgrView = mgr_->session_view();
  bool useVad = false;
  if (cfg_->woxa_param_bVadOn && vad_ != nullptr &&
      std::strncmp(mgrView.vadKey.szResType_, "MLP_VAD", 16) == 0 && count >= 1) {
    for (int i = 0; i < count; ++i) {
      if (std::strncmp(set[i].szResType, "MLP_VAD", 16) == 0) useVad = true;
    }
  }
  if (useVad) {
    ret = wVadStart(vad_, &mgrView.vadKey, 1);
    if (ret != 0) {
      LOG(ERROR) << "wOxaStart | wVadStart err" << error_ret(ret);
      useVad = false;
    } else {
      vadStarted_ = true;
    }
  }
  if (!useVad) {
    vadInUse_ = false;
    cfg_->woxa_param_bVadOn = false;
  }

  ret = flush_->start(cfg_, lang_);
  if (ret != 0) return undo_start(ret);

  if (mgrView.postProcInit && cfg_->woxa_param_bPostProcOn && pp_ != nullptr) {
    ret = ppStart_(pp_);
    if (ret != 0) {
      LOG(ERROR) << "wOxaStart | ppStart err" << error_ret(ret);
      mgr_->post_proc_failed();
    }
  }

  GeneralResourceLink* wfst = parser_->find("WFST");
  if (wfst == nullptr) {
    LOG(ERROR) << "WFST res must not be empty" << error_ret(engine_err::kResInvalid);
    return undo_start(engine_err::kResInvalid);
  }
  std::vector<tagDecResSet> entries;
  entries.push_back(dec_entry(wfst->pInnerRes, "WFST_NET"));

  const int grammars = parser_->count_of("FSA") + parser_->count_of("FSABIN");
  if (!isDecTypeAndResMatch(grammars)) {
    LOG(ERROR) << "Resource and decoder type not match, please check your config"
               << error_ret(engine_err::kDecoderMismatch);
    return undo_start(engine_err::kDecoderMismatch);
  }

  if (grammars > 0) {
    fsaMgr_ = new DecFsaNetMgr();
    tagDecResSet mainList[DecFsaNetMgr::kMaxNets];
    tagDecResSet dialectList[DecFsaNetMgr::kMaxNets];
    int nMain = 0, nDialect = 0;
    for (const char* type : {"FSA", "FSABIN"}) {
      for (int i = 0; i < parser_->count(); ++i) {
        GeneralResourceLink* g = parser_->res(i);
        if (!res_type_is(g->get_res_set(), type)) continue;
        gnrlResBase* base = static_cast<gnrlResBase*>(g->pInnerRes);
        const int langType = base != nullptr ? base->getResLanguageType() : -1;
        void* net = base != nullptr ? base->getInnerRes() : nullptr;
        if (langType == 6) {
          if (nDialect >= DecFsaNetMgr::kMaxNets) {
            LOG(ERROR) << "DecDialectNet is too much , it should be no more than 16 Error: "
                          "ret = "
                       << engine_err::kOutOfRange;
            return undo_start(engine_err::kOutOfRange);
          }
          dialectList[nDialect++] = dec_entry(net, "FSA_NET");
        } else {
          if (nMain >= DecFsaNetMgr::kMaxNets) {
            LOG(ERROR) << "DecNet is too much , it should be no more than 16"
                       << error_ret(engine_err::kOutOfRange);
            return undo_start(engine_err::kOutOfRange);
          }
          mainList[nMain++] = dec_entry(net, "FSA_NET");
        }
      }
    }
    ret = fsaMgr_->set_FsaMgr_res(mainList, nMain);
    if (ret != 0) {
      LOG(ERROR) << "OxaInstImp::wOxaStart function | pFsaNetMgr_->set_FsaMgr_res err"
                 << error_ret(ret);
      return undo_start(ret);
    }
    if (nDialect > 0) {
      fsaDialectMgr_ = new DecFsaNetMgr();
      ret = fsaDialectMgr_->set_FsaMgr_res(dialectList, nDialect);
      if (ret != 0) {
        LOG(ERROR) << "OxaInstImp::wOxaStart function | pFsaDialectNetMgr_->set_FsaMgr_res err"
                   << error_ret(ret);
        return undo_start(ret);
      }
      entries.push_back(dec_entry(fsaDialectMgr_, "FSA_DIALECT_NET"));
      void* dialectWords = inner_of(wfst->find_sub_res("WORDSYMS_DIALECT"));
      if (dialectWords != nullptr) entries.push_back(dec_entry(dialectWords, "WORDSYMS_DIALECT"));
    }
    entries.push_back(dec_entry(fsaMgr_, "FSA_NET"));
  }

  void* map = inner_of(wfst->find_sub_res("TRIPHO2STATEID"));
  if (map == nullptr) {
    LOG(ERROR) << "Map res must not be empty" << error_ret(engine_err::kResInvalid);
    return undo_start(engine_err::kResInvalid);
  }
  entries.push_back(dec_entry(map, "RES_MAP"));
  void* words = inner_of(wfst->find_sub_res("WORDSYMS"));
  if (words == nullptr) {
    LOG(ERROR) << "Words syms res must not be empty" << error_ret(engine_err::kResInvalid);
    return undo_start(engine_err::kResInvalid);
  }
  entries.push_back(dec_entry(words, "WORDSYMS"));
  void* wordsMain = inner_of(wfst->find_sub_res("WORDSYMS_MAIN"));
  if (wordsMain != nullptr) entries.push_back(dec_entry(wordsMain, "WORDSYMS_MAIN"));
  void* triphones = inner_of(wfst->find_sub_res("TRIPHONESYMS"));
  if (triphones == nullptr) {
    LOG(ERROR) << "Triphone syms res must not be empty" << error_ret(engine_err::kResInvalid);
    return undo_start(engine_err::kResInvalid);
  }
  entries.push_back(dec_entry(triphones, "TRIPHONESYMS"));
  for (int i = 0; i < parser_->count(); ++i) {
    GeneralResourceLink* g = parser_->res(i);
    if (res_type_is(g->get_res_set(), "PERSONAL"))
      entries.push_back(dec_entry(g->pInnerRes, "RES_HOTWORD"));
  }

  if (dec_ == nullptr) {
    LOG(ERROR) << "wOxaStart | wDecStart err, the decInst is NULL"
               << error_ret(engine_err::kInvCall);
    return undo_start(engine_err::kInvCall);
  }
  ret = dec_->wDecStart(entries.data(), static_cast<int>(entries.size()), lang_, nullptr);
  if (ret != 0) {
    LOG(ERROR) << "wOxaStart | wDecStart err" << error_ret(ret);
    return undo_start(ret);
  }
  decStarted_ = true;
  start_lanes(feaSet, entries);

  if (cfg_->woxa_param_bPinYinOn) {
    tagFAResSet fa[3] = {{words, 1}, {triphones, 2}, {map, 3}};
    ret = wFAStart_ ? wFAStart_(fa_, fa, 3) : engine_err::kInvCall;
    if (ret != 0) LOG(ERROR) << "wOxaStart | wFAStart err";
  }

  GeneralResourceLink* lm = parser_->find("LM");
  if (lm != nullptr) {
    RescoreResSet rs[4];
    int n = 0;
    auto add = [&](void* p, const char* type) {
      rs[n].pRes = p;
      copy_type(rs[n].szResType, sizeof rs[n].szResType, type);
      ++n;
    };
    add(lm->pInnerRes, "LM");
    add(words, "WORDSYMS");
    GeneralResourceLink* rlm = parser_->find("RLM");
    if (rlm != nullptr) add(rlm->pInnerRes, "RLM");
    add(dec_->wDecGetHotTree(), "RES_HOTWORD");
    ret = wRescoreStart_ ? wRescoreStart_(rescore_, rs, n) : engine_err::kInvCall;
    if (ret != 0) {
      LOG(ERROR) << "wOxaStart |wRescoreStart" << error_ret(ret);
      return undo_start(ret);
    }
  }

  flush_->reset_utterance();
  ring_->reset();
  started_ = true;
  return 0;
}

// ---------------------------------------------------------------- write

int OxaInstImp::wOxaWrite(const char* data, int bytes, OXA_AUDIO_STATUS status) try {
  PerfLogRpt perf("wOxaWrite");
  if (!isStart()) {
    LOG(ERROR) << "wOxaWrite | the session is not started. OxaErr_NotStart="
               << engine_err::kNotStart;
    return engine_err::kNotStart;
  }
  if (status != OXA_AUDIO_CONTINUE && status != OXA_AUDIO_LAST) {
    LOG(ERROR) << "wOxaWrite | invalid audio status: " << status
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  if (data == nullptr && bytes != 0 && status != OXA_AUDIO_LAST) {
    LOG(ERROR) << " para samples_src is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  if (bytes < 0) {
    LOG(ERROR) << "wOxaWrite | negative byte count: " << bytes
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  // The lone byte kept from the last write goes before this block, and the
  // two together must stay a count of bytes the modules take.
  if (status != OXA_AUDIO_LAST && hasCarry_ && bytes == INT_MAX) {
    LOG(ERROR) << "wOxaWrite | " << bytes << " bytes after the byte kept from the last write "
               << "pass the largest block: write it in smaller blocks"
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  // Audio after the caller's own last block would be dropped: refused.
  if (lastWritten_ && status != OXA_AUDIO_LAST && bytes > 0) {
    LOG(ERROR) << "wOxaWrite | audio after the last block, stop the session first"
               << error_ret(engine_err::kInvCall);
    return engine_err::kInvCall;
  }
  if (const int failed = worker_failure("wOxaWrite")) return failed;
  return write_imp(data, bytes, status);
} catch (...) {
  return engine_exception_code("wOxaWrite");
}

void OxaInstImp::whole_samples(const char** data, int* bytes) {
  if (!hasCarry_ && (*bytes & 1) == 0) return;
  joined_.clear();
  if (hasCarry_) joined_.push_back(carry_);
  joined_.insert(joined_.end(), *data, *data + *bytes);
  hasCarry_ = (joined_.size() & 1) != 0;
  if (hasCarry_) {
    carry_ = joined_.back();
    joined_.pop_back();
  }
  *data = joined_.data();
  *bytes = static_cast<int>(joined_.size());
}

int OxaInstImp::end_long_utterance() {
  LOG(WARNING) << "wOxaWrite | the utterance reached " << kMaxUtteranceBytes
               << " bytes without voice activity detection: ended there, state 1; the audio "
                  "after it is the next utterance";
  int ret = flush_->flush(false);
  if (ret != 0) LOG(ERROR) << "wOxaWrite | flush err" << error_ret(ret);
  flush_->reset_features();
  flush_->nBytes = 0;
  result_->status = kSpeechEnded;
  return ret;
}

int OxaInstImp::write_imp(const char* data, int bytes, OXA_AUDIO_STATUS status) {
  if (status == OXA_AUDIO_LAST) {
    lastWritten_ = true;
    if (hasCarry_) {
      LOG(WARNING) << "wOxaWrite | the audio ended in half a sample: its last byte is dropped";
      hasCarry_ = false;
    }
  }
  if (status != OXA_AUDIO_LAST && data != nullptr && bytes > 0) {
    // Enciphered audio is decoded into the session's own buffer: the caller's
    // block stays as it was given.
    if (cfg_->woxa_param_enable_encryption) {
      plain_.assign(data, data + bytes);
      AESENDEC::xor_decode(inputKey_, plain_.data(), static_cast<uint64_t>(bytes));
      data = plain_.data();
    }
    if (cfg_->woxa_param_bMd5On) md5_.update(data, static_cast<uint64_t>(bytes));
    // The modules take whole samples: a block may end in the middle of one.
    if (result_->status != kLastBlockDone) whole_samples(&data, &bytes);
  }
  int remaining = bytes;
  // An empty write may come without a buffer; the modules refuse a NULL one.
  const char* p = data != nullptr ? data : "";
  int ret = 0;
  for (;;) {
    if (result_->status == kLastBlockDone) return ret;
    int piece = remaining < kPieceBytes ? remaining : kPieceBytes;
    // Without voice activity detection the piece that reaches the longest
    // utterance is cut there, so the utterance ends at exactly that many
    // bytes whatever the writes' sizes (the warp lanes keep that many).
    // (With voice activity the worker feeds the result assembler and owns
    // its count: it is read here only without.)
    if (!vadInUse_) {
      const int64_t room = kMaxUtteranceBytes - (flush_ != nullptr ? flush_->nBytes : 0);
      if (room > 0 && piece > room) piece = static_cast<int>(room);
    }
    if (status == OXA_AUDIO_LAST) {
      result_->status = kLastBlockDone;
      if (!vadInUse_) {
        flush_->bLastBlock = true;
        return flush_->flush(false);
      }
      ret = wVadFlush(vad_);
      if (ret != 0) {
        LOG(ERROR) << "wOxaWrite |wVadFlush error" << error_ret(ret);
        return ret;
      }
      ret = wOxaReadWriteFeaVad();
      if (ret != 0) {
        LOG(ERROR) << "wOxaWrite |wOxaReadWriteFeaVad err" << error_ret(ret);
      }
      return ret;
    }
    if (handedOut_) {
      // A new segment begins after results were handed out.
      if (vadInUse_ || result_->status == kSpeechEnded) result_->status = kDecoding;
      handedOut_ = false;
    }
    if (vadInUse_) {
      ret = wVadWrite(vad_, p, piece);
      if (ret != 0) {
        LOG(ERROR) << "OxaInstImp::wOxaWrite | wVadWrite err" << error_ret(ret);
        return ret;
      }
      ret = wOxaReadWriteFeaVad();
      if (ret != 0) {
        LOG(ERROR) << "OxaInstImp::wOxaWrite | wOxaReadWriteFeaVad err" << error_ret(ret);
        return ret;
      }
    } else {
      ret = flush_->wOxaWriteNoVad(p, piece);
      if (ret != 0) {
        LOG(ERROR) << "OxaInstImp::wOxaWrite | write vad err" << error_ret(ret);
        return ret;
      }
      if (flush_->nBytes >= kMaxUtteranceBytes) {
        ret = end_long_utterance();
        if (ret != 0) return ret;
      }
    }
    if (remaining == 0) return 0;
    p += piece;
    remaining -= piece;
  }
}

int OxaInstImp::wOxaReadWriteFeaVad() {
  Kestrum::VadReadStatus st;
  std::memset(&st, 0, sizeof st);
  st.nSegFrame = -1;
  st.nStatus = -1;
  int got = 0;
  for (;;) {
    got = 0;
    int ret = wVadRead(vad_, readBuf_, kVadReadBytes, &got, &st);
    if (ret != 0) {
      LOG(WARNING) << "wOxaReadWriteFeaVad | vad read wav failed, please check your config";
      return ret;
    }
    if (got < 0 || got > kVadReadBytes) got = 0;
    const int s = st.nStatus;
    if (s == Kestrum::kVadReadNothing) return 0;
    if (s < Kestrum::kVadReadSpeechStart || s > Kestrum::kVadReadFinished) continue;
    // The queue's room first: from the raised count on, nothing may fail
    // before the block is queued, or a waiter would wait for it for ever.
    worker_->make_room();
    if (s == Kestrum::kVadReadSpeechStart) result_->status = kDecoding;
    if (s == Kestrum::kVadReadSpeechEnd) result_->status = kSpeechEnded;
    if (s == Kestrum::kVadReadSpeechEnd || s == Kestrum::kVadReadFinished) ring_->raise_pending();
    VadAsynThreadTask task;
    task.data = ring_->reserve(got);
    if (got > 0) std::memcpy(task.data, readBuf_, static_cast<size_t>(got));
    task.len = got;
    task.status = s;
    task.segFrame = st.nSegFrame;
    task.segFrameNoMargin = st.nSegFrameNoMargin;
    worker_->push(task);
    if (s == Kestrum::kVadReadFinished) {
      result_->status = kLastBlockDone;
      return 0;
    }
  }
}

// ---------------------------------------------------------------- results

int OxaInstImp::parser_result_type(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < OxaFlushImp::kFormatCount; ++i) {
    if (std::strcmp(name, result_info_table[i]) == 0) return i;
  }
  return -1;
}

void OxaInstImp::free_held_texts() {
  for (char* t : held_) std::free(t);
  held_.clear();
}

void OxaInstImp::append_rec_result(int formatId) {
  if (formatId < 0 || formatId >= OxaFlushImp::kFormatCount) {
    LOG(ERROR) << "OxaInstImp::append_rec_result | invalid parameter result_type_id, "
                  "result_type_id ="
               << formatId;
    return;
  }
  fast_mutex_autolock hold(flush_->result_mutex());
  OxaResultBuffer* b = flush_->buffer(formatId);
  if (b->handed_out) {
    b->free_texts();
    b->handed_out = false;
  }
  // Room first: once a text moves, nothing below allocates or throws, so
  // each text belongs to exactly one list whatever fails.
  held_.reserve(held_.size() + b->texts.size());
  elems_.reserve(elems_.size() + b->texts.size());
  for (size_t i = 0; i < b->texts.size(); ++i) {
    OxaResultElem_ e;
    e.key = "result";
    e.type = result_info_table[formatId];
    e.value = b->texts[i];
    e.index = b->indexes[i];
    e.reserved = 0;
    elems_.push_back(e);
    held_.push_back(b->texts[i]);
  }
  // The texts are the session's now: the caller holds them until its next
  // call, whatever the worker stores meanwhile.
  b->texts.clear();
  b->indexes.clear();
}

int OxaInstImp::wOxaGetResult(OxaResult_** result, const char* formats) try {
  PerfLogRpt perf("wOxaGetResult");
  if (!isStart()) {
    LOG(ERROR) << "wOxaGetResult | the session is not started. OxaErr_NotStart="
               << engine_err::kNotStart;
    return engine_err::kNotStart;
  }
  if (result == nullptr) {
    LOG(ERROR) << " para result is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  if (formats == nullptr) {
    LOG(ERROR) << " para format is NULL. OxaErr_InvParaVal=" << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  // A list that names no format would hand nothing out and drop every text
  // stored so far.
  if (formats[std::strspn(formats, ",")] == '\0') {
    LOG(ERROR) << "OxaInstImp::wOxaGetResult | no format named, format = " << formats
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  // The blocks queued so far are handled first: a failure among them is
  // this call's answer, and the texts stay for the next call.
  ring_->wait_pending();
  if (const int failed = worker_failure("wOxaGetResult")) {
    *result = nullptr;
    return failed;
  }
  return get_result_imp(result, formats);
} catch (...) {
  return engine_exception_code("wOxaGetResult");
}

int OxaInstImp::worker_failure(const char* fn) {
  const int code = worker_->take_failure();
  if (code != 0)
    LOG(ERROR) << fn << " | the worker gave up a block of this utterance" << error_ret(code);
  return code;
}

int OxaInstImp::get_result_imp(OxaResult_** result, const char* formats) {
  ring_->wait_pending();
  free_held_texts();
  if (result != nullptr) *result = nullptr;
  elems_.clear();
  result_->elements = nullptr;
  result_->count = 0;

  bool asked[OxaFlushImp::kFormatCount] = {false, false, false, false, false, false};
  const unsigned char* s = reinterpret_cast<const unsigned char*>(formats);
  std::string name;
  for (size_t i = 0;; ++i) {
    const unsigned char c = s[i];
    if (c == ',' || c == 0) {
      if (!name.empty()) {
        const int id = parser_result_type(name.c_str());
        if (id < 0) {
          LOG(ERROR) << "OxaInstImp::wOxaGetResult | invalid parameter format, format = " << formats
                     << error_ret(engine_err::kInvParaVal);
          return engine_err::kInvParaVal;
        }
        asked[id] = true;
        name.clear();
      }
      if (c == 0) break;
      continue;
    }
    name += static_cast<char>(c);
    if (c >= 0x80 && c <= 0xFE && s[i + 1] != 0) name += static_cast<char>(s[++i]);
  }

  // One hold of the result lock from the first read to the mark: a text the
  // worker stores meanwhile waits for the next call instead of being dropped
  // by the mark.
  fast_mutex_autolock holdAll(flush_->result_mutex());
  const int state = result_->status;
  typedef OxaFlushImp F;
  if (asked[F::kPgs]) append_rec_result(F::kPgs);
  if (state != kDecoding) {
    for (int id : {F::kHtk, F::kPlain, F::kVad, F::kIntent}) {
      if (asked[id]) append_rec_result(id);
    }
    if (asked[F::kReadable]) {
      append_rec_result(F::kReadable);
      const int32_t seq = flush_->buffer(F::kReadable)->seq;
      if (state == kLastBlockDone && seq >= 0) {
        std::string punc = flush_->getPuncJsonStr(F::kSentenceEnd);
        const std::string& enc = cfg_->woxa_param_character_encoding;
        if (lang_ == 0) {
          if (enc == "utf-8") punc = gbk2utf8(punc.c_str());
        } else if (enc == "gbk") {
          punc = utf8gbk(punc.c_str());
        }
        // Room first, so that the text, once made, is held whatever fails.
        held_.reserve(held_.size() + 1);
        elems_.reserve(elems_.size() + 1);
        char* text = nullptr;
        int made = 0;
        if (cfg_->woxa_param_enable_encryption) {
          int outLen = 0;
          made = flush_->encrypt(punc.data(), static_cast<int>(punc.size()), &text, &outLen);
          if (made != 0) text = nullptr;
        } else {
          text = static_cast<char*>(std::malloc(punc.size() + 1));
          if (text != nullptr)
            std::memcpy(text, punc.c_str(), punc.size() + 1);
          else
            made = engine_err::kInvCall;
        }
        // The closing mark of the readable text is part of the result.
        if (made != 0) {
          LOG(ERROR) << "OxaInstImp::wOxaGetResult | the readable text's closing mark could not "
                        "be made"
                     << error_ret(made);
          return made;
        }
        if (text != nullptr) {
          held_.push_back(text);
          OxaResultElem_ e;
          e.key = "result";
          e.type = result_info_table[F::kReadable];
          e.value = text;
          e.index = seq + 1;
          e.reserved = 0;
          elems_.push_back(e);
        }
      }
    }
  }
  // What a call could hand out is marked, asked or not: the next store drops
  // it. While decoding that is the partial texts only: the final texts of an
  // utterance that ended as the next one began wait for a call after an end.
  for (int i = 0; i < OxaFlushImp::kFormatCount; ++i) {
    if (state != kDecoding || i == F::kPgs) flush_->buffer(i)->handed_out = true;
  }
  if (!elems_.empty()) {
    result_->elements = elems_.data();
    result_->count = static_cast<int32_t>(elems_.size());
    handedOut_ = true;
  }
  if (result != nullptr) *result = result_;
  return 0;
}

// ---------------------------------------------------------------- stop

int OxaInstImp::wOxaStop() try {
  PerfLogRpt perf("wOxaStop");
  if (!isStart()) {
    // Stopping a stopped session changes nothing: the code tells the caller,
    // the line is no error of the engine.
    LOG(WARNING) << "wOxaStop | the session is not started (stopped already). OxaErr_NotStart="
                 << engine_err::kNotStart;
    return engine_err::kNotStart;
  }
  int ret = wOxaStopImp(false);
  parser_->stop();
  // The session is stopped whatever the worker met; a block it gave up is
  // still reported.
  ret = oxa_err::first_error(worker_failure("wOxaStop"), ret);
  if (ret != 0) {
    LOG(ERROR) << "OxaInstImp::wOxaStop | wOxaStopImp function err" << error_ret(ret);
    return ret;
  }
  LOG(INFO) << "Oxa Stop | success";
  return 0;
} catch (...) {
  return engine_exception_code("wOxaStop");
}

int OxaInstImp::wOxaStopImp(bool undo) {
  int code = 0;
  auto note = [&code](int r) { code = oxa_err::first_error(code, r); };
  if (cfg_->woxa_param_bMd5On) {
    md5_.finalize();
    char hex[33];
    md5_.hexdigest(hex);
    hex[32] = '\0';
    LOG(INFO) << "md5 value: " << hex;
  }
  flush_->bStopping = true;
  if (vadInUse_ && vad_ != nullptr && vadStarted_) {
    int r;
    if (!undo) {
      r = wVadFlush(vad_);
      if (r != 0) LOG(ERROR) << "wOxaStop | wVadFlush error" << error_ret(r);
      if (result_->status != kLastBlockDone) {
        r = wOxaReadWriteFeaVad();
        if (r != 0) LOG(ERROR) << "wOxaStop | wOxaReadWriteFeaVad err" << error_ret(r);
      }
    }
    r = wVadStop(vad_);
    if (r != 0) LOG(ERROR) << "wOxaStop | wVadStop err" << error_ret(r);
  }
  // Whatever the flags: wait until the worker has handled every queued block
  // of this utterance (ended or not: a write that failed may have queued
  // blocks without their end), then drop what was not fetched.
  worker_->wait_idle();
  note(get_result_imp(nullptr, ""));
  free_held_texts();
  bool ppStopped = false;
  if (mgr_->session_view().postProcInit && cfg_->woxa_param_bPostProcOn && pp_ != nullptr) {
    int r = ppStop_(pp_);
    if (r != 0) LOG(ERROR) << "wOxaStop | ppStop err" << error_ret(r);
    note(r);
    ppStopped = r == 0;
  }
  if (cfg_->woxa_param_bPinYinOn && wFAStop_ != nullptr) {
    int r = wFAStop_(fa_);
    if (r != 0) LOG(ERROR) << "wOxaStop | wFAStop err" << error_ret(r);
    note(r);
  }
  if (parser_->find("MLP_XN") != nullptr && wOxaFeaStop_ != nullptr) {
    int r = wOxaFeaStop_(fea_);
    if (r != 0) LOG(ERROR) << "wOxaStop |wFeaStop err" << error_ret(r);
    note(r);
  }
  if (parser_->find("LM") != nullptr && wRescoreStop_ != nullptr) {
    int r = wRescoreStop_(rescore_);
    if (r != 0) LOG(ERROR) << "wOxaStop |wRescoreStop err" << error_ret(r);
    note(r);
  }
  delete fsaMgr_;
  fsaMgr_ = nullptr;
  delete fsaDialectMgr_;
  fsaDialectMgr_ = nullptr;
  flush_->nLastPgsLen = 0;
  flush_->nBytes = 0;
  flush_->bLastBlock = false;
  // A start undone before the decoder started leaves it as it was.
  if (dec_ != nullptr && decStarted_) dec_->wDecStop();
  decStarted_ = false;
  lanes_.stop();
  laneSettings_.clear();
  flush_->stop();
  *cfg_ = engine_config();
  note(take_default_language(ppStopped));
  ring_->reset();
  started_ = false;
  handedOut_ = false;
  hasCarry_ = false;
  lastWritten_ = false;
  vadInUse_ = true;
  vadStarted_ = false;
  result_->status = kDecoding;
  result_->elements = nullptr;
  result_->count = 0;
  elems_.clear();
  wipe(inputKey_, sizeof inputKey_);
  wipe(flush_->szOutputKey, sizeof flush_->szOutputKey);
  LOG(INFO) << "Oxa Stop Imp | success";
  return code;
}

}  // namespace VELM_OXA
