// VELM_OXA::CPostProcAdditionUtilKorean: the addition of Korean (language
// 7). Before the other engines of a sentence run, it joins every piece (a
// word beginning with "-") to the word it continues and writes the silence
// word "sil-" as "sil". Linear in the network.
#pragma once

#include <string>
#include <vector>

#include "i_post_proc_addition.h"

namespace VELM_OXA {

class CPostProcAdditionUtilKorean : public IPostProcAddition {
 public:
  CPostProcAdditionUtilKorean() : IPostProcAddition(PP_LANG_KOREAN) {}
  // Combine(oCnNet); returns 0.
  int Pre_All_Proc(cn::CnNet& oCnNet, ConfigInfo stConfigInfo, bool& bCarryFlag,
                   std::string& szCarryText, bool isLastProc, bool isFirstProc) override;
  // Rebuilds the network with each piece joined to the word before it: the
  // joined first cell keeps its other fields and takes the piece's end
  // position; the piece's slot goes with its other cells. A piece right
  // after "<s>" starts a word of its own. A slot without cells is dropped.
  // Returns 0.
  int Combine(cn::CnNet& oCnNet);
  // The same over a plain word list, which then always begins with "<s>"
  // (the input's first word is not kept). Returns 0.
  int Combine(std::vector<std::string>& words);
  // The word begins with "-".
  bool isStartWithLine(std::string word);
};

}  // namespace VELM_OXA
