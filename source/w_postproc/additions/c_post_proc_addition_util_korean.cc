/*
 * Joins word pieces that begin with "-" to the word before them, over a network or a plain word
 * list. Both forms of Combine build a new sequence and swap it in at the end. The network form
 * holds each word back in `pending` until the next slot shows whether a further piece follows.
 */
#include "c_post_proc_addition_util_korean.h"

#include <utility>

namespace VELM_OXA {

namespace {

bool IsPiece(const std::string& w) { return !w.empty() && w[0] == '-'; }

}  // namespace

int CPostProcAdditionUtilKorean::Pre_All_Proc(cn::CnNet& oCnNet, ConfigInfo, bool&, std::string&,
                                              bool, bool) {
  Combine(oCnNet);
  return 0;
}

int CPostProcAdditionUtilKorean::Combine(cn::CnNet& oCnNet) {
  if (oCnNet.empty()) return 0;
  cn::CnNet out;
  out.reserve(oCnNet.size());
  cn::CnSlot pending;  // empty: no pending slot
  for (size_t k = 0; k < oCnNet.size(); ++k) {
    cn::CnSlot& slot = oCnNet[k];
    if (slot.empty()) continue;
    const std::string& w = slot[0].szWord;
    if (k > 0 && w == "sil-") {
      // The push leaves `pending` moved from, so it takes the new slot at once, before anything
      // tests it again.
      if (!pending.empty()) out.push_back(std::move(pending));
      pending = std::move(slot);
      pending[0].szWord = "sil";
    } else if (k > 0 && IsPiece(w) && !pending.empty() && pending[0].szWord != "<s>") {
      // Copying from index 1 drops the "-": "ab" and "-cd" give "abcd".
      pending[0].szWord.append(w, 1, std::string::npos);
      pending[0].nEndPos = slot[0].nEndPos;
    } else if (k > 0 && IsPiece(w)) {
      // After "<s>" (or with nothing before it) a piece starts a word.
      if (!pending.empty()) out.push_back(std::move(pending));
      pending = std::move(slot);
      pending[0].szWord.erase(0, 1);
    } else {
      if (!pending.empty()) out.push_back(std::move(pending));
      pending = std::move(slot);
    }
  }
  if (!pending.empty()) out.push_back(std::move(pending));
  oCnNet.swap(out);
  return 0;
}

int CPostProcAdditionUtilKorean::Combine(std::vector<std::string>& words) {
  if (words.empty()) return 0;
  std::vector<std::string> out{"<s>"};
  // "<s>", "-ab", "-cd", "sil-" become "<s>", "abcd", "sil": the "<s>" check reads the previous
  // input word, so "-ab" starts a word and "-cd" continues it.
  for (size_t k = 1; k < words.size(); ++k) {
    const std::string& w = words[k];
    if (w == "sil-")
      out.push_back("sil");
    else if (IsPiece(w) && words[k - 1] != "<s>")
      out.back().append(w, 1, std::string::npos);
    else if (IsPiece(w))
      out.push_back(w.substr(1));
    else
      out.push_back(w);
  }
  words.swap(out);
  return 0;
}

bool CPostProcAdditionUtilKorean::isStartWithLine(std::string word) { return IsPiece(word); }

}  // namespace VELM_OXA
