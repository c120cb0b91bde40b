/*
 * Turns decoder and classifier output into result texts that callers can collect. start() checks
 * the configuration against what the feature engine and decoder report and prepares the optional
 * wake/intent and pinyin parts; stop() clears the state of the run. Partial decoder results are
 * joined into one text, converted to the configured encoding, sealed (encrypted or copied) and put
 * in a per-format buffer. Final texts are cut into slots for the post-processor, with separate
 * helpers for conversion and sealing. The result buffers are shared state under rsltMutex, and the
 * cipher has a lock of its own.
 */
#include "oxa_flush_imp.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "log/logging.h"
#include "mlp/ac_speech_noise_builder_cldnn.h"
#include "mlp/c_invw_postproc.h"
#include "oxa_engine_version.h"
#include "oxa_module_api.h"
#include "oxa_res_parser.h"
#include "oxa_result_roles.h"
#include "postproc/post_proc_types.h"
#include "util/string_util.h"
#include "util/text_encoding.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

namespace {

const int kWakeFrame = 256;  // bytes of one classifier input frame

// NDIM_OUTPUT_NOALIGN is read by the classifier's start: setting it and
// starting happen under this lock, so concurrent starts keep their widths.
std::mutex& wake_width_mutex() {
  static std::mutex m;
  return m;
}

// Plain ASCII ranges, so the answer does not depend on the locale and a byte of 0x80 or above is
// neither letter nor digit. The slot builders rely on that to send such bytes to their two-byte
// branch.
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Language type 0 (GBK): letters and digits are slots of their own, any
// other byte forms a slot with the byte after it. False when the text ends
// inside such a pair.
bool gbk_network(const std::string& s, std::string& net) {
  // Each slot is closed with '~': "A5" followed by one two-byte character becomes "A~5~", then the
  // character and a last '~'. On false, net still holds the slots built so far.
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (is_letter(c) || is_digit(c)) {
      net += s[i];
      ++i;
    } else {
      if (i + 1 >= n) return false;
      net.append(s, i, 2);
      i += 2;
    }
    net += '~';
  }
  return true;
}

// Language type 3 over its GBK form: a run of letters is a slot (joined to
// an apostrophe that follows it), an apostrophe takes the bytes up to the
// next space, spaces separate, digits are slots, any other byte forms a slot
// with the byte after it (a lone last byte stands alone).
void english_network(const std::string& g, std::string& net) {
  const size_t n = g.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = static_cast<uint8_t>(g[i]);
    if (is_letter(c)) {
      size_t j = i;
      while (j < n && is_letter(static_cast<uint8_t>(g[j]))) ++j;
      net.append(g, i, j - i);
      if (j >= n || g[j] != '\'') net += '~';
      i = j;
    } else if (c == '\'') {
      size_t j = i;
      while (j < n && g[j] != ' ') ++j;
      net.append(g, i, j - i);
      net += '~';
      // Steps over the space that ended the slot; at the end of the text there is none to step
      // over.
      i = j < n ? j + 1 : j;
    } else if (c == ' ') {
      ++i;
    } else if (is_digit(c)) {
      net += g[i];
      net += '~';
      ++i;
    } else {
      const size_t w = i + 1 < n ? 2 : 1;
      net.append(g, i, w);
      net += '~';
      i += w;
    }
  }
}

// The version word: the engine version without its first "_".
std::string version_word() {
  // Only the first underscore goes: "a_b_c" would become "ab_c".
  std::string v = kOxaEngineVersion;
  const size_t at = v.find('_');
  if (at != std::string::npos) v.erase(at, 1);
  return v;
}

// The recognised text that asks for the version, in engine text (GBK).
const std::string& version_phrase() {
  // Converted once, on the first call, and then shared. It is kept in GBK because it is compared
  // byte for byte with recognised text.
  static const std::string phrase = utf8gbk("Velmora语音识别版本号");
  return phrase;
}

// Parses a leading number. *ok is false when no digits are found or the value overflows, but text
// after the number is accepted: "12ab" gives 12 with *ok true. Base 0 also takes 0x and octal
// prefixes.
long parse_long(const char* text, int base, bool* ok) {
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  const long v = std::strtol(text, &end, base);
  *ok = end != text && errno == 0;
  return v;
}

}  // namespace

