// The final result texts of the result assembler (vad, htk, plain,
// readable) and their packing into the result buffers. One builder serves
// the three result kinds: the decoder's one-best (DecResult), grammar N-best
// hypotheses (DecRltInfo) and rescoring hypotheses (wRecResult); the
// accessors below read the same roles from each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "log/logging.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"
#include "oxa_res_parser.h"
#include "oxa_result_roles.h"
#include "util/json_escape.h"
#include "util/string_util.h"
#include "vad/w_vad.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

using namespace result_roles;

namespace {

// Words with these ids are kept out of the plain text and out of the word string collected for
// trans2EngineVersion in the htk and plain texts.
bool is_mark(int id) { return id == 1 || id == 2; }

// Bytes of 0x20 or below off both ends.
std::string trimmed(std::string s) {
  sp::trim_str(s, ' ', false);
  return s;
}

// Whether a hypothesis reads as the texts show it: no pause word, and its
// last word the sentence end mark.
template <class R>
bool as_shown(const R& h) {
  const int n = count_of(h);
  for (int j = 0; j < n; ++j)
    if (is_pause(words_of(h)[j])) return false;
  return n == 0 || id_of(words_of(h)[n - 1]) == 2;
}

// The hypotheses as the texts show them: pause words left out (the words
// around them keep their own frames and scores), and a sentence end mark
// after the last word where the decoder's path did not reach one (the htk
// text always ends with one; the readable text leaves out the last word as
// the end mark). `results` itself when every hypothesis reads so already,
// else copies kept in `hyps` and `words`.
template <class R, class W>
const R* spoken(const R* results, int count, std::vector<R>& hyps,
                std::vector<std::vector<W>>& words) {
  // One hypothesis that needs a change makes all of them copies, because the caller reads the
  // result as one array. The returned pointer may point into hyps, whose words live in the words
  // argument, so both must outlive its use.
  bool shown = true;
  for (int i = 0; i < count && shown; ++i) shown = as_shown(results[i]);
  if (shown) return results;
  hyps.assign(results, results + count);
  // Sized once before the loop. Each inner list is also complete before set_words takes its
  // address, as a later push could move the data.
  words.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int n = count_of(results[i]);
    const W* all = words_of(results[i]);
    for (int j = 0; j < n; ++j)
      if (!is_pause(all[j])) words[i].push_back(all[j]);
    // The end mark is modelled on the last word kept, or on the last original word if all were
    // pauses. A start mark, a pause and one word become the start mark, that word and an end mark.
    if (n > 0 && id_of(all[n - 1]) != 2)
      words[i].push_back(end_mark(words[i].empty() ? all[n - 1] : words[i].back()));
    set_words(hyps[i], words[i].empty() ? nullptr : words[i].data(),
              static_cast<int>(words[i].size()));
  }
  return hyps.data();
}

const char kNoVadText[] =
    "{\"sc\":\"0\",\"ws\":[{\"bg\":\"-1\",\"ed\":\"-1\",\"status\":\"NoVadOrVadError\"}]}";
const char kAutoFinishText[] =
    "{\"sc\":\"0\",\"ws\":[{\"bg\":\"-1\",\"ed\":\"-1\",\"status\":\"SpeechAutoFinish\"}]}";

}  // namespace

// Returns a copy of what the post-processor hands back, or an empty string if there is no
// processor or it gives nothing. A null text with last set asks for the remaining tail, as the
// plain text does at the end.
std::string OxaFlushImp::pp_text(const char* text, bool last) const {
  const char* processed = nullptr;
  if (ppProcess_ != nullptr) ppProcess_(ppInst_, text, last, &processed, true);
  return processed != nullptr ? std::string(processed) : std::string();
}

// Clears a buffer once its texts have been handed out. Texts not yet fetched stay, so new ones are
// added behind them. The lock covers both the flag and the texts.
void OxaFlushImp::drop_taken(int format) {
  fast_mutex_autolock hold(&rsltMutex);
  OxaResultBuffer& b = buffers_[format];
  if (b.handed_out) {
    b.free_texts();
    b.handed_out = false;
  }
}

// Takes over text, which must be releasable with free: an empty one is released here and any other
// goes to store_result. Null means that the format produced nothing.
void OxaFlushImp::store_if_text(int format, char* text) {
  if (text == nullptr) return;
  if (text[0] == '\0') {
    std::free(text);
    return;
  }
  store_result(format, text);
}

