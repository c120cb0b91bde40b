/*
 * Runs one feature instance between the caller's audio and the neural network. Written audio goes
 * through front_, which yields stacked input vectors; push_vectors() hands these to the network by
 * pointer, and in_flight_ remembers the buffers in push order. Reading scores gives the oldest
 * buffers back to the pool and prunes the scores if asked. start() loads the network's resources
 * and stop() returns the instance to the process-wide settings. Parameters are looked up by name
 * and then stored in cfg_ or forwarded to the network.
 */
#include "fea_inst.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "fea/w_oxa_fea.h"
#include "hertz_warp.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "mlp/w_mlp.h"
#include "static_feature_fb.h"
#include "util/c_number.h"
#include "util/oxa_errors.h"

namespace VELM_OXA {

namespace {
int capacity_of(const CFG_OXA_FEA& cfg) {
  const int r = FeaInst::try_get_buf_size_by_cmn_type(cfg.wfea_param_cmn_type);
  return r > 0 ? r : 256;
}

// A stacking outside 1..capacity becomes 1, so the constructor's division by it is never by zero
// and its quotient is at least 1.
int stacking_of(const CFG_OXA_FEA& cfg) {
  const int m = cfg.wftr_param_mlp_in;
  return m >= 1 && m <= capacity_of(cfg) ? m : 1;
}
}  // namespace

// clang-format off
const char* const fea_param_str[kFeaParamEnd] = {
#define OXA_FEA_NAME(kind, key, member, def) #key,
    OXA_FEA_ROWS(OXA_FEA_NAME, OXA_FEA_NAME)
#undef OXA_FEA_NAME
    "wfea_param_special_none",
    "wfea_param_sid",
    "wmlp_param_special_none",
    "wmlp_param_sid",
    "wmlp_param_output_size",
    "wmlp_param_special_count",
    "wfea_param_special_count",
#define OXA_FEA_NAME(kind, key, member, def) #key,
    OXA_ADDED_FEA(OXA_FEA_NAME)
#undef OXA_FEA_NAME
};
// clang-format on

int FeaInst::try_get_buf_size_by_cmn_type(int cmn_type) {
  return StaticFeatureFB::try_get_buf_size_by_cmn_type(cmn_type);
}

// Refuses exactly the values that stacking_of() would replace by 1, so an accepted record keeps
// the stacking it asks for.
int FeaInst::check_config(const CFG_OXA_FEA& cfg) {
  const int m = cfg.wftr_param_mlp_in;
  if (m < 1 || m > capacity_of(cfg)) {
    LOG(ERROR) << "FeaInst | wftr_param_mlp_in " << m << " outside 1.." << capacity_of(cfg)
               << error_ret(fea_err::kInvParaVal);
    return fea_err::kInvParaVal;
  }
  return 0;
}

// check_config() has accepted the singleton before an instance is made; the
// clamp in stacking_of() only keeps a direct construction safe.
FeaInst::FeaInst()
    : cfg_(CFG_OXA_FEA::get_inst()),
      front_(&cfg_),
      capacity_(capacity_of(cfg_)),
      frame_dim_(stacking_of(cfg_) * 40),
      pool_((uint64_t)(capacity_ / stacking_of(cfg_)) * frame_dim_, frame_dim_, 1) {
  // The initialisers depend on member order: front_ reads cfg_ through the pointer it keeps, and
  // pool_ needs capacity_ and frame_dim_. With a capacity of 256 and a stacking of 4, a vector has
  // 160 floats and the pool's first argument is 64 x 160 = 10240.
  PerfLogRpt perf("FeaInst");
  in_flight_.resize(capacity_);
  std::memset(res_set_, 0, sizeof(res_set_));
  sid_[0] = '\0';
  LOG(INFO) << "FeaInst | OXA: new FeaFront";
  LOG(INFO) << "FeaInst | OXA: StaticExtenedFeaMempool";
  LOG(INFO) << "FeaInst | OXA: MLPCreate";
  const FeaMlpApi& api = fea_mlp_api();
  // A network module without a create function counts as not initialised. Except for the catch-all
  // code below, a failure still leaves an object, but one without a network, which start(), the
  // audio calls and the score reads then refuse.
  int ret = api.MLPCreate_ ? api.MLPCreate_(&net_) : OxaErr_Mlp_NotInit;
  if (ret != 0) {
    LOG(ERROR) << "Create mlp inst failed, ret = " << ret;
    net_ = nullptr;
    // The network's catch-all code (memory ran out there): no instance is
    // made without its network.
    if (ret == OxaErr_Mlp_InvCall) throw std::bad_alloc();
  }
}

FeaInst::~FeaInst() {
  // The network goes first, in the destructor's body, because it may still point at vectors in
  // pool_, which is destroyed only afterwards as a member.
  if (net_ != nullptr && fea_mlp_api().MLPDestroy_) fea_mlp_api().MLPDestroy_(net_);
}

// Fills the first `count` entries of res_set_; the caller must have checked `count` against
// kMaxResNum, as start() does. Each entry is cleared first, so nothing remains from an earlier
// start.
void FeaInst::buildMlpResSet(const tagOXA_FEA_SET* set, int count) {
  for (int i = 0; i < count; ++i) {
    tagMlpResSet& e = res_set_[i];
    std::memset(&e, 0, sizeof(e));
    e.nResID = set[i].nResID;
    // The comparison is bounded by the field's size, so a type text that fills the field without a
    // terminator is not read past its end.
    const bool acoustic = strncmp(set[i].szResType, "MLP_XN", sizeof(set[i].szResType)) == 0;
    std::strcpy(e.szResType, acoustic ? "MLP_RES_UBRNN" : "MLP_RES_UNKNOWN");
    e.pRes = set[i].pRes;
  }
}

// All checks come before the first change, and bStart_ is set only once the network has accepted
// the resources, so a refused start can simply be tried again.
int FeaInst::start(const tagOXA_FEA_SET* set, int count) {
  if (bStart_) {
    LOG(ERROR) << " para !bStart_ is NULL. OxaErr_Fea_AlreadyStart=" << fea_err::kAlreadyStart;
    return fea_err::kAlreadyStart;
  }
  if (count < 1 || count > kMaxResNum) {
    LOG(ERROR) << " para nRes >= 1 && nRes <= MAX_DEEP_RES_NUM is NULL. OxaErr_Fea_InvParaVal="
               << fea_err::kInvParaVal;
    return fea_err::kInvParaVal;
  }
  if (!usable()) {
    LOG(ERROR) << "FeaInst::start | no " << (net_ == nullptr ? "network instance" : "front end")
               << error_ret(fea_err::kInvHandle);
    return fea_err::kInvHandle;
  }
  const FeaMlpApi& api = fea_mlp_api();
  // The sparse network executor takes exactly one frame per push.
  char kind[16] = {0};
  // With one frame per vector (40 values) the network is not even asked. With a stacking of 3,
  // frame_dim_ is 120 and a sparse executor is refused; if the executor type cannot be read, the
  // start goes on.
  if (frame_dim_ != 40 &&
      api.MLPGetParameter_(net_, "wmlp_param_mlp_inst_executor_type", kind, sizeof(kind)) == 0 &&
      std::strtol(kind, nullptr, 10) == kMlpExecDnnSparse) {
    LOG(ERROR) << "FeaInst::start | the sparse network takes one frame per vector, "
               << "wftr_param_mlp_in is " << frame_dim_ / 40 << error_ret(fea_err::kInvParaVal);
    return fea_err::kInvParaVal;
  }
  buildMlpResSet(set, count);
  int ret = api.MLPStart_(net_, res_set_, count);
  if (ret != 0) {
    LOG(ERROR) << "FeaInst::start | MLPStart_ err" << error_ret(ret);
    return ret;
  }
  bStart_ = true;
  front_.start();
  // The pool is reset, so no earlier buffer may stay listed as in flight
  // (audio written before a start would otherwise be released twice).
  pool_.reset();
  in_flight_.clear();
  // The output size is read at every start, so pruning always covers
  // exactly the vectors of the network now running.
  char text[8] = {0};
  // Zero means the size is unknown and makes readMlpFea() skip pruning, so a failed read or an
  // implausible number never leads to a walk over a score vector of the wrong length.
  output_size_ = 0;
  if (api.MLPGetParameter_(net_, "wmlp_param_output_size", text, sizeof(text)) == 0) {
    text[sizeof(text) - 1] = '\0';
    const long n = std::strtol(text, nullptr, 0);
    output_size_ = n > 0 && n < (1L << 24) ? (int)n : 0;
  }
  return 0;
}

int FeaInst::stop() {
  if (!bStart_) {
    LOG(ERROR) << " para bStart_ is NULL. OxaErr_Fea_AlreadyStart=" << fea_err::kAlreadyStart;
    return fea_err::kAlreadyStart;
  }
  // The network stops before the pool is reset, since it may be reading pushed buffers until then.
  // Its code is returned at the end, but the clean-up below runs whatever it is.
  const int ret = fea_mlp_api().MLPStop_(net_);
  front_.stop();
  // Drops the feature settings made on this instance through setParameter(). front_ points at cfg_
  // and so sees the restored values, but it has already taken its edge pad in the stop() above;
  // the next front_.start() takes it afresh.
  cfg_ = CFG_OXA_FEA::get_inst();
  pool_.reset();
  bStart_ = false;
  in_flight_.clear();
  return ret;
}

// Abandons the current utterance. Unlike stop(), it leaves bStart_ and cfg_ alone, so a started
// instance stays started and keeps its own settings.
int FeaInst::reset() {
  if (!usable()) {
    LOG(ERROR) << "FeaInst::reset | instance has no network or front end"
               << error_ret(fea_err::kInvHandle);
    return fea_err::kInvHandle;
  }
  fea_mlp_api().MLPReset_(net_);
  front_.stop();
  in_flight_.clear();
  return 0;
}

// Moves every vector the front end can give now to the network. One empty buffer is always in
// hand: a successful read fills it and passes it on, and the first read without a vector ends the
// loop with the buffer unused, so it goes straight back to the pool.
int FeaInst::push_vectors(bool last) {
  const FeaMlpApi& api = fea_mlp_api();
  int ret = 0;
  float* buf = pool_.Malloc();
  while (front_.read_front_fea(buf, last) == 1) {
    // A buffer the full list cannot track is never given back to the pool,
    // so the network may keep reading it until the next start or stop.
    in_flight_.push_back(buf);
    ret = api.MLPPushTask_(net_, buf, frame_dim_);
    buf = pool_.Malloc();
  }
  pool_.Free(buf);
  return ret;
}

int FeaInst::audioWrite(const char* pcm, int bytes) {
  if (!usable()) {
    LOG(ERROR) << "FeaInst::audioWrite | instance has no network or front end"
               << error_ret(fea_err::kInvHandle);
    return fea_err::kInvHandle;
  }
  // A negative byte count is taken as no audio; vectors that are already complete are still
  // pushed.
  front_.push_wav_build_fea(pcm, bytes > 0 ? bytes : 0, false);
  return push_vectors(false);
}

int FeaInst::flush() {
  if (!usable()) {
    LOG(ERROR) << "FeaInst::flush | instance has no network or front end"
               << error_ret(fea_err::kInvHandle);
    return fea_err::kInvHandle;
  }
  // Adds no audio but ends the utterance: the front end gets any quiet lead-out and releases the
  // frames it held back. Their vectors must be pushed before the network's own flush below, or
  // that flush would not cover them.
  front_.push_wav_build_fea(nullptr, 0, true);
  // A vector the network refused, or a failed flush, loses the utterance's
  // last scores: the caller hears of it.
  const int pushed = push_vectors(true);
  // The network is flushed even when a push failed.
  return oxa_err::first_error(pushed, fea_mlp_api().MLPFlushTask_(net_));
}

// Each score vector read releases the oldest buffer in flight, so the pairing rests on the network
// returning one score vector per pushed vector, in push order. Pruning changes the scores in
// place, in the memory that `out` points to.
int FeaInst::readMlpFea(short** out, int max) {
  if (!usable()) {
    // A count is expected here: nothing is read.
    LOG(ERROR) << "FeaInst::readMlpFea | instance has no network or front end";
    return 0;
  }
  const int n = fea_mlp_api().MLPReadMlpFea_(net_, out, max);
  // A count lies in 0..max; anything else is the network's code, passed on.
  if (n < 1 || n > max) return n;
  // Both limits are read from cfg_ on each call, so a change through setParameter() applies from
  // the next read. Pruning is off only when both are below 1 or the output size is unknown.
  const int beam = cfg_.wftr_param_ac_prune_beam;
  const int hist = cfg_.wftr_param_ac_prune_hist;
  for (int i = 0; i < n; ++i) {
    if (!in_flight_.empty()) pool_.Free(in_flight_.front());
    in_flight_.pop_front();
    if ((beam >= 1 || hist >= 1) && output_size_ > 0)
      pruneAcScore(out[i], output_size_, beam, hist);
  }
  return n;
}

// A plain pass-through: it neither releases buffers in flight nor prunes.
int FeaInst::readMlpFeaIntent(int** out, int max) {
  if (!usable()) {
    LOG(ERROR) << "FeaInst::readMlpFeaIntent | instance has no network or front end";
    return 0;
  }
  return fea_mlp_api().MLPReadMlpFeaIntent_(net_, out, max);
}

// Sets low scores to -32768 without sorting: a histogram of 256 bins, each 256 score units wide,
// is walked from the best bin down until more than `hist` scores or more than `beam` bins are
// covered. The bin that crosses a limit is kept whole, so slightly more than `hist` scores can
// survive.
void FeaInst::pruneAcScore(int16_t* scores, int count, int beam, int hist) {
  uint16_t bins[256] = {0};
  // The shift by 32768 maps the int16 range to 0..65535, and the top eight bits choose the bin:
  // 1000 becomes 33768 and lands in bin 131.
  for (int i = 0; i < count; ++i) ++bins[((int)scores[i] + 32768) >> 8];
  int cumulative = 0;
  int width = 0;
  int stop = -1;
  for (int b = 255; b >= 0; --b) {
    cumulative += (int16_t)bins[b];
    // Counting starts at the best occupied bin; from there on empty bins count too, so the width
    // measures distance from the best score.
    if (cumulative > 0) ++width;
    if (cumulative > hist || width > beam) {
      stop = b;
      break;
    }
  }
  // Neither limit was crossed, so every score stays.
  if (stop < 0) return;
  // The lower edge of the stopping bin. For scores 1000, 900, 300 and -5000 with a hist of 2 and a
  // wide beam, bin 131 holds two and bin 129 the third, so the walk stops at 129; the threshold is
  // 129 x 256 - 32768 = 256 and only -5000 is pruned.
  const int16_t threshold = (int16_t)(stop * 256 - 32768);
  for (int i = 0; i < count; ++i)
    if (scores[i] < threshold) scores[i] = -32768;
}

// A longer id is cut to fit, and the terminator is always written, which getParameter() relies on.
int FeaInst::set_sid(const char* sid) {
  std::strncpy(sid_, sid, sizeof(sid_) - 1);
  sid_[sizeof(sid_) - 1] = '\0';
  return 0;
}

namespace {
// Returns the index in fea_param_str, which callers compare with the parameter ids, so the table
// and the ids must keep the same order. The entry at kFeaParamCount - 1 is passed over, and its
// name counts as unknown.
int find_param(const char* name) {
  for (int i = 0; i < kFeaParamCount - 1; ++i)
    if (std::strcmp(name, fea_param_str[i]) == 0) return i;
  for (int i = kFeaParamCount; i < kFeaParamEnd; ++i)
    if (std::strcmp(name, fea_param_str[i]) == 0) return i;
  return -1;
}

// An added network setting.
bool added_mlp(int id) {
// Each added network row becomes one comparison; with no such rows `id` would be unused, hence the
// cast below.
#define OXA_FEA_ADDED_MLP(kind, key, member, def) \
  if (id == kFeaParam_##key) return true;
  OXA_ADDED_MLP(OXA_FEA_ADDED_MLP)
#undef OXA_FEA_ADDED_MLP
  static_cast<void>(id);
  return false;
}

bool forwarded(int id) {
  return (id >= kFeaParamMlpFirst && id <= kFeaParamMlpLast) || id == kFeaParamMlpSid ||
         id == kFeaParamMlpOutputSize || added_mlp(id);
}

// One overload per field type, chosen by the macro in set_added(); a type that no added row uses
// leaves its overload uncalled.
[[maybe_unused]] bool parse_text(const char* text, int32_t& v) { return sp::parse_int32(text, &v); }
[[maybe_unused]] bool parse_text(const char* text, bool& v) { return sp::parse_bool(text, &v); }
[[maybe_unused]] bool parse_text(const char* text, float& v) { return sp::parse_float(text, &v); }
[[maybe_unused]] bool parse_text(const char* text, std::string& v) {
  v = text;
  return true;
}

// Whether a value of the added feature setting `id` lies in the range a
// caller may set: the warp factor 0.8 to 1.2 (1 none) and the warp type 0 or
// 1 (both taken at the next reset), the quiet lead-in and lead-out 0 to
// 300 ms (taken at the next utterance); every other one is taken as it
// parses.
template <class T>
bool added_in_range(int id, const T& v) {
  // Discards the numeric comparisons for text fields, where they would not compile. A nan warp
  // factor fails both comparisons and is refused.
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    if (id == kFeaParam_wfea_param_warp_factor) return v >= kMinWarpFactor && v <= kMaxWarpFactor;
    if (id == kFeaParam_wfea_param_edge_pad) return v >= 0 && v <= kMaxEdgePadMs;
    if (id == kFeaParam_wfea_param_warp_type) return v == kWarpTypeBands || v == kWarpTypeHertz;
  }
  static_cast<void>(id);
  static_cast<void>(v);
  return true;
}

// kAddedNone means that the id is not an added feature setting, and setParameter() goes on to its
// other routes.
enum AddedSet { kAddedNone = -1, kAddedBadText, kAddedSet, kAddedOutOfRange };

// Sets the added feature setting `id` of `cfg` from `value`; `cfg` keeps its
// value unless the text converts to one in range.
AddedSet set_added(CFG_OXA_FEA& cfg, int id, const char* value) {
#define OXA_FEA_ADDED_SET(kind, key, member, def)        \
  if (id == kFeaParam_##key) {                           \
    decltype(cfg.member) v{};                            \
    if (!parse_text(value, v)) return kAddedBadText;     \
    if (!added_in_range(id, v)) return kAddedOutOfRange; \
    cfg.member = v;                                      \
    return kAddedSet;                                    \
  }
  OXA_ADDED_ROWS(OXA_ROW_SKIP, OXA_FEA_ADDED_SET, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP,
                 OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP)
#undef OXA_FEA_ADDED_SET
  static_cast<void>(cfg);
  static_cast<void>(id);
  static_cast<void>(value);
  return kAddedNone;
}
}  // namespace

// Tries the routes in turn: the integer feature settings, the added ones, the speaker id, then the
// network's own. Text that does not convert gives kInvPara and a number out of range kInvParaVal;
// in both cases a feature setting keeps its old value.
int FeaInst::setParameter(const char* name, const char* value) {
  const int id = find_param(name);
  if (id < 0) {
    LOG(ERROR) << "Set fea parameter failed, invalid para: " << name
               << error_ret(fea_err::kInvPara);
    return fea_err::kInvPara;
  }
  // The integer settings are recognised by a contiguous run of ids, so an id placed inside that
  // run is treated as one of them.
  if (id >= kFeaParamMlpIn && id <= kFeaParamCmnType) {
    int32_t v = 0;
    if (!sp::parse_int32(value, &v)) {
      LOG(ERROR) << "Set fea parameter failed, para = " << name << error_ret(fea_err::kInvPara);
      return fea_err::kInvPara;
    }
    // Front end types: 1 the filter bank, 2 none.
    if ((id == kFeaParamMlpIn && (v < 1 || v > capacity_)) ||
        (id == kFeaParamFeaType && v != 1 && v != 2) ||
        (id == kFeaParamCmnType && (v < 0 || v >= FrontFeaCMN::kTypes))) {
      LOG(ERROR) << "Set fea parameter failed, para = " << name << ", value out of range"
                 << error_ret(fea_err::kInvParaVal);
      return fea_err::kInvParaVal;
    }
    switch (id) {
      case kFeaParamMlpIn:
        cfg_.wftr_param_mlp_in = v;
        break;
      case kFeaParamPruneBeam:
        cfg_.wftr_param_ac_prune_beam = v;
        break;
      case kFeaParamPruneHist:
        cfg_.wftr_param_ac_prune_hist = v;
        break;
      case kFeaParamFeaType:
        cfg_.wfea_param_feaType = v;
        break;
      // Any id of the run without its own case is stored as the normalisation type.
      default:
        cfg_.wfea_param_cmn_type = v;
        break;
    }
    return 0;
  }
  switch (set_added(cfg_, id, value)) {
    case kAddedSet:
      return 0;
    case kAddedBadText:
      LOG(ERROR) << "Set fea parameter failed, para = " << name << error_ret(fea_err::kInvPara);
      return fea_err::kInvPara;
    case kAddedOutOfRange:
      LOG(ERROR) << "Set fea parameter failed, para = " << name << ", value out of range"
                 << error_ret(fea_err::kInvParaVal);
      return fea_err::kInvParaVal;
    case kAddedNone:
      break;
  }
  if (id == kFeaParamSid) {
    // The local copy serves getParameter() and is kept even if the network is missing or refuses
    // the value. The network gets the full text, under its own parameter name.
    set_sid(value);
    if (net_ == nullptr) return fea_err::kInvHandle;
    return fea_mlp_api().MLPSetParameter_(net_, "wmlp_param_sid", value);
  }
  if (forwarded(id)) {
    if (net_ == nullptr) return fea_err::kInvHandle;
    const int ret = fea_mlp_api().MLPSetParameter_(net_, name, value);
    if (ret != 0) LOG(ERROR) << "Set mlp parameter failed, para = " << name << error_ret(ret);
    return ret;
  }
  // Reached by names that stand in the table but have no route above.
  LOG(ERROR) << "Set fea parameter failed, para = " << name << error_ret(fea_err::kInvPara);
  return fea_err::kInvPara;
}

// Answers the speaker id from the instance and forwarded parameters from the network; any other id
// gets kInvPara, even where setParameter() would accept it.
int FeaInst::getParameter(const char* name, char* value, unsigned long size) {
  const int id = find_param(name);
  if (id < 0) {
    LOG(ERROR) << "Get fea parameter failed, invalid para: " << name
               << error_ret(fea_err::kInvPara);
    return fea_err::kInvPara;
  }
  size_t length = 0;
  if (id == kFeaParamSid) {
    length = std::strlen(sid_);
  } else if (forwarded(id)) {
    if (net_ == nullptr) return fea_err::kInvHandle;
    const int ret = fea_mlp_api().MLPGetParameter_(net_, name, value, size);
    if (ret != 0) {
      LOG(ERROR) << "Get mlp parameter failed, para = " << name << error_ret(ret);
      return ret;
    }
  } else {
    LOG(ERROR) << "Get fea parameter failed, para = " << name << error_ret(fea_err::kInvPara);
    return fea_err::kInvPara;
  }
  // The extra one is for the terminator: an id of three characters needs a size of 4. For a
  // forwarded parameter the length is still 0, so only a size of 0 fails here; the network was
  // given the size itself.
  if (length + 1 > size) {
    LOG(ERROR) << "Get fea parameter failed, specified length: " << size
               << ", is smaller than paramter length" << error_ret(fea_err::kBufTooSmall);
    return fea_err::kBufTooSmall;
  }
  if (id == kFeaParamSid) std::memcpy(value, sid_, length + 1);
  LOG(INFO) << "getParameter | Get fea parameter OK";
  return 0;
}

}  // namespace VELM_OXA
