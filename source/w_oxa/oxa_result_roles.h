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

}  // namespace result_roles
}  // namespace VELM_OXA