// Language 4: the words between the sentence marks, each followed by "~",
// through post-processing when it runs and is switched on.
template <class R>
std::string OxaFlushImp::inner_words(const R& h) const {
  // The first and last words are skipped as marks, so four words with A and B in the middle give
  // "A~B~". Two words or fewer give an empty string.
  const int n = count_of(h);
  const auto* words = words_of(h);
  std::string joined;
  for (int j = 1; j <= n - 2; ++j) {
    joined += text_of(words[j]);
    joined += '~';
  }
  if (pp_running() && cfg_->woxa_param_bPostProcOn) joined = pp_text(joined.c_str(), false);
  return joined;
}

// ---------------------------------------------------------------- vad

template <class R>
int OxaFlushImp::wGetRecResultFormat_vad(char** out, const R* results) const {
  std::string text;
  if (vadInst_ == nullptr) {
    text = kNoVadText;
  } else {
    char status[8] = {0};
    wVadGetParameter(vadInst_, "wvad_param_finish_status", status, sizeof status);
    status[sizeof status - 1] = '\0';
    const bool autoFinish = std::strtol(status, nullptr, 0) == Kestrum::kVadFinishSpeechTimeout;
    // A value other than -1 in either frame means that a speech range was seen. Without one, the
    // choice falls in order: words without a range give the error status, then a finish by timeout
    // is reported, and otherwise no text is made.
    if (nBeginFrame != -1 || nEndFrame != -1) {
      text = "{\"sc\":\"0\",\"ws\":[{\"bg\":\"" + std::to_string(nBeginFrame) + "\",\"ed\":\"" +
             std::to_string(nEndFrame) + "\",\"status\":\"" +
             (autoFinish ? "SpeechAutoFinish" : "SpeechNormal") + "\"}]}";
    } else if (results != nullptr && count_of(results[0]) >= 1) {
      text = kNoVadText;
    } else if (autoFinish) {
      text = kAutoFinishText;
    } else {
      // Leaves out unset; the caller starts it at null and so stores nothing.
      return 0;
    }
  }
  return getFinalRsltBuffer(text.c_str(), out);
}

// ---------------------------------------------------------------- htk

template <class R>
int OxaFlushImp::wGetRecResultFormat_htk(char** out, const R* results, int count) const {
  // Fewer than three words means nothing between the two marks. Just the first hypothesis is
  // tested, and the others follow it.
  if (results == nullptr || count < 1 || count_of(results[0]) < 3) return 0;
  std::string output;
  std::string version;
  for (int i = 0; i < count; ++i) {
    const R& h = results[i];
    const int n = count_of(h);
    const auto* words = words_of(h);
    if (language_ != 4) {
      for (int j = 0; j < n; ++j) {
        const auto& w = words[j];
        output += text_of(w);
        // Alternatives of a word share its line, joined by "%%". They stay out of version, which
        // takes the first choice alone.
        for (const auto* alt = next_of(w); alt != nullptr; alt = next_of(*alt)) {
          output += "%%";
          output += text_of(*alt);
        }
        if (!is_mark(id_of(w))) version += text_of(w);
        if (j != n - 1) {
          output += '\n';
        } else if (id_of(w) != 2) {
          // The text must close with the end mark even when the hypotheses come in without one.
          output += "\n</s>";
        }
      }
    } else {
      const std::string joined = inner_words(h);
      std::vector<std::string> pieces;
      sp::split_full_str("<s>~" + joined + "~</s>", pieces, "~", 3);
      for (const std::string& p : pieces) {
        output += p;
        output += '\n';
      }
      // Takes off the newline written after the last piece, since the separator or the final
      // newline below supplies its own.
      sp::trim_str(output, '\x1f', false);
    }
    if (i != count - 1) output += "\n///\n";
  }
  output += '\n';
  trans2EngineVersion(version, output, "htk");
  return getFinalRsltBuffer(output.c_str(), out);
}

// ---------------------------------------------------------------- plain