// Keeps the engine handles, configuration and resolver as given; the destructor releases none of
// them, so their owner must keep them alive while this object uses them.
OxaFlushImp::OxaFlushImp(void* vad, void* fea, DecInst* dec, void* rescore, void* fa, void* pp,
                         CFG_OXA* config, OxaResParser* resolver)
    : szOutputKey(),
      feaInst(fea),
      vadInst_(vad),
      decInst_(dec),
      rescoreInst_(rescore),
      faInst_(fa),
      ppInst_(pp),
      cfg_(config),
      resolver_(resolver),
      language_(0) {
  reset_utterance();
}

OxaFlushImp::~OxaFlushImp() {
  // These two are created by start_wake() on first use and survive stop(), so they are freed here.
  // Deleting them while still null does nothing.
  delete wakeBuilder;
  delete invwPost;
}

void OxaFlushImp::reset_utterance() {
  // Zero lets the first non-empty partial text of an utterance count as new in processPGSRslt().
  // The frame positions below use -1 instead, because 0 is a real frame index.
  nLastPgsLen = 0;
  nBytes = 0;
  bLastBlock = false;
  bStopping = false;
  nBeginFrame = -1;
  nStartFrame = -1;
  nEndFrame = -1;
  bEndSeen = false;
  nLeadInFrames = 0;
}

// ---------------------------------------------------------------- start, stop

int OxaFlushImp::dec_param(const char* name, int fallback) const {
  // Asks the decoder for the value as text and falls back to the caller's configured value when
  // there is no decoder, the query fails, or the answer is not a number that fits an int.
  if (decInst_ == nullptr) return fallback;
  char text[124] = {0};
  if (decInst_->wDecGetParameter(name, text, sizeof text) != 0) return fallback;
  // Guarantees a terminator for strtol even if the callee filled the whole buffer.
  text[sizeof text - 1] = '\0';
  bool ok = false;
  const long v = parse_long(text, 10, &ok);
  if (!ok || v < INT_MIN || v > INT_MAX) return fallback;
  return static_cast<int>(v);
}

// Returns 0 for anything unknown: no engine, a failed query, unreadable text, or a value that is
// zero, negative or above INT_MAX. Callers treat that differently: start() lets an unknown output
// size pass, while start_wake() ends up with a product of 0 and refuses.
long OxaFlushImp::fea_param(const char* name) const {
  if (feaInst == nullptr || wOxaFeaGetParameter_ == nullptr) return 0;
  char text[64] = {0};
  if (wOxaFeaGetParameter_(feaInst, name, text, sizeof text) != 0) return 0;
  text[sizeof text - 1] = '\0';
  bool ok = false;
  const long v = parse_long(text, 10, &ok);
  return ok && v > 0 && v <= INT_MAX ? v : 0;
}

void OxaFlushImp::reset_buffers() {
  fast_mutex_autolock hold(&rsltMutex);
  for (OxaResultBuffer& b : buffers_) {
    b.free_texts();
    // With -1 here, the first final text stored afterwards gets number 0.
    b.seq = -1;
    b.handed_out = false;
  }
}

