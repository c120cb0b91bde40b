/*
 * Deletes filler words from a sentence network by hashing runs of whole words and looking the
 * hashes up in class-wide sets. LoadResource fills the sets and the longest entry length of each.
 * GetProcessResult joins the inner words, narrows the window [lo, hi) from both ends, records
 * removals inside it and lets GetReserveWord turn the records into the indices that stay. Those
 * indices drive the rebuilt network.
 */
#include "c_post_proc_smooth_engine.h"

#include <algorithm>
#include <fstream>

#include "log/logging.h"
#include "util/murmur_hash.h"
#include "util/regular_file.h"
#include "util/string_util.h"

namespace VELM_OXA {

// Gates GetProcessResult. Neither LoadResource nor ReleaseResource touches it, so whoever loads or
// releases a list has to keep it in step.
bool CPostProcSmoothEngine::smooth_res_add_success = false;
std::unordered_set<uint64_t> CPostProcSmoothEngine::type_head;
std::unordered_set<uint64_t> CPostProcSmoothEngine::type_tail;
std::unordered_set<uint64_t> CPostProcSmoothEngine::type_all;
size_t CPostProcSmoothEngine::maxHead_ = 0;
size_t CPostProcSmoothEngine::maxTail_ = 0;
size_t CPostProcSmoothEngine::maxAll_ = 0;

namespace {

// The words of a sentence joined, with each word's byte offset; word k
// covers [off[k], off[k + 1]).
struct Joined {
  std::string text;
  std::vector<size_t> off;  // one more entry than words