template <class R>
int OxaFlushImp::wGetRecResultFormat_plain(char** out, const R* results, int count) const {
  const bool haveFirst = results != nullptr && count >= 1;
  const bool grammar = haveFirst && flag_of(results[0]) != 0;
  // Grammar results go through post-processing only if their own switch is on as well; other
  // results need just the general one.
  const bool doPostproc = pp_running() && cfg_->woxa_param_bPostProcOn &&
                          (!grammar || cfg_->woxa_param_bIsFsaUsePostProc);
  std::string separator;
  if (language_ == 4) {
    separator = "~";
  } else if (language_ == 11) {
    // In this language the "~" is put in for the post-processor, so without that step the words
    // are joined directly.
    separator = doPostproc ? "~" : "";
  } else {
    separator = cfg_->woxa_param_result_separator;
  }
  std::string output;
  std::string version;
  if (haveFirst && count_of(results[0]) >= 3) {
    for (int i = 0; i < count; ++i) {
      const R& h = results[i];
      const int n = count_of(h);
      const auto* words = words_of(h);
      std::string text;
      for (int j = 0; j < n; ++j) {
        if (is_mark(id_of(words[j]))) continue;
        text += text_of(words[j]);
        text += separator;
        // Taken from the first hypothesis alone, so further hypotheses do not repeat the words.
        if (i == 0) version += text_of(words[j]);
      }
      sp::trim_str(text, ' ', false);
      std::string processed;
      // Post-processing may fail or return nothing. Both cases fall back to the joined words, so a
      // recognised sentence is not lost from the output.
      if (processPlainResult(text, processed, doPostproc) != 0) {
        LOG(ERROR) << "wGetRecResultFormat_plain | Process plain result failed, language type: "
                   << language_ << ", nbest count: " << i;
        processed = text;
      }
      if (processed.empty()) {
        LOG(INFO) << "wGetRecResultFormat_plain | Postproc plain result not success, replace "
                     "with original result";
        processed = text;
      }
      output += processed;
      if (i != count - 1) output += "\n///\n";
    }
  }
  // On the last block the post-processor is asked for its remaining text. This stands outside the
  // word test above, so the tail comes out even when this block has no words. It is skipped while
  // stopping.
  if (doPostproc && (language_ == 0 || language_ == 1) && bLastBlock && !bStopping) {
    const std::string rest = pp_text(nullptr, true);
    // With voice detection on and linking off, a comma divides this block's text from the tail.
    // Empty output gets none, so the result does not open with a comma.
    if (cfg_->woxa_param_bVadOn && !cfg_->woxa_param_bVadLinkOn && !output.empty()) output += ',';
    output += rest;
    sp::trim_str(output, ' ', false);
  }
  if (language_ == 0) trans2EngineVersion(version, output, "plain");
  return postprocessResult(output, out);
}

// ---------------------------------------------------------------- readable

