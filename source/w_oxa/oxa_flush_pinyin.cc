// Pinyin and word ends of the readable result: pronunciations from the
// lexicon, forced alignment over the evidence kept while decoding when the
// lexicon cannot settle them, toned syllables mapped to pinyin spelling.
#include <cstring>
#include <string>
#include <vector>

#include "fa/w_fa_api.h"
#include "log/logging.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"
#include "oxa_result_roles.h"
#include "util/string_util.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/vowel2_pinyin_table.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

// A name is toned when its last character is 1 to 4; an empty name or another ending gives false.
// Callers add a comma after a toned phone, so this test decides where a syllable closes.
bool is_tone(const std::string& name) {
  if (name.empty()) return false;
  const char c = name.back();
  return c >= '1' && c <= '4';
}

// Moves a nasal ending from the front of a syllable to the end of the one
// before it: ",ng" / ",nT" become "ng," / "nT,".
void nasal_rule(std::string& s) {
  if (s.size() <= 2) return;
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] == ',' && s[i + 1] == 'n' && (s[i + 2] == 'g' || s[i + 2] == 'T')) {
      // The comma is written right after the toned phone, so a nasal phone that follows lands on
      // the wrong side of it: "a1" then "ng" reads "a1,ng" and becomes "a1ng,". Three characters
      // are rotated in place, so the length stays the same.
      s[i] = 'n';
      s[i + 1] = s[i + 2];
      s[i + 2] = ',';
    }
  }
}

// The phone ids of pronunciation `which` (1-based) of a word.
std::vector<int16_t> pronunciation(const PhnPhoneID* pron, int which) {
  // The pronunciations lie end to end, closed by kPronunciationEnd. Counting those marks is what
  // ends the walk, so the array must hold as many as count says. A number above count gives an
  // empty list.
  std::vector<int16_t> out;
  if (pron == nullptr || pron->phones == nullptr) return out;
  int run = 1;
  for (const int16_t* p = pron->phones; run <= static_cast<int>(pron->count); ++p) {
    if (*p == kPronunciationEnd) {
      if (run == which) break;
      ++run;
      continue;
    }
    if (run == which) out.push_back(*p);
  }
  return out;
}

// Capped at the int16_t maximum, since a plain cast of a longer count would change its value.
int16_t fa_count(int count) { return static_cast<int16_t>(count > 32767 ? 32767 : count); }

}  // namespace

// Turns an aligned end frame into a frame of the whole input. With faStep 1, nFrameSplit 2, 8
// lead-in frames and nStartFrame 100, end 10 gives 10 * 2 * 2 - 8 = 32, then 132. The division is
// integral, so a split of 3 gives factor 1, and a result before the audio start counts as 0.
int OxaFlushImp::boundary_frame(int end) const {
  const int factor = nFrameSplit != 0 ? 4 / nFrameSplit : 0;
  const int inAudio = end * (faStep + 1) * factor - nLeadInFrames;
  return (nStartFrame > 0 ? nStartFrame : 0) + (inAudio > 0 ? inAudio : 0);
}

// Returns how many pronunciations really differ and sets which to the one to read. Two that match
// once "sil" is left out count as one, and the one without silence is preferred. Counts other than
// two are returned unchanged with which at 1.
int OxaFlushImp::splitePhnWithSil(const PhnPhoneID* pron, int& which) const {
  which = 1;
  if (pron == nullptr) return 0;
  if (pron->count != 2) return static_cast<int>(pron->count);
  std::string joined[2];
  bool silence[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    for (int16_t id : pronunciation(pron, k + 1)) {
      const char* name = triphoneSyms != nullptr ? triphoneSyms->get_phone(id) : nullptr;
      const std::string n = name != nullptr ? name : "";
      if (n == "sil") {
        silence[k] = true;
      } else {
        joined[k] += n;
      }
    }
  }
  if (joined[0] != joined[1]) return 2;
  if (silence[0] && !silence[1]) which = 2;
  return 1;
}

