// VELM_OXA::CPostProcAdditionUtilRussian: the addition of Russian (language
// 5), which also serves Spanish (8): a blank before every word from the
// second on except punctuation, and a capital for a Russian letter that
// begins an utterance. Linear in the slots.
#pragma once

#include <cstdint>
#include <string>

#include "i_post_proc_addition.h"

namespace VELM_OXA {

class CPostProcAdditionUtilRussian : public IPostProcAddition {
 public:
  // A Russian letter: its two UTF-8 bytes read as one signed 16-bit number,
  // first byte high.
  struct Letter {
    int16_t capital;
    int16_t lower;
  };
  static const int kLetters = 33;
  // а to я and ё with their capitals, ascending by the lower-case code.
  static const Letter RssianAlph[kLetters];

  CPostProcAdditionUtilRussian() : IPostProcAddition(PP_LANG_RUSSIAN) {}
  // A blank before the word of every slot from 2 to n-2 whose first cell is
  // not punctuation (attribute 2). Returns 0.
  int GetProcessResult(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, LanguageType eLanguageType,
                       InterfaceType eInterfaceType, bool& bCarryFlag, std::string& szCarryText,
                       bool isLastProc, bool isFirstProc) override;
  // At an utterance start, the first word's leading Russian letter becomes
  // a capital. Returns 0.
  int Post_All_Proc(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, bool& bCarryFlag,
                    std::string& szCarryText, bool isLastProc, bool isFirstProc) override;
  // Replaces a leading lower-case Russian letter by its capital. Returns 0.
  int dealRussionFirstLetter(std::string& word);
};

}  // namespace VELM_OXA