template <class R>
int OxaFlushImp::wGetRecResultFormat_readable(char** out, const R* results, int count) const {
  if (results == nullptr || count < 1 || count_of(results[0]) <= 2) return 0;
  std::string output;
  std::string version;
  for (int i = 0; i < count; ++i) {
    const R& h = results[i];
    const int n = count_of(h);
    const auto* words = words_of(h);
    std::vector<std::string> pinyin;
    std::vector<int> bounds;
    // Pinyin needs the kept evidence with its frame count still below faFrameCap. Otherwise both
    // lists stay empty and the fields are written blank, so the layout of the object does not
    // change.
    if (cfg_->woxa_param_bPinYinOn && faFea && faFea->nFrameNum < faFrameCap)
      pinyin_of(h, pinyin, bounds);
    if (language_ != 4) {
      std::string mode = "wfst";
      // The hypothesis flag settles the mode first; the decoder is asked for its net type when the
      // flag is 0, and any answer other than "fsa" leaves "wfst".
      if (flag_of(h) != 0) {
        mode = "fsa";
      } else if (decInst_ != nullptr) {
        char type[16] = {0};
        decInst_->wDecGetParameter("wdec_param_decoderNetType", type, sizeof type);
        type[sizeof type - 1] = '\0';
        if (std::strcmp(type, "fsa") == 0) mode = "fsa";
      }
      output += "{\"sc\":\"" + std::to_string(score_of(h)) + "\",\"mode\":\"" + mode +
                "\",\"ismandarin\":\"" + (mandarin_text() ? "true" : "false") + "\",\"bg\":\"" +
                std::to_string(nBeginFrame) + "\",\"ed\":\"" + std::to_string(nEndFrame) +
                "\",\"ws\":[";
      // The first and last words are taken to be marks. A hypothesis without its end mark would
      // lose a real word here, which is why the packing step adds one beforehand.
      for (int j = 1; j <= n - 2; ++j) {
        const auto& w = words[j];
        version += text_of(w);
        if (j > 1) output += ',';
        output += "{\"sc\":\"0\",\"w\":\"";
        sp::append_json_escaped(output, trimmed(text_of(w)));
        // Each alternative is trimmed and escaped by itself, then joined by "%%" inside the same
        // "w" value.
        for (const auto* alt = next_of(w); alt != nullptr; alt = next_of(*alt)) {
          output += "%%";
          sp::append_json_escaped(output, trimmed(text_of(*alt)));
        }
        output += "\",\"slot\":\"";
        if (slot_of(w) != nullptr) sp::append_json_escaped(output, slot_of(w), strlen(slot_of(w)));
        output += "\",\"pinyin\":\"";
        // The pinyin lists start at word 1, so word j is entry j - 1. Either list may be shorter
        // than the words or empty, hence the size tests below.
        const size_t k = static_cast<size_t>(j - 1);
        if (k < pinyin.size() && pinyin[k].find("sil") == std::string::npos)
          sp::append_json_escaped(output, pinyin[k]);
        output += "\",\"boundary\":\"";
        // Without alignment there is no entry, and the boundary is an empty string rather than 0.
        if (k < bounds.size()) output += std::to_string(boundary_frame(bounds[k]));
        output += "\"}";
      }
    } else {
      const std::string joined = inner_words(h);
      std::vector<std::string> pieces;
      // Post-processing can change the number of words in this language, so the objects follow the
      // pieces it returns and carry no slot, pinyin or boundary.
      sp::split_full_str(joined, pieces, "~", 3);
      output += "{\"sc\":\"0\",\"ws\":[";
      for (size_t p = 0; p < pieces.size(); ++p) {
        if (p > 0) output += ',';
        output += "{\"sc\":\"0\",\"w\":\"";
        sp::append_json_escaped(output, pieces[p]);
        output += "\",\"slot\":\"\",\"pinyin\":\"\",\"boundary\":\"\"}";
      }
    }
    // The confidence closes the sentence's object, after its words: readers
    // of the fields before it find them where they were.
    const std::string close =
        language_ != 4 ? "],\"cf\":\"" + std::to_string(resultCf_) + "\"}" : std::string("]}");
    output += close;
    // Hypotheses are joined by a backquote, so several of them form a row of objects and not one
    // JSON document.
    if (i != count - 1) output += '`';
  }
  trans2EngineVersion(version, output, "readable");
  return getFinalRsltBuffer(output.c_str(), out);
}

// ---------------------------------------------------------------- packing

int OxaFlushImp::fetch_pinyin_res() {
  // Looks up the two tables that pinyin needs, once. It returns 0 at once if pinyin is off or both
  // tables are already set.
  if (!cfg_->woxa_param_bPinYinOn || (triphoneSyms != nullptr && vowel2Pinyin != nullptr)) return 0;
  GeneralResourceLink* wfst = resolver_ != nullptr ? resolver_->find("WFST") : nullptr;
  if (wfst == nullptr) {
    LOG(ERROR) << "packRecResultInSadBuffer | WFST resource should not be NULL"
               << error_ret(engine_err::kResMissing);
    return engine_err::kResMissing;
  }
  // A sub-resource's object, or null with the ERROR line naming it.
  auto inner = [wfst](const char* type, const char* what) -> const void* {
    // The cast gives null for a missing sub-resource as well as for one of another type, so one
    // test covers both.
    const GeneralResourceLink* sub =
        dynamic_cast<const GeneralResourceLink*>(wfst->find_sub_res(type));
    if (sub != nullptr && sub->pInnerRes != nullptr) return sub->pInnerRes;
    LOG(ERROR) << "packRecResultInSadBuffer | " << what << " resource should not be NULL"
               << error_ret(engine_err::kResMissing);
    return nullptr;
  };
  const void* tri = inner("TRIPHONESYMS", "ptriphn_syms");
  if (tri == nullptr) return engine_err::kResMissing;
  const void* v2p = inner("VOWEL2PINYIN", "pvowelpy_syms");
  if (v2p == nullptr) return engine_err::kResMissing;
  // Both members are set after both lookups succeeded, so a failed call changes neither and the
  // next call tries again. The type strings above are the sole guard for these casts, as the
  // pointers carry no type.
  triphoneSyms = static_cast<const TriphoneSymsBase*>(tri);
  vowel2Pinyin = static_cast<const Vowel2PinyinTable*>(v2p);
  return 0;
}