int OxaFlushImp::wGetFAResult_readable(const int* ids, int count, std::string& pinyin,
                                       std::vector<int>& bounds) const {
  const int wordCount = wordSyms != nullptr ? wordSyms->wordCount : 0;
  bool unknown = false;
  int pronCount = 0;
  for (int k = 1; k <= count - 2; ++k) {
    // Id 1 and ids outside the lexicon have no pronunciation to read. They show as silence and
    // rule out alignment for the whole sentence. The range tests must come before the lookup
    // below.
    if (ids[k] == 1 || ids[k] < 0 || ids[k] >= wordCount ||
        static_cast<size_t>(ids[k]) >= wordSyms->pronunciations.size()) {
      pinyin += "sil,  ";
      ++pronCount;
      unknown = true;
      continue;
    }
    const PhnPhoneID* pron = &wordSyms->pronunciations[static_cast<size_t>(ids[k])];
    int which = 1;
    pronCount += splitePhnWithSil(pron, which);
    std::string text;
    for (int16_t id : pronunciation(pron, which)) {
      const char* name = triphoneSyms != nullptr ? triphoneSyms->get_phone(id) : nullptr;
      const std::string n = name != nullptr ? name : "";
      text += n;
      if (is_tone(n)) text += ',';
    }
    nasal_rule(text);
    pinyin += text;
    pinyin += "  ";
  }
  // The count - 2 inner words give count - 2 pronunciations when each has one, so a sum of count -
  // 1 shows that some word is ambiguous. With count 5, sums of 1 + 1 + 1 stay with the lexicon,
  // while 1 + 2 + 1 = 4 calls for alignment.
  const bool align = !unknown && (cfg_->woxa_param_bFAOn ||
                                  (cfg_->woxa_param_bPinYinOn && pronCount >= count - 1));
  // The lexicon text stands and bounds stays empty, which tells the caller that there are no word
  // ends.
  if (!align) return 0;

  pinyin.clear();
  if (wFAProcess_ == nullptr || wFAGetResult_ == nullptr ||
      wFAProcess_(faInst_, ids, fa_count(count), faFea.get()) != 0) {
    LOG(ERROR) << "wGetFAResult_readable | wFAProcess Error" << error_ret(fa_err::kFailed);
    return fa_err::kFailed;
  }
  const FARslt* result = nullptr;
  const int r = wFAGetResult_(faInst_, &result);
  // A failure code is passed on as it is; success without a result still has to be reported as a
  // failure.
  if (r != 0 || result == nullptr) return r != 0 ? r : fa_err::kFailed;
  const FARsltWord* word = result->pWordHead;
  if (word != nullptr) word = word->pNext;  // the sentence start
  for (int k = 1; k <= count - 2 && word != nullptr; ++k, word = word->pNext) {
    std::string text;
    int end = 0;
    for (const FARsltTriph* t = word->pTriphHead; t != nullptr; t = t->pNext) {
      const std::string name = t->szPhone != nullptr ? t->szPhone : "";
      if (name == "sil") {
        // Silence inside or beside other phones is dropped; it is written when it is the sole
        // phone of the word, so that the word does not come out blank.
        if (word->pTriphHead == t && t->pNext == nullptr) text += "sil,";
      } else {
        text += name;
        if (is_tone(name)) text += ',';
      }
      // Overwritten for every phone, silence included, so the last phone's last state gives the
      // word end. The range test keeps the index inside stState; a bad state count gives 0.
      end = t->nStateNum > 0 && t->nStateNum <= FA_MAX_STATE_PER_TRIPH
                ? t->stState[t->nStateNum - 1].nEndFrame
                : 0;
    }
    nasal_rule(text);
    pinyin += text;
    pinyin += "  ";
    bounds.push_back(end);
  }
  return r;
}

using namespace result_roles;

// Appends one spelling per inner word, plus one end frame when alignment ran. A word with id -1
// stands for several lexicon words, so positions in ids and in words can differ and ends maps
// between them.
template <class R>
void OxaFlushImp::pinyin_of(const R& hyp, std::vector<std::string>& pinyin,
                            std::vector<int>& bounds) const {
  const int n = count_of(hyp);
  const auto* words = words_of(hyp);
  const int wordCount = wordSyms != nullptr ? wordSyms->wordCount : 0;
  std::vector<int> ids;
  std::vector<int> ends;  // running count after each word
  for (int j = 0; j < n; ++j) {
    const int id = id_of(words[j]);
    if (id == -1) {
      for (int merged : words[j].wordIds) ids.push_back(merged < wordCount ? merged : 1);
    } else {
      // An id past the lexicon becomes 1, which the lookup turns into silence.
      ids.push_back(id < wordCount ? id : 1);
    }
    ends.push_back(static_cast<int>(ids.size()));
  }
  std::string text;
  std::vector<int> faEnds;
  if (wGetFAResult_readable(ids.data(), static_cast<int>(ids.size()), text, faEnds) != 0) {
    std::string list;
    for (int id : ids) list += std::to_string(id) + ",";
    LOG(INFO) << "wGetRecResultFormat_readable | wGetFAResult_readable Error: " << list;
    char sid[128] = {0};
    if (decInst_ != nullptr) decInst_->wDecGetParameter("wdec_param_sid", sid, sizeof sid);
    sid[sizeof sid - 1] = '\0';
    LOG(INFO) << "wGetRecResultFormat_readable | FA Error sid_:  " << sid;
    // Both output lists are still untouched here, so the caller writes blank pinyin and boundary
    // fields.
    return;
  }
  std::vector<std::string> pieces;
  sp::split_full_str(text, pieces, " ", 2);
  for (int k = 1; k <= n - 2; ++k) {
    std::string joined;
    // Pieces start after the sentence start, hence one less than the position in ids. If word 1
    // merges two ids, ends begins 1, 3, 4: word 1 takes pieces 0 to 1 and word 2 takes piece 2.
    for (int p = ends[k - 1] - 1; p <= ends[k] - 2; ++p) {
      if (p >= 0 && static_cast<size_t>(p) < pieces.size()) joined += pieces[p];
    }
    std::vector<std::string> parts;
    sp::split_full_str(joined, parts, ",", 2);
    std::string spelled;
    for (const std::string& part : parts) {
      if (vowel2Pinyin == nullptr) break;
      auto it = vowel2Pinyin->map.find(part);
      if (it != vowel2Pinyin->map.end() && it->second != "sil") spelled += it->second;
    }
    // Pushed even when blank, since the caller finds the entry by word position.
    pinyin.push_back(spelled);
    if (!faEnds.empty()) {
      // The last id of a merged word gives the end of the whole word.
      const int at = ends[k] - 2;
      bounds.push_back(at >= 0 && static_cast<size_t>(at) < faEnds.size() ? faEnds[at] : 0);
    }
  }
}

// The template body lives in this source, so the kinds used from other sources are instantiated
// here.
template void OxaFlushImp::pinyin_of<DecResult>(const DecResult&, std::vector<std::string>&,
                                                std::vector<int>&) const;
template void OxaFlushImp::pinyin_of<DecRltInfo>(const DecRltInfo&, std::vector<std::string>&,
                                                 std::vector<int>&) const;
template void OxaFlushImp::pinyin_of<wRecResult>(const wRecResult&, std::vector<std::string>&,
                                                 std::vector<int>&) const;

}  // namespace VELM_OXA
