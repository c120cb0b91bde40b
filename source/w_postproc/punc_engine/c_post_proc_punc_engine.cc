/*
 * Puts punctuation marks into a network of word slots, using a model for Chinese and English and
 * fixed rules for other languages. GetProcessResult picks the path; on the model path
 * AddPunctuationNextG gathers the words, processNextG turns the model's class values into marks,
 * and these are merged in as new slots. A segment's words are held in the engine and open the next
 * call's input, so with the cache on the mark of a segment's last word is placed only when the
 * next segment arrives or the utterance ends. Segments must therefore come in order, the final one
 * flagged isLastProc, with Reset before an unrelated utterance. The first and last slots of a
 * network are borders and are not read as words.
 */
#include "postproc/c_post_proc_punc_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blstm_inst.h"
#include "log/logging.h"
#include "postproc/b_lstm_resource_mgr.h"
#include "postproc/cfg_postproc.h"
#include "util/c_number.h"

namespace VELM_OXA {

std::atomic<bool> CPostProcPuncEngine::punc_res_add_success{false};

namespace {

// Mark texts of the model path: GBK full-width forms for language 0, ASCII
// for language 1, none for other languages.
struct Marks {
  const char* comma;
  const char* fullStop;
  const char* exclamation;
  const char* question;
};
const Marks kNoMarks = {"", "", "", ""};
const Marks kGbkMarks = {"\xa3\xac", "\xa1\xa3", "\xa3\xa1", "\xa3\xbf"};
const Marks kAsciiMarks = {",", ".", "!", "?"};

const Marks& MarksOf(LanguageType language) {
  if (language == PP_LANG_CHINESE) return kGbkMarks;
  if (language == PP_LANG_ENGLISH) return kAsciiMarks;
  return kNoMarks;
}

// Rule-path marks: Cantonese text is UTF-8, so its full-width forms are the
// UTF-8 ones; every other language takes the ASCII forms.
const char* RuleComma(LanguageType language) {
  return language == PP_LANG_CANTONESE ? "\xef\xbc\x8c" : ",";
}
const char* RuleFullStop(LanguageType language) {
  return language == PP_LANG_CANTONESE ? "\xe3\x80\x82" : ".";
}

// A slot's word, times and attribute are those of its first cell; a slot
// without cells has an empty word and attribute 0.
const std::string& WordOf(const cn::CnSlot& slot) {
  // Static, so that the returned reference outlives the call when the slot has no cell.
  static const std::string kEmpty;
  return slot.empty() ? kEmpty : slot[0].szWord;
}
int32_t AttrOf(const cn::CnSlot& slot) { return slot.empty() ? 0 : slot[0].nAttribute; }
int32_t BeginOf(const cn::CnSlot& slot) { return slot.empty() ? 0 : slot[0].nStartPos; }
int32_t EndOf(const cn::CnSlot& slot) { return slot.empty() ? 0 : slot[0].nEndPos; }

// A mark slot: one cell with the text, both times `time`, attribute 2 and
// every other field 0.
cn::CnSlot MarkSlot(const std::string& text, int32_t time) {
  cn::PPSlotCell cell;
  cell.szWord = text;
  cell.nStartPos = time;
  cell.nEndPos = time;
  cell.nAttribute = 2;
  return cn::CnSlot{cell};
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first three ranks of a word's class values: classes of equal value
// share a rank, represented by the highest class index among them. NaN
// values take no rank. `count` is the number of ranks found (0 to 3).
struct Ranks {
  int count = 0;
  int cls[3] = {0, 0, 0};
  float p[3] = {0.0f, 0.0f, 0.0f};
};

// Makes up to three passes, each taking the largest value strictly below the previous rank's. For
// {0.4, 0.4, 0.2} rank 0 is class 1 with 0.4, rank 1 is class 2 with 0.2, and count is 2.
Ranks RankClasses(const std::vector<float>& probs) {
  Ranks r;
  for (int k = 0; k < 3; ++k) {
    bool found = false;
    float best = 0.0f;
    int bestCls = 0;
    for (size_t c = 0; c < probs.size(); ++c) {
      const float v = probs[c];
      if (std::isnan(v)) continue;
      if (k > 0 && !(v < r.p[k - 1])) continue;
      // The >= lets a later class of equal value replace an earlier one, which yields the highest
      // index.
      if (!found || v >= best) {
        found = true;
        best = v;
        bestCls = int(c);
      }
    }
    if (!found) break;
    r.cls[k] = bestCls;
    r.p[k] = best;
    r.count = k + 1;
  }
  return r;
}

// The value of class `c`; classes the model lacks count as 0.
float ProbOf(const std::vector<float>& probs, int c) {
  // A negative class turns into a huge index and also reads as 0.
  return size_t(c) < probs.size() ? probs[size_t(c)] : 0.0f;
}

float ReadThreshold(const std::string& text) {
  return static_cast<float>(sp::c_strtod(text.c_str(), nullptr));
}

#ifdef OXA_DEBUG_DUMPS
const off_t kDumpLimit = 1 << 20;  // a dump file stops growing at 1 MiB

// Appends `text` to `path` (created 0600, never through a link) while the
// file stays within kDumpLimit; a file that does not open is skipped.
void AppendDump(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size + off_t(text.size()) <= kDumpLimit) {
    size_t done = 0;
    while (done < text.size()) {
      // A write may take fewer bytes than asked, so the loop goes on from done; an error ends the
      // dump early.
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  ::close(fd);
}
#else
void DumpsNotBuilt() {
  static std::atomic<bool> logged{false};
  // The exchange lets one caller through, so the line is logged once per process even with several
  // engines or threads.
  if (!logged.exchange(true)) {
    LOG(INFO) << "CPostProcPuncEngine | print_punc_result is set, but this build has no"
                 " result dumps (OXA_DEBUG_DUMPS)";
  }
}
#endif

}  // namespace

// Creates no model instance: the rule path works, but a Chinese or English segment with words
// comes back as kTagging.
CPostProcPuncEngine::CPostProcPuncEngine() : IPostProcEngine(pp_bit::kPunc) {}

CPostProcPuncEngine::CPostProcPuncEngine(LanguageType language)
    : IPostProcEngine(pp_bit::kPunc), m_engineLanguage(language), m_puncCacheOn(true) {
  const CFG_POSTPROC& cfg = CFG_POSTPROC::get_inst();
  // These three must be set before CreatBLstmInst, which passes them on to the instances it
  // creates.
  m_calcType = cfg.wpostproc_punc_param_calcType;
  m_priorRate = cfg.wpostproc_punc_param_prior_rate;
  m_priorValue = cfg.wpostproc_punc_param_prior_value;
  const int ret = CreatBLstmInst();
  if (ret != 0) {
    // A failure is only logged. The engine stays usable for the languages whose instance was
    // created, which hasInstance reports.
    LOG(ERROR) << "CPostProcPuncEngine::CPostProcPuncEngine | Error CreatBLstmInst = " << ret;
  }
  // A threshold of 0 switches off the rule in processNextG that uses it.
  m_vadPuncThreshold = ReadThreshold(cfg.wpostproc_punc_param_vad_punc_threshold);
  m_periodPuncThreshold = ReadThreshold(cfg.wpostproc_punc_param_period_punc_threshold);
  m_printPuncResult = ReadThreshold(cfg.wpostproc_punc_param_print_punc_result) == 1.0f;
#ifndef OXA_DEBUG_DUMPS
  if (m_printPuncResult) DumpsNotBuilt();
#endif
}

// The instances are released whatever the manager's flags say now.
CPostProcPuncEngine::~CPostProcPuncEngine() {
  for (std::unique_ptr<CBLstmInst>& inst : m_blstmInst) {
    if (inst != nullptr) inst->UnInitialize();
    inst.reset();
  }
}

// Tries the languages the manager flags as having a resource. One failing language does not stop
// the rest, and the result is the code of the last failure, so a nonzero return can go together
// with working instances.
int CPostProcPuncEngine::CreatBLstmInst() {
  BLstmResourceMgr* mgr = BLstmResourceMgr::GetInstance();
  int result = 0;
  for (int l = 0; l < kLanguages; ++l) {
    const LanguageType lang = static_cast<LanguageType>(l);
    if (mgr->isResAddFlagOf(lang) == 0) continue;
    const char* name = mgr->getResNameOf(lang);
    std::unique_ptr<CBLstmInst> inst(new CBLstmInst());
    int ret = inst->Initialize(name != nullptr ? name : "");
    if (ret == 0) ret = inst->SetParam(m_calcType.c_str(), LSTM_PARA_CALC_TYPE);
    if (ret == 0) ret = inst->SetParam(m_priorRate.c_str(), LSTM_PARA_PRIOR_RATE);
    if (ret == 0) ret = inst->SetParam(m_priorValue.c_str(), LSTM_PARA_PRIOR_VALUE);
    if (ret != 0) {
      inst->UnInitialize();
      result = ret;
      continue;
    }
    // Stored only after all parameters were accepted, so Instance does not hand out a
    // half-configured one.
    m_blstmInst[l] = std::move(inst);
  }
  return result;
}

int CPostProcPuncEngine::ReleaseResource() { return 0; }

bool CPostProcPuncEngine::hasInstance(LanguageType eLanguageType) const {
  return Instance(eLanguageType) != nullptr;
}

CBLstmInst* CPostProcPuncEngine::Instance(LanguageType eLanguageType) const {
  const int l = static_cast<int>(eLanguageType);
  // The range check comes first because the value is used as an array index; callers treat null as
  // an unsupported language.
  return l >= 0 && l < kLanguages ? m_blstmInst[l].get() : nullptr;
}

int CPostProcPuncEngine::Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo,
                                 LanguageType eLanguageType, InterfaceType eInterfaceType,
                                 bool& bCarryFlag, std::string& szCarryText, bool isLastProc,
                                 bool isFirstProc) {
  return ProcessLogged("Punc", oCnNet, stConfigInfo, eLanguageType, eInterfaceType, bCarryFlag,
                       szCarryText, isLastProc, isFirstProc);
}

// Drops what an utterance leaves behind but keeps the instances and settings. Without it, words
// still held from an unfinished utterance would put a mark in front of the next one's first word.
int CPostProcPuncEngine::Reset() {
  m_cachedWords.clear();
  m_cachedEndFlags.clear();
  m_lastMark.clear();
  m_tagText.clear();
  m_hadWords = false;
  return 0;
}

int CPostProcPuncEngine::GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo,
                                          LanguageType eLanguageType, InterfaceType eInterfaceType,
                                          bool&, std::string&, bool isLastProc, bool) {
  // Taken from the config on each call, and it decides whether the last word's mark is held back
  // or inserted at once.
  m_puncCacheOn = stConfigInfo.puncCacheModule != 0;
  if (eLanguageType == PP_LANG_CHINESE || eLanguageType == PP_LANG_ENGLISH) {
    const int ret = AddPunctuationNextG(oCnNet, eLanguageType, eInterfaceType, isLastProc);
    if (ret != 0) {
      LOG(ERROR) << "CPostProcPuncEngine::Process | AddPunctuation err!" << error_ret(ret);
    }
    return ret;
  }
  // The rules take their mark forms from the config's languagetype; eLanguageType only chooses the
  // path.
  return RulePunctuation(oCnNet, stConfigInfo.languagetype, isLastProc);
}

// Example with the cache on: segment "A B" gets A's mark, while B's stays held. The next segment
// "C D" sends A B C D to the model, puts B's newly judged mark in front of C and C's behind C. If
// that segment is the last, D's mark is appended as the final one; otherwise it is held in turn.
int CPostProcPuncEngine::AddPunctuationNextG(cn::CnNet& oCnNet, LanguageType eLanguageType,
                                             InterfaceType, bool isLastProc) {
  static const char kInsertErr[] = "CPostProcPuncEngine::AddPunctuation | cn::InsertCnSlot err.";
  const Marks& marks = MarksOf(eLanguageType);
  const std::string fullStop = get_juhao_tag(eLanguageType);

  // The held words open the model's input; the engine keeps this segment's.
  std::vector<std::string> words = std::move(m_cachedWords);
  std::vector<float> endFlags = std::move(m_cachedEndFlags);
  // A moved-from vector has unspecified content, so both are cleared before this segment's words
  // are added.
  m_cachedWords.clear();
  m_cachedEndFlags.clear();
  int held = int(words.size());

  const int slots = int(oCnNet.size());
  std::vector<int> wordSlots;  // indices of the word slots
  bool anyWord = false;
  for (int i = 1; i + 1 < slots; ++i) {
    const std::string& word = WordOf(oCnNet[size_t(i)]);
    const int32_t attr = AttrOf(oCnNet[size_t(i)]);
    // An attribute-4 slot counts as content even with empty text, but its word is not sent to the
    // model.
    if (!word.empty() || attr == 4) anyWord = true;
    if (word.empty() || attr == 4) continue;
    // Only the slot right before the closing border gets 1. If that slot is empty or of attribute
    // 4, no word of the segment carries the flag.
    const float flag = i == slots - 2 ? 1.0f : 0.0f;
    wordSlots.push_back(i);
    words.push_back(word);
    endFlags.push_back(flag);
    m_cachedWords.push_back(word);
    m_cachedEndFlags.push_back(flag);
  }

  if (!anyWord) {
    if (held > 0) m_hadWords = true;
    int ret = 0;
    // A segment without content is accepted only at the end of an utterance, where a final mark
    // may still be due.
    if (!isLastProc) {
      LOG(ERROR) << "CPostProcPuncEngine::AddPunctuation |Invalid data"
                 << error_ret(pp_err::kInvParaVal);
      ret = pp_err::kInvParaVal;
    } else if (slots > 3) {
      // Here the network is only cut down; the final mark below is written solely when there was
      // one inner slot to begin with.
      ret = cn::EraseSlot(oCnNet, 2, slots - 2);
    } else if (slots == 3) {
      // The one inner slot may take the utterance's final mark.
      std::string mark;
      // With the cache on and words held, their mark is still outstanding: an exclamation or
      // question mark is kept, anything else becomes the full stop. With no words held, a full
      // stop is added only if the utterance had words and no last mark is known. With the cache
      // off the last mark is already in the network, so a full stop is added only when that mark
      // was empty.
      if (m_puncCacheOn && held > 0) {
        mark =
            m_lastMark == marks.exclamation || m_lastMark == marks.question ? m_lastMark : fullStop;
      } else if (m_puncCacheOn) {
        if (m_lastMark.empty() && m_hadWords) mark = fullStop;
      } else if (m_lastMark.empty()) {
        mark = fullStop;
      }
      if (!mark.empty()) {
        cn::CnSlot& s = oCnNet[1];
        // The slot needs a cell before s[0] can be written. An existing cell keeps its times and
        // becomes a mark through attribute 2.
        if (s.empty()) s.emplace_back();
        s[0].szWord = mark;
        s[0].nAttribute = 2;
      }
    }
    DumpResult(oCnNet);
    return ret;
  }

  // When true, tags[0] belongs to the last held word, which moves the tags of this segment's words
  // up by one.
  const bool heldTag = m_puncCacheOn && held > 0;
  std::vector<std::string> tags;
  if (wordSlots.empty()) {
    // Only slots of attribute 4: the held word's mark, if any, is decided.
    if (held == 0) return 0;
    m_hadWords = true;
    if (m_puncCacheOn) {
      // This segment leaves no words held, so the mark has to be settled now, and a comma is
      // raised to the full stop.
      if (m_lastMark == marks.comma) m_lastMark = fullStop;
      // On a last segment this mark is the utterance's final mark itself,
      // so an empty one becomes the full stop there.
      tags.push_back(isLastProc && m_lastMark.empty() ? fullStop : m_lastMark);
    }
  } else {
    m_hadWords = true;
    // The model takes at most its frame limit of words: the oldest held
    // words give way, the last held word stays.
    const CBLstmInst* inst = Instance(eLanguageType);
    if (inst != nullptr && inst->model() != nullptr) {
      const size_t frameAdd = inst->model()->header.frame_add;
      const size_t limit =
          size_t(CBLstmInst::kMaxFrames) > frameAdd ? CBLstmInst::kMaxFrames - frameAdd : 0;
      // With a limit of 100, 30 held words and 90 new ones, the 20 oldest held words go and held
      // falls to 10. This segment's own words are not dropped, as each needs a tag. Words and
      // endFlags lose the same entries because they are matched by index.
      if (words.size() > limit && held > 1) {
        const size_t drop = std::min(words.size() - limit, size_t(held - 1));
        words.erase(words.begin(), words.begin() + std::ptrdiff_t(drop));
        endFlags.erase(endFlags.begin(), endFlags.begin() + std::ptrdiff_t(drop));
        held -= int(drop);
      }
    }
    // On failure the network is still untouched, while this segment's words are already held for
    // the next call.
    if (!processNextG(words, endFlags, tags, held, eLanguageType)) {
      LOG(ERROR) << "CPostProcPuncEngine::AddPunctuation | process err."
                 << error_ret(pp_err::kTagging);
      return pp_err::kTagging;
    }
  }

  // The marks: the held word's in front of the first inner slot, then each
  // word slot's right behind it; the mark of this segment's last word stays
  // held. Each goes in front of a different slot of the network as it came,
  // so they are merged in one pass.
  const size_t toInsert = m_puncCacheOn && !wordSlots.empty() ? tags.size() - 1 : tags.size();
  // The pointers refer to elements of tags, so tags must not change until the merge is done.
  std::vector<std::pair<int, const std::string*>> marksAt;  // (in front of slot, text)
  for (size_t t = 0; t < toInsert; ++t) {
    // With words in slots 1 and 2 and a held tag, tags has three entries: the first goes in front
    // of slot 1, the second in front of slot 2, and the third stays held. Without word slots there
    // is at most the held tag, so wordSlots is not indexed then.
    const int at = heldTag && t == 0 ? 1 : wordSlots[t - (heldTag ? 1 : 0)] + 1;
    const std::string& tag = tags[t];
    if (tag.empty() || at >= slots) continue;
    // Never between two number slots; nothing stands in front of position 1.
    const int32_t before = at == 1 ? 0 : AttrOf(oCnNet[size_t(at - 1)]);
    const int32_t next = AttrOf(oCnNet[size_t(at)]);
    // The mark is dropped here, not moved to another place.
    if (before == 3 && (next == 3 || next == 7)) continue;
    marksAt.emplace_back(at, &tag);
  }
  if (!marksAt.empty()) {
    cn::CnNet merged;
    merged.reserve(oCnNet.size() + marksAt.size());
    // Positions in marksAt rise strictly, since the held mark sits at 1 and the first word's at 2
    // or later, so one cursor is enough.
    size_t m = 0;
    for (int i = 0; i < slots; ++i) {
      if (m < marksAt.size() && marksAt[m].first == i) {
        // A mark takes the begin time of the slot behind it.
        merged.push_back(MarkSlot(*marksAt[m].second, BeginOf(oCnNet[size_t(i)])));
        ++m;
      }
      // Moved only after the mark has read this slot's begin time.
      merged.push_back(std::move(oCnNet[size_t(i)]));
    }
    oCnNet.swap(merged);
  }
  const int shift = int(marksAt.size());
  // Kept for a following segment without words, which runs no model and has to settle this mark
  // itself.
  if (!wordSlots.empty()) m_lastMark = tags.back();
  DumpResult(oCnNet);

  // Before the last segment the held mark waits for the next call. With the cache off the last
  // word's mark is already in the network.
  if (!isLastProc || !m_puncCacheOn) return 0;
  // The words must not open the next utterance's input. m_lastMark and m_hadWords stay set until
  // Reset.
  m_cachedWords.clear();
  m_cachedEndFlags.clear();
  // Only attribute-4 slots: the held word's mark above was the final mark.
  if (wordSlots.empty()) return 0;
  std::string last = tags.empty() ? std::string() : tags.back();
  if (last.empty() || last == marks.comma) last = fullStop;
  // All marks merged above stand in front of the last word, so it moved by exactly shift. With
  // words in slots 1 and 2 and two marks inserted, the last word is now in slot 4 and the final
  // mark goes to 5, taking the end time of slot 4.
  const int pos = wordSlots.back() + shift + 1;
  const int32_t time = EndOf(oCnNet[size_t(pos - 1)]);
  const int ret = cn::InsertCnSlot(oCnNet, MarkSlot(last, time), pos);
  if (ret != 0) {
    LOG(ERROR) << kInsertErr << error_ret(ret);
    return ret;
  }
  return 0;
}

// Runs the model over all words but fills tags only for this segment's, preceded with the cache on
// by one for the last held word. Earlier held words serve as context alone. With 5 words of which
// 3 are held, tags gets 3 entries and the loop starts at word 2.
bool CPostProcPuncEngine::processNextG(const std::vector<std::string>& words,
                                       std::vector<float>& endFlags, std::vector<std::string>& tags,
                                       int heldCount, LanguageType eLanguageType) {
  std::vector<std::vector<float>> probs;
  if (!process_inner(words, endFlags, probs, eLanguageType)) return false;
  // The loop below indexes probs by word, so a result of another length is refused.
  if (probs.size() != words.size() || heldCount < 0 || size_t(heldCount) > words.size()) {
    return false;
  }
  const bool heldTag = m_puncCacheOn && heldCount >= 1;
  tags.assign(words.size() - size_t(heldCount) + (heldTag ? 1 : 0), std::string());
  const size_t first = heldTag ? size_t(heldCount - 1) : size_t(heldCount);
  for (size_t i = first, t = 0; i < words.size(); ++i, ++t) {
    const std::vector<float>& p = probs[i];
    const Ranks r = RankClasses(p);
    // Happens when the word has no values or only NaN ones; its tag stays empty.
    if (r.count == 0) continue;  // no usable value: no mark
    int cls = r.cls[0];
    if (heldTag && i == size_t(heldCount - 1)) {
      if (r.count >= 2 && m_vadPuncThreshold != 0.0f && r.cls[0] == 0 &&
          r.p[0] - r.p[1] < m_vadPuncThreshold) {
        // Class 0 leads too narrowly, so another class is chosen: class 1 if it ranks second or
        // third, otherwise the runner-up. With a threshold of 0.3 and values {0.5, 0.1, 0.4} the
        // lead is 0.1 and class 1 wins, although class 2 is second.
        cls = r.cls[1] == 1 || (r.count >= 3 && r.cls[2] == 1) ? 1 : r.cls[1];
      } else if (r.count >= 2 && m_periodPuncThreshold != 0.0f && r.cls[0] == 2 &&
                 r.p[0] - r.p[1] < m_periodPuncThreshold) {
        // Falls back to class 1 whichever class is the runner-up.
        cls = 1;
      }
    } else if (m_periodPuncThreshold != 0.0f && r.cls[0] == 2) {
      // Other words compare class 2 with class 1 itself, not with the runner-up. For {0.35, 0.1,
      // 0.55} and a threshold of 0.3 the gap is 0.45 and class 2 stays, whereas the held word's
      // rule sees 0.2 and picks class 1.
      cls = r.p[0] - ProbOf(p, 1) < m_periodPuncThreshold ? 1 : 2;
    }
    tags[t] = get_tag_string(size_t(cls), eLanguageType);
    // A one-letter word of this segment gets no mark.
    if (i >= size_t(heldCount) && words[i].size() == 1 &&
        IsAsciiLetter(static_cast<unsigned char>(words[i][0]))) {
      // This also empties the mark of a segment's last word; with the cache on, a last segment
      // ending in such a letter still closes with the full stop.
      tags[t].clear();
    }
  }
  return true;
}

bool CPostProcPuncEngine::process_inner(const std::vector<std::string>& words,
                                        std::vector<float>& endFlags,
                                        std::vector<std::vector<float>>& probs,
                                        LanguageType eLanguageType) {
  CBLstmInst* inst = Instance(eLanguageType);
  if (inst == nullptr) {
    LOG(ERROR) << "Invalid language type: " << static_cast<int>(eLanguageType)
               << ", cannot process." << error_ret(0);
    return false;
  }
  probs.clear();
  // The instance's error code is reduced to false here, and AddPunctuationNextG reports it as
  // kTagging.
  return inst->Process_bilstm_punc(words, endFlags, probs) == 0;
}

// The text lives in m_tagText, so the pointer holds only until the next call or Reset;
// processNextG copies it at once.
const char* CPostProcPuncEngine::get_tag_string(size_t index, LanguageType eLanguageType) {
  CBLstmInst* inst = Instance(eLanguageType);
  if (inst == nullptr) {
    LOG(ERROR) << "Invalid language type: " << static_cast<int>(eLanguageType)
               << ", cannot process."
               << " Error: ret = ";
    return "";
  }
  m_tagText = inst->get_tag_string(index);
  // These two labels stand for no mark, and the empty text keeps a slot from being inserted.
  if (m_tagText == "<unk>" || m_tagText == "`") return "";
  return m_tagText.c_str();
}

std::string CPostProcPuncEngine::get_juhao_tag(LanguageType eLanguageType) {
  return MarksOf(eLanguageType).fullStop;
}

// Places marks by segment borders alone: a comma between two neighbouring segments that both have
// words, and a full stop at the end. Segments "a b" and "c" give "a b , c ." in total. The held
// words matter only by their number, and a segment without words in between suppresses the comma,
// since it empties the list.
int CPostProcPuncEngine::RulePunctuation(cn::CnNet& oCnNet, LanguageType cfgLanguage,
                                         bool isLastProc) {
  const size_t held = m_cachedWords.size();
  m_cachedWords.clear();
  for (size_t i = 1; i + 1 < oCnNet.size(); ++i) {
    const std::string& word = WordOf(oCnNet[i]);
    if (!word.empty()) m_cachedWords.push_back(word);
  }
  // Words in this segment also guarantee that slot 1, whose begin time the comma takes, exists.
  if (held >= 1 && !m_cachedWords.empty()) {
    const int ret =
        cn::InsertCnSlot(oCnNet, MarkSlot(RuleComma(cfgLanguage), BeginOf(oCnNet[1])), 1);
    if (ret != 0) {
      LOG(ERROR) << "CPostProcPuncEngine::Process | cn::InsertCnSlot error";
      return ret;
    }
  }
  if (!isLastProc) return 0;
  // Cleared so that the next utterance does not start with a comma.
  m_cachedWords.clear();
  const int closing = int(oCnNet.size()) - 1;
  // An empty network makes closing -1, which must not be used as an index.
  const int32_t time = closing >= 0 ? EndOf(oCnNet[size_t(closing)]) : 0;
  int ret = cn::InsertCnSlot(oCnNet, MarkSlot(RuleFullStop(cfgLanguage), time), closing);
  if (ret != 0) {
    LOG(ERROR) << "CPostProcPuncEngine::Process | cn::InsertCnSlot err!" << error_ret(ret);
    return ret;
  }
  // Four slots now mean a single inner slot before the full stop went in. When it has no text it
  // is removed, leaving the full stop alone between the borders.
  if (oCnNet.size() == 4 && WordOf(oCnNet[1]).empty()) {
    ret = cn::EraseSlot(oCnNet, 1, 1);
    if (ret != 0) {
      LOG(ERROR) << "CPostProcPuncEngine::Process | cn::EraseSlot err!" << error_ret(ret);
      return ret;
    }
  }
  return 0;
}

void CPostProcPuncEngine::DumpResult(const cn::CnNet& oCnNet) {
  if (m_printPuncResult) PrintPuncResult(oCnNet, true);
}

#ifdef OXA_DEBUG_DUMPS
// Starts a new line for each attribute-0 slot and puts attribute-2 marks behind it; slots of other
// attributes are left out. A network without inner slots gives -1.
int CPostProcPuncEngine::PrintPuncResult(const cn::CnNet& oCnNet, bool) {
  if (oCnNet.size() < 3) return -1;
  std::string out;
  for (size_t i = 1; i + 1 < oCnNet.size(); ++i) {
    const int32_t attr = AttrOf(oCnNet[i]);
    if (attr == 0) {
      out += "\n" + WordOf(oCnNet[i]) + " ";
    } else if (attr == 2) {
      out += WordOf(oCnNet[i]);
    }
  }
  AppendDump(".//Post_punc_result.txt", out);
  return 0;
}

int CPostProcPuncEngine::PrintvProbs(const std::vector<std::string>& words,
                                     const std::vector<std::vector<float>>& probs) {
  std::string out;
  for (size_t w = 0; w < words.size() && w < probs.size(); ++w) {
    const std::vector<float>& p = probs[w];
    int best = 0;
    for (size_t c = 1; c < p.size(); ++c) {
      // On equal values the lowest class wins here, while RankClasses takes the highest, so the
      // dump can name another class than the one used.
      if (p[c] > p[size_t(best)]) best = int(c);
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, ": %d/%.5f 0/%.5f 1/%.5f 2/%.5f 3/%.5f 4/%.5f\n", best,
                  ProbOf(p, best), ProbOf(p, 0), ProbOf(p, 1), ProbOf(p, 2), ProbOf(p, 3),
                  ProbOf(p, 4));
    out += words[w];
    out += buf;
  }
  AppendDump("result_detail.txt", out);
  return 0;
}
#else
int CPostProcPuncEngine::PrintPuncResult(const cn::CnNet&, bool) {
  DumpsNotBuilt();
  return 0;
}

int CPostProcPuncEngine::PrintvProbs(const std::vector<std::string>&,
                                     const std::vector<std::vector<float>>&) {
  DumpsNotBuilt();
  return 0;
}
#endif

}  // namespace VELM_OXA