// Builds the four texts of one sentence in a fixed order and stores those that are not empty. An
// error in one text does not stop the others; the first code is returned at the end.
template <class R>
int OxaFlushImp::packRecResultInSadBuffer(R* all, int count) {
  for (int f : {kHtk, kReadable, kPlain, kVad}) drop_taken(f);
  const int r = fetch_pinyin_res();
  // Leaves before any text is built, with the begin and end frames still set.
  if (r != 0) return r;
  using W = std::remove_const_t<std::remove_pointer_t<decltype(words_of(*all))>>;
  // These hold the changed copies that results may point to, so they must live until the last text
  // is made.
  std::vector<R> hyps;
  std::vector<std::vector<W>> words;
  // A null or empty input passes through unchanged. The htk and readable texts are then skipped,
  // while the plain text can still bring out the tail and the vad text can still report a status.
  const R* results = all != nullptr && count > 0 ? spoken(all, count, hyps, words) : all;

  // A text that could not be made is missing from the results: its code is
  // the caller's (the first one).
  int ret = 0;
  char* text = nullptr;
  ret = oxa_err::first_error(ret, wGetRecResultFormat_htk(&text, results, count));
  store_if_text(kHtk, text);
  LOG(INFO) << "packRecResultInSadBuffer | Get HTK format result | success";

  // Reset before each format, because a builder with nothing to say returns without writing it and
  // the old pointer already belongs to a buffer.
  text = nullptr;
  ret = oxa_err::first_error(ret, wGetRecResultFormat_readable(&text, results, count));
  if (text != nullptr) {
    // When seq is 0 or above, a punctuation element is stored ahead of the sentence, so it must go
    // in before the sentence text itself.
    if (buffers_[kReadable].seq >= 0) {
      const std::string comma = getPuncJsonStr(kSentenceInside);
      char* element = nullptr;
      ret = oxa_err::first_error(ret, getFinalRsltBuffer(comma.c_str(), &element));
      if (!comma.empty()) {
        store_if_text(kReadable, element);
      } else {
        // An element made from an empty string is not passed on, so it is released here.
        std::free(element);
      }
    }
    store_if_text(kReadable, text);
  }
  LOG(INFO) << "packRecResultInSadBuffer | Get Json format result | success";

  text = nullptr;
  ret = oxa_err::first_error(ret, wGetRecResultFormat_plain(&text, results, count));
  store_if_text(kPlain, text);
  LOG(INFO) << "packRecResultInSadBuffer | Get plain format result | success";

  text = nullptr;
  ret = oxa_err::first_error(ret, wGetRecResultFormat_vad(&text, results));
  store_if_text(kVad, text);
  LOG(INFO) << "packRecResultInSadBuffer | Get vad format result | success";

  nLastPgsLen = 0;
  // The readable and vad texts above read these frames, so the reset has to come last. The value
  // -1 is what the vad text takes as no range, which keeps this range out of the next sentence.
  nBeginFrame = -1;
  nEndFrame = -1;
  LOG(INFO) << "packRecResultInSadBuffer | Pack all format results | success";
  return ret;
}

// Instantiates the templates of this source for one result kind. A further kind needs its own line
// below, the same accessors, and a pinyin_of instantiation where that body lives.
#define OXA_RESULT_KIND(R)                                                             \
  template int OxaFlushImp::packRecResultInSadBuffer<R>(R*, int);                      \
  template int OxaFlushImp::wGetRecResultFormat_vad<R>(char**, const R*) const;        \
  template int OxaFlushImp::wGetRecResultFormat_htk<R>(char**, const R*, int) const;   \
  template int OxaFlushImp::wGetRecResultFormat_plain<R>(char**, const R*, int) const; \
  template int OxaFlushImp::wGetRecResultFormat_readable<R>(char**, const R*, int) const;
OXA_RESULT_KIND(DecResult)
OXA_RESULT_KIND(DecRltInfo)
OXA_RESULT_KIND(wRecResult)
#undef OXA_RESULT_KIND

}  // namespace VELM_OXA