  // True when the bytes of words [from, to) hash into `set`.
  bool Listed(const std::unordered_set<uint64_t>& set, size_t from, size_t to) const {
    // The run is hashed as one byte string without separators, so an entry "abcd" matches the
    // words "ab" and "cd". A hit rests on the hash alone; no text is compared.
    const size_t bytes = off[to] - off[from];
    return set.count(MurmurHash::MurmurHash64A(text.data() + off[from], bytes, 0)) != 0;
  }
  size_t Bytes(size_t from, size_t to) const { return off[to] - off[from]; }
};

cn::CnSlot Unit(const std::string& word) {
  cn::PPSlotCell cell;
  cell.szWord = word;
  return cn::CnSlot{cell};
}

}  // namespace

CPostProcSmoothEngine::CPostProcSmoothEngine() : IPostProcEngine(pp_bit::kSmooth) {}
CPostProcSmoothEngine::~CPostProcSmoothEngine() = default;

int CPostProcSmoothEngine::Process(cn::CnNet& oCnNet, ConfigInfo stConfigInfo,
                                   LanguageType eLanguageType, InterfaceType eInterfaceType,
                                   bool& bCarryFlag, std::string& szCarryText, bool isLastProc,
                                   bool isFirstProc) {
  return ProcessLogged("Smooth", oCnNet, stConfigInfo, eLanguageType, eInterfaceType, bCarryFlag,
                       szCarryText, isLastProc, isFirstProc);
}

int CPostProcSmoothEngine::GetProcessResult(cn::CnNet& oCnNet, ConfigInfo, LanguageType,
                                            InterfaceType, bool&, std::string&, bool, bool) {
  // A list deleted after the session made this engine: nothing to remove.
  if (!smooth_res_add_success || oCnNet.size() < 2) return 0;
  Joined j;
  std::vector<const std::string*> words;
  static const std::string kNone;
  j.off.push_back(0);
  // The first and last slots are left out, so slot i is word i - 1. Words of 2, 4 and 3 bytes give
  // off = 0, 2, 6, 9.
  for (size_t i = 1; i + 1 < oCnNet.size(); ++i) {
    // A slot without cells counts as a zero-length word, which keeps word and slot indices
    // aligned.
    const std::string& w = oCnNet[i].empty() ? kNone : oCnNet[i][0].szWord;
    words.push_back(&w);
    j.text += w;
    j.off.push_back(j.text.size());
  }
  size_t lo = 0, hi = words.size();  // the words still in the sentence: [lo, hi)

  // Head: the shortest listed run of first words.
  if (!type_head.empty()) {
    // Bytes(lo, k) cannot shrink as k grows, so the first run over maxHead_ ends the search. One
    // run at most goes: with "a" and "ab" listed, the words "a" "b" lose only "a".
    for (size_t k = lo + 1; k <= hi && j.Bytes(lo, k) <= maxHead_; ++k) {
      if (j.Listed(type_head, lo, k)) {
        lo = k;
        break;
      }
    }
  }
  // Tail: the shortest listed run of last words.
  if (!type_tail.empty()) {
    // k stops at lo, so the tail never reaches into the words the head pass took.
    for (size_t k = hi; k > lo && j.Bytes(k - 1, hi) <= maxTail_; --k) {
      if (j.Listed(type_tail, k - 1, hi)) {
        hi = k - 1;
        break;
      }
    }
  }
  // Anywhere: at each position the longest listed run; runs never overlap.
  std::vector<DelWordInfo> records;
  if (!type_all.empty()) {
    size_t i = lo;
    size_t far = lo;  // the runs from i up to word `far` are not longer than any entry
    while (i < hi) {
      // far falls behind i when the word at i alone exceeds maxAll_. Otherwise it only moves
      // forward: with maxAll_ 4 and three 2-byte words, far is 2 at i = 0 and 3 at i = 1.
      if (far < i) far = i;
      while (far < hi && j.Bytes(i, far + 1) <= maxAll_) ++far;
      size_t found = 0;
      for (size_t to = far; to > i; --to) {
        if (j.Listed(type_all, i, to)) {
          found = to - i;
          break;
        }
      }
      if (found == 0) {
        ++i;
        continue;
      }
      // start counts from lo, because GetReserveWord sees only the window; lo is added back when
      // the words are fetched.
      records.push_back(DelWordInfo{static_cast<int32_t>(i - lo), static_cast<int32_t>(found)});
      i += found;
    }
  }
  std::vector<int> keep;
  GetReserveWord(records, static_cast<int>(hi - lo), keep);

  cn::CnNet out;
  out.reserve(keep.size() + 2);
  out.push_back(Unit("<s>"));
  for (int k : keep) out.push_back(Unit(*words[lo + static_cast<size_t>(k)]));
  out.push_back(Unit("</s>"));
  // The swap must come after the last read through `words`, whose pointers lead into the old
  // network.
  oCnNet.swap(out);
  return 0;
}

int CPostProcSmoothEngine::GetReserveWord(const std::vector<DelWordInfo>& records, int count,
                                          std::vector<int>& keep) {
  // With count 6 and records {1, 2} and {4, 1}, the indices kept are 0, 3 and 5.
  keep.clear();
  int next = 0;
  for (const DelWordInfo& r : records) {
    for (int k = next; k < r.start && k < count; ++k) keep.push_back(k);
    next = std::max(next, r.start + r.count);
  }
  for (int k = next; k < count; ++k) keep.push_back(k);
  return 0;
}

int CPostProcSmoothEngine::LoadResource(const char* path, LanguageType language) {
  std::ifstream in;
  if (sp::is_regular_file(path)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    LOG(ERROR) << "CPostProcSmoothEngine::LoadResource | the filler list does not open"
               << error_ret(pp_err::kFileOpen);
    return pp_err::kFileOpen;
  }
  const bool doubleByte = language == PP_LANG_CHINESE;
  std::string line;
  std::vector<std::string> pieces;
  std::vector<const std::string*> words;
  for (int number = 1; std::getline(in, line); ++number) {
    pieces.clear();
    sp::split_str(line.c_str(), pieces, "\t ", true, false, true, true, doubleByte);
    words.clear();
    for (const std::string& p : pieces) {
      if (p.empty()) continue;
      if (words.size() >= 2)
        LOG(ERROR) << "load smooth_res err, err line:" << number << "  " << line;
      words.push_back(&p);
    }
    // The class must be a single byte, so "10" or "02" drops the line.
    if (words.size() != 2 || words[1]->size() != 1) continue;
    const char cls = (*words[1])[0];
    std::unordered_set<uint64_t>* set = nullptr;
    size_t* longest = nullptr;
    if (cls == '0') {
      set = &type_head;
      longest = &maxHead_;
    } else if (cls == '1') {
      set = &type_tail;
      longest = &maxTail_;
    } else if (cls == '2') {
      set = &type_all;
      longest = &maxAll_;
    } else {
      continue;
    }
    const std::string& w = *words[0];
    // Hash function and seed must match those in Joined::Listed, or no entry is ever found.
    set->insert(MurmurHash::MurmurHash64A(w.data(), w.size(), 0));
    *longest = std::max(*longest, w.size());
  }
  return 0;
}

int CPostProcSmoothEngine::ReleaseResource() {
  type_head.clear();
  type_tail.clear();
  type_all.clear();
  maxHead_ = maxTail_ = maxAll_ = 0;
  return 0;
}

}  // namespace VELM_OXA
