/*
 * Puts a blank in front of a word where an unlabelled word and a number piece meet, comparing
 * neighbouring slots in one pass.
 */
#include "c_post_proc_addition_util_thai.h"

namespace VELM_OXA {

namespace {

// Labels of number pieces set apart from plain words ("NumSymbolThai" is not).
bool IsNumber(const std::string& label) {
  return label == "NumSeqThai" || label == "NumStrThai_t" || label == "NumStrThai";
}

}  // namespace

int CPostProcAdditionUtilThai::GetProcessResult(cn::CnNet& oCnNet, ConfigInfo, LanguageType,
                                                InterfaceType, bool&, std::string&, bool, bool) {
  const size_t n = oCnNet.size();
  for (size_t i = 1; i + 2 <= n && n > 2; ++i) {
    const cn::PPSlotCell* a = FirstCell(oCnNet, i);
    cn::PPSlotCell* b = FirstCell(oCnNet, i + 1);
    if (a == nullptr || b == nullptr || a->szWord.empty() || b->szWord.empty()) continue;
    // Two plain words or two number pieces stay joined; so does "NumSymbolThai" with either, being
    // neither unlabelled nor accepted by IsNumber.
    if ((a->szLabel.empty() && IsNumber(b->szLabel)) ||
        (IsNumber(a->szLabel) && b->szLabel.empty()))
      PrependBlank(*b);
  }
  return 0;
}

}  // namespace VELM_OXA