int OxaFlushImp::start_wake() {
  // Created once and reused by later starts, so a restart does not leak the earlier objects.
  if (wakeBuilder == nullptr) wakeBuilder = new AcSpeechNoiseBuilderCldnn();
  if (invwPost == nullptr) invwPost = new CInvwPostproc();
  if (!wakePrevFrame) wakePrevFrame.reset(new uint8_t[kWakeFrame]);
  recClass = 0;
  GeneralResourceLink* model = resolver_ != nullptr ? resolver_->find("MLP_WAKEUP") : nullptr;
  if (model == nullptr) {
    LOG(ERROR) << "wOxaStart | mlp GeneralResourceLink is NULL"
               << error_ret(engine_err::kResMissing);
    return engine_err::kResMissing;
  }
  // The classifier's bottleneck reads four vectors of 9004 values when told
  // 9004, else one of 15004: the intent vectors must be that long.
  const int64_t need = cfg_->wdec_param_nDimSplitStep == 9004 ? 4 * 9004 : 15004;
  // Widened before multiplying: each factor can be as large as INT_MAX, and long may have only 32
  // bits. The need above is 36016 values for a step of 9004, otherwise 15004.
  const int64_t have = static_cast<int64_t>(fea_param("wmlp_param_output_size")) *
                       fea_param("wmlp_param_ubbwd_step");
  if (have < need) {
    LOG(ERROR) << "wOxaStart | intent vectors hold " << have << " values, the classifier reads "
               << need << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  int r;
  {
    std::lock_guard<std::mutex> hold(wake_width_mutex());
    NDIM_OUTPUT_NOALIGN = cfg_->woxa_param_ndim_output_noalign;
    r = wakeBuilder->start(model->pInnerRes);
  }
  if (r != 0) {
    LOG(ERROR) << "wOxaStart | wake/intent classifier start err" << error_ret(r);
    return r;
  }
  // A restart must not compare or combine its first frame with one left from the previous run.
  std::memset(wakePrevFrame.get(), 0, kWakeFrame);
  bWakePrev = false;
  char text[64];
  // setParam takes text, so the values are rounded to three decimals and padded to six characters:
  // 0.5 becomes " 0.500".
  std::snprintf(text, sizeof text, "%6.3f", cfg_->woxa_param_post_consistFrameThred);
  invwPost->setParam("consistFrameThred", text);
  std::snprintf(text, sizeof text, "%6.3f", cfg_->woxa_param_post_P_bias);
  invwPost->setParam("post_P_bias", text);
  return 0;
}

// The checks come before the result buffers are reset, so a start refused by them leaves earlier
// results in place. The new configuration and language are already stored by then, even when start
// fails.
int OxaFlushImp::start(CFG_OXA* config, OXA_LANGUAGE_TYPE language) {
  cfg_ = config;
  language_ = language;
  if (cfg_ == nullptr) {
    LOG(ERROR) << "wOxaStart | no configuration" << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  if (cfg_->woxa_param_bwakeupOn) {
    const int r = start_wake();
    if (r != 0) return r;
  }
  if (cfg_->woxa_param_bPinYinOn && cfg_->woxa_param_StepFrame < 0) {
    LOG(ERROR) << "wOxaStart | woxa_param_StepFrame " << cfg_->woxa_param_StepFrame
               << " is negative" << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  nFrameSplit = dec_param("wdec_param_nFrameSplit", cfg_->wdec_param_nFrameSplit);
  nDimSplitStep = dec_param("wdec_param_nDimSplitStep", cfg_->wdec_param_nDimSplitStep);
  nDialects = dec_param("wdec_param_nDialects", cfg_->wdec_param_nDialects);
  // What the decoder reads of one score vector; an output size of 0 (a
  // sparse network) is unknown and passes.
  const long outputs = fea_param("wmlp_param_output_size");
  // With 3 splits, a step of 3000 and 4 dialects, a frame needs 3 * (3000 + 4) = 9012 outputs. The
  // operands are widened first so the product cannot overflow an int.
  const int64_t perFrame =
      static_cast<int64_t>(nFrameSplit) * (static_cast<int64_t>(nDimSplitStep) + nDialects);
  if (outputs > 0 && outputs < perFrame) {
    LOG(ERROR) << "wOxaStart | acoustic outputs " << outputs << " below the decoder's frame of "
               << perFrame << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }

  reset_buffers();

  if (cfg_->woxa_param_bPinYinOn && !faFea) {
    const int stateCount = dec_param("wdec_param_state_count", cfg_->wdec_param_state_count);
    faStep = cfg_->woxa_param_StepFrame;
    if (faStep < 4) {
      // The negative check above keeps the divisor at 1 or more. Step 0 gives 520 frames, step 1
      // gives 264, step 2 gives 178 and step 3 gives 136. Larger steps are limited to 3 below,
      // with the same 136 frames.
      faFrameCap = 512 / (faStep + 1) + 8;
    } else {
      faFrameCap = 136;
      faStep = 3;
    }
    faFrames.assign(static_cast<size_t>(faFrameCap) * 2 * kEvidenceIds, 0);
    faScratch.assign(kMaxScoreDim, 0);
    faFea.reset(new FAFea());
    // A raw pointer into faFrames: that vector must not be resized or reassigned while faFea is in
    // use, or the pointer may dangle.
    faFea->pFrameData = faFrames.data();
    faFea->nFrameNum = 0;
    faFea->nTopN = kEvidenceIds;
    faFea->nFrameSkip = faStep;
    faFea->nStatePerTriph = stateCount;
    faFea->nDim = nDimSplitStep;
  }

  if (cfg_->woxa_param_bPinYinOn) {
    // Outside the one-time block above, so it runs on every pinyin start: stop() drops the
    // resource pointers while faFea is kept.
    const int r = fetch_pinyin_res();
    if (r != 0) return r;
  }

  bMandarin = true;
  dialectVotes.clear();
  return 0;
}

// Ends the run but keeps the classifier, its post-processor and the pinyin frame storage for the
// next start. Stored texts are freed whether or not they were handed out, so a caller must be done
// with them first.
int OxaFlushImp::stop() {
  language_ = 0;
  recClass = 0;
  reset_buffers();
  reset_utterance();
  // The resources may change before the next start.
  wordSyms = nullptr;
  triphoneSyms = nullptr;
  vowel2Pinyin = nullptr;
  LOG(INFO) << "stop | Flush stop function | success";
  return 0;
}

// ---------------------------------------------------------------- buffers

void OxaFlushImp::store_result(int format, char* text) {
  // Passes the text on to the buffer, so callers do not free it afterwards. The format is used
  // directly as an index and must be a valid one.
  fast_mutex_autolock hold(&rsltMutex);
  OxaResultBuffer& b = buffers_[format];
  const bool isFinal = format != kPgs && format != kIntent;
  // A final text is stored under the next number. Partial and intent texts are stored under the
  // current one and do not advance it.
  b.store(text, isFinal ? b.seq + 1 : b.seq);
  if (isFinal) ++b.seq;
}

// True when the highest score sits at blankId. The strict comparison keeps the lowest index on a
// tie: scores 3, 9, 9 select 1. A null frame or fewer than two scores select index 0.
bool OxaFlushImp::isBlankFea(const void* frame, int n, int blankId) {
  int best = 0;
  if (frame != nullptr && n > 1) {
    const int16_t* s = static_cast<const int16_t*>(frame);
    for (int i = 1; i < n; ++i) {
      if (s[i] > s[best]) best = i;
    }
  }
  return best == blankId;
}

// ---------------------------------------------------------------- partial and intent

void OxaFlushImp::wGetRecResultFormat_pgs() {
  {
    // Drops a partial text the caller has already received, even if no new one follows. The block
    // ends the lock before processPGSRslt(), because store_result() takes the same mutex.
    fast_mutex_autolock hold(&rsltMutex);
    if (buffers_[kPgs].handed_out) {
      buffers_[kPgs].free_texts();
      buffers_[kPgs].handed_out = false;
    }
  }
  if (decInst_ == nullptr) return;
  DecResult result;
  if (decInst_->wDecGetResult(result, true) != 0) return;
  processPGSRslt(result);
}

// Same steps as wGetRecResultFormat_pgs(), but for a result the caller already holds, and the
// error code is returned instead of dropped.
int OxaFlushImp::wFlushPGSRslt(const DecResult& result) {
  {
    fast_mutex_autolock hold(&rsltMutex);
    if (buffers_[kPgs].handed_out) {
      buffers_[kPgs].free_texts();
      buffers_[kPgs].handed_out = false;
    }
  }
  return processPGSRslt(result);
}

int OxaFlushImp::processPGSRslt(const DecResult& result) try {
  if (result.wordCount <= 0 || result.words == nullptr) return 0;
  // Words of languages 0 and 3 are joined directly; the others get a blank after each word, and
  // the trim below deals with the one left over at the edge.
  const bool blank = language_ != 0 && language_ != 3;
  std::string& text = pgsText_;
  text.clear();
  for (int32_t i = 0; i < result.wordCount; ++i) {
    const DecWord& w = result.words[i];
    if (w.wordId == 1 || w.wordId == 2 || result_roles::is_pause(w)) continue;
    // The word text sits in a fixed-size field, so the length is bounded in case it is filled
    // without a terminator.
    text.append(w.text, strnlen(w.text, DecWord::kTextSize));
    if (blank) text += ' ';
  }
  sp::trim_str(text, ' ', false);
  if (text.empty()) return 0;
  // Only growth counts as a new partial: with nLastPgsLen at 6, a text of 6 bytes is dropped and
  // one of 8 goes on.
  if (nLastPgsLen >= 0 && static_cast<size_t>(nLastPgsLen) >= text.size()) return 0;
  std::string& converted = pgsConverted_;
  trans_code_type(text.c_str(), converted);
  const size_t length = std::strlen(converted.c_str());
  char* out = nullptr;
  const int r = seal_text(converted.c_str(), length, &out);
  if (r != 0) return r;  // not stored: a later text of this length is still new
  store_result(kPgs, out);
  nLastPgsLen = static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
  return 0;
} catch (const std::bad_alloc&) {
  // The text grows past its kept room: no memory for it is the code of a
  // copy that cannot be made, nothing stored.
  LOG(ERROR) << "processPGSRslt | no memory for the partial text"
             << error_ret(cipher_err::kNoMemory);
  return cipher_err::kNoMemory;
}

void OxaFlushImp::wGetRecResultFormat_intent() {
  std::string text = " intent_result: " + sp::itostr(recClass, "%d");
  sp::trim_str(text, ' ', false);
  std::string converted;
  trans_code_type(text.c_str(), converted);
  const size_t length = std::strlen(converted.c_str());
  // Allocated with malloc like the plain copy in seal_text(), since both end up in store_result().
  // If it fails, the intent text stored earlier stays.
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    LOG(ERROR) << "wGetRecResultFormat_intent | no memory for " << length << " bytes"
               << error_ret(cipher_err::kNoMemory);
    return;
  }
  std::memcpy(copy, converted.c_str(), length);
  copy[length] = '\0';
  store_result(kIntent, copy);
}

// ---------------------------------------------------------------- texts

int OxaFlushImp::trans_code_type(const char* text, std::string& out) const {
  // Text of language 0 is GBK and that of the others UTF-8, so conversion happens only when the
  // configuration asks for the opposite one. Any other setting, or no configuration, passes the
  // text through; null becomes an empty text.
  const std::string* encoding = cfg_ != nullptr ? &cfg_->woxa_param_character_encoding : nullptr;
  if (text == nullptr) text = "";
  if (encoding != nullptr && language_ == 0 && *encoding == "utf-8") {
    out = gbk2utf8(text);
  } else if (encoding != nullptr && language_ != 0 && *encoding == "gbk") {
    out = utf8gbk(text);
  } else {
    out = text;
  }
  return 0;
}

int OxaFlushImp::encrypt(const char* data, int length, char** out, int* outLength) const {
  // The cipher object is shared by the const text methods, so its calls are made one at a time.
  std::lock_guard<std::mutex> hold(cipherMutex_);
  return aesEndec.aes_encode(szOutputKey, data, length, out, outLength);
}

// Produces the text a caller receives: encrypted when the configuration says so, otherwise a
// terminated copy. On success *out belongs to the caller; on failure it stays null.
int OxaFlushImp::seal_text(const char* text, size_t length, char** out) const {
  *out = nullptr;
  // Keeps the length within int for the cast passed to encrypt().
  if (length > static_cast<size_t>(INT32_MAX - 64)) {
    LOG(ERROR) << "getFinalRsltBuffer | text of " << length << " bytes is too long"
               << error_ret(engine_err::kInvParaVal);
    return engine_err::kInvParaVal;
  }
  if (cfg_ != nullptr && cfg_->woxa_param_enable_encryption) {
    char* sealed = nullptr;
    int sealedLength = 0;
    const int r = encrypt(text, static_cast<int>(length), &sealed, &sealedLength);
    if (r != 0) {
      LOG(ERROR) << "getFinalRsltBuffer | aes_encode err" << error_ret(r);
      return r;
    }
    // Writes one byte past the reported length, so the cipher's buffer must have room for it.
    sealed[sealedLength] = '\0';
    *out = sealed;
    return 0;
  }
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    LOG(ERROR) << "getFinalRsltBuffer | no memory for " << length << " bytes"
               << error_ret(cipher_err::kNoMemory);
    return cipher_err::kNoMemory;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  *out = copy;
  return 0;
}

int OxaFlushImp::getFinalRsltBuffer(const char* text, char** out) const {
  *out = nullptr;
  std::string converted;
  trans_code_type(text, converted);
  return seal_text(converted.c_str(), std::strlen(converted.c_str()), out);
}

int OxaFlushImp::postprocessResult(std::string& text, char** out) const {
  // Empty text counts as success but leaves *out untouched, unlike getFinalRsltBuffer(), which
  // nulls it first. Callers should set it beforehand.
  if (text.empty()) return 0;
  return getFinalRsltBuffer(text.c_str(), out);
}

// Builds the '~'-separated network for the language, runs it through the post-processor and leaves
// the outcome in out. The language decides how slots are found; an unknown language, or a GBK text
// cut inside a pair, is refused before the post-processor runs.
int OxaFlushImp::processPlainResult(std::string& text, std::string& out, bool doPostproc) const {
  out.clear();
  const int lang = language_;
  const char* seps = cfg_ != nullptr ? cfg_->woxa_param_result_separator.c_str() : "";
  std::string net;
  switch (lang) {
    case 0:
      if (!gbk_network(text, net)) {
        LOG(ERROR) << "Result: " << text.size() << " bytes, index not valid, please check"
                   << error_ret(engine_err::kInvParaVal);
        return engine_err::kInvParaVal;
      }
      break;
    case 3:
      // english_network() pairs up non-ASCII bytes, which fits GBK but would split three-byte
      // UTF-8 characters. Hence the conversion there and back.
      english_network(utf8gbk(text.c_str()), net);
      net = gbk2utf8(net.c_str());
      break;
    case 4:
    case 5:
    case 11:
      net = text;
      break;
    case 1:
    case 2:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12: {
      std::vector<std::string> pieces;
      sp::split_full_str(text, pieces, seps, sp::kUtf8Width);
      for (const std::string& p : pieces) {
        net += p;
        net += '~';
      }
      // Here '~' is trimmed off the joined pieces, while the slot builders for languages 0 and 3
      // keep their closing one.
      sp::trim_str(net, '~', false);
      break;
    }
    default:
      LOG(ERROR) << "Process result failed, language type: " << lang << " is not valid"
                 << error_ret(engine_err::kInvParaVal);
      return engine_err::kInvParaVal;
  }
  const char* processed = nullptr;
  const int r = ppProcess_ != nullptr
                    ? ppProcess_(ppInst_, net.c_str(), false, &processed, doPostproc)
                    : pp_err::kInvHandle;
  // Whatever text the post-processor supplied is copied even when r reports an error. Without a
  // post-processor function, out stays empty and the handle error is returned.
  if (processed != nullptr) out = processed;
  // Language 4 went in unsplit and must come out without slot marks: "ab~c" becomes "abc".
  if (lang == 4) {
    std::vector<std::string> pieces;
    sp::split_full_str(out, pieces, "~", sp::kUtf8Width);
    out.clear();
    for (const std::string& p : pieces) out += p;
  }
  sp::trim_str(out, ' ', false);
  return r;
}

// Returns one JSON sentence holding a single punctuation mark: the full stop for kSentenceEnd, the
// comma for any other position. The mark is in the engine's own encoding, GBK for language 0 and
// UTF-8 otherwise, and is not converted here. An invalid language gives an empty string.
std::string OxaFlushImp::getPuncJsonStr(int position) const {
  const bool end = position == kSentenceEnd;
  const char* mark;
  if (language_ == 0) {
    mark = end ? "\xA1\xA3" : "\xA3\xAC";
  } else if (language_ == 3) {
    mark = end ? "\xE3\x80\x82" : "\xEF\xBC\x8C";
  } else if (language_ >= 1 && language_ <= 12) {
    mark = end ? "." : ",";
  } else {
    LOG(ERROR) << "Get punc json str failed, invalid language type: " << language_
               << " Error: ret = ";
    return std::string();
  }
  return std::string("{\"sc\":\"0\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[{\"sc\":\"0\",\"w\":\"") +
         mark + "\"}]}";
}

void OxaFlushImp::trans2EngineVersion(std::string& recognised, std::string& output,
                                      const char* format) const {
  // The whole recognised text must equal the phrase; a longer sentence containing it is left
  // alone. An unknown format also leaves output as it was.
  if (format == nullptr || recognised != version_phrase()) return;
  const std::string word = version_word();
  if (std::strcmp(format, "readable") == 0) {
    output = "{\"sc\":0,\"ws\":[{\"sc\":0,\"w\":\"" + word + "\",\"slot\":\"\"}]}";
  } else if (std::strcmp(format, "htk") == 0) {
    output = "<s>\n" + word + "\n</s>\n";
  } else if (std::strcmp(format, "plain") == 0) {
    bool plainText = false;
    const char* value = nullptr;
    // The bare word is used only when the post-processor reports output type 1. If it is absent,
    // the query fails or the value is unreadable, the JSON form is used.
    if (ppInst_ != nullptr && ppGetParameter_ != nullptr &&
        ppGetParameter_(ppInst_, "pproc_param_outputtype", &value) == 0 && value != nullptr) {
      bool ok = false;
      plainText = parse_long(value, 0, &ok) == 1 && ok;
    }
    output = plainText ? word
                       : "{\"sc\":\"0\",\"ws\":[{\"sc\":\"0\",\"w\":\"" + word +
                             "\",\"label\":\"\",\"pinyin\":\"\",\"boundary\":\"\"}]}";
  }
}

}  // namespace VELM_OXA
