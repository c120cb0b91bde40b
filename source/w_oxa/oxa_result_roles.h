// Roles of the three result kinds that the result texts read: a
// hypothesis's grammar flag, word count, integer score and words; a word's
// id, text, slot name and next alternative. DecResult/DecWord (decoder
// one-best), DecRltInfo/DecWordInfo (grammar hypotheses), wRecResult/wRecWord
// (rescoring).
#pragma once

#include <cstring>
#include <string>

#include "dec/dec_result.h"
#include "oxa_flush_imp.h"
#include "rescore/w_rescore_api.h"

namespace VELM_OXA {
namespace result_roles {

inline int flag_of(const DecResult& r) { return r.flag; }
inline int flag_of(const DecRltInfo& r) { return r.flag; }
inline int flag_of(const wRecResult& r) { return r.bFsa; }
inline int count_of(const DecResult& r) { return r.words != nullptr ? r.wordCount : 0; }
inline int count_of(const DecRltInfo& r) { return r.words != nullptr ? r.wordCount : 0; }
inline int count_of(const wRecResult& r) { return r.pWords != nullptr ? r.nWordNum : 0; }
inline int score_of(const DecResult& r) { return r.score; }
inline int score_of(const DecRltInfo& r) { return r.score; }
inline int score_of(const wRecResult& r) { return r.nConfidence; }
inline const DecWord* words_of(const DecResult& r) { return r.words; }
inline const DecWordInfo* words_of(const DecRltInfo& r) { return r.words; }
inline const wRecWord* words_of(const wRecResult& r) { return r.pWords; }

inline int id_of(const DecWord& w) { return w.wordId; }
inline int id_of(const DecWordInfo& w) { return w.type; }
inline int id_of(const wRecWord& w) { return w.nWordId; }
inline std::string text_of(const DecWord& w) { return std::string(w.text, strnlen(w.text, 256)); }
inline std::string text_of(const DecWordInfo& w) {
  return std::string(w.text, strnlen(w.text, 256));
}
inline std::string text_of(const wRecWord& w) {
  return std::string(w.szWord, strnlen(w.szWord, 256));
}
inline const char* slot_of(const DecWord& w) { return w.slotName; }
inline const char* slot_of(const DecWordInfo& w) { return w.slotName; }
inline const char* slot_of(const wRecWord& w) { return w.slotName; }
inline const DecWord* next_of(const DecWord& w) { return w.pNext; }
inline const DecWordInfo* next_of(const DecWordInfo& w) { return w.pNext; }
inline const wRecWord* next_of(const wRecWord& w) { return w.pNext; }

// Points a hypothesis at `count` other words.
inline void set_words(DecResult& r, DecWord* w, int count) {
  r.words = w;
  r.wordCount = count;
}
inline void set_words(DecRltInfo& r, DecWordInfo* w, int count) {
  r.words = w;
  r.wordCount = count;
}
inline void set_words(wRecResult& r, wRecWord* w, int count) {
  r.pWords = w;
  r.nWordNum = static_cast<int16_t>(count);
}

// A sentence end mark ("</s>", id 2) after `last`, the hypothesis's last
// word: at its end frame with its running scores where the kind keeps them.
inline DecWord end_mark(const DecWord& last) {
  DecWord w;
  w.wordId = 2;
  std::strcpy(w.text, "</s>");
  w.lmScore = last.lmScore;
  w.acScore = last.acScore;
  w.endFrame = last.endFrame;
  return w;
}
inline DecWordInfo end_mark(const DecWordInfo&) {
  DecWordInfo w;
  w.type = 2;
  std::strcpy(w.text, "</s>");
  return w;
}
inline wRecWord end_mark(const wRecWord&) {
  wRecWord w{};
  w.nWordId = 2;
  std::strcpy(w.szWord, "</s>");
  return w;
}

// The grammar compiler's empty word "-" (its epsilon label, which the
// grammar decoder reports on the arcs inside a word) and the decoder's text
// for a word it cannot name: no word of the sentence.
template <class W>
bool is_pause(const W& w) {
  return id_of(w) != 1 && id_of(w) != 2 && text_of(w) == "-";
}

}  // namespace result_roles
}  // namespace VELM_OXA
