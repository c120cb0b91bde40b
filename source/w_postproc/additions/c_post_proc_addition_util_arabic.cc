/*
 * Walks neighbouring slots from left to right and puts a blank on the right-hand cell of a pair
 * unless a rule exempts it.
 */
#include "c_post_proc_addition_util_arabic.h"

namespace VELM_OXA {

namespace {

// Label pairs of number pieces that stay joined.
const char* const kJoined[][2] = {
    {"NumStrArabic", "NumStrArabic"},         {"NumStrArabic", "NumSeqArabic"},
    {"NumStrArabic", "PointArabic"},          {"NumStrArabic", "FractionArabic_fenmu"},
    {"NumSeqArabic", "NumStrArabic"},         {"PointArabic", "NumSeqArabic"},
    {"FractionArabic_fenzi", "NumSeqArabic"},
};

// Order matters: PointArabic then NumSeqArabic joins, while NumSeqArabic then PointArabic does
// not.
bool Joined(const std::string& a, const std::string& b) {
  for (const auto& pair : kJoined)
    if (a == pair[0] && b == pair[1]) return true;
  return false;
}

}  // namespace

int CPostProcAdditionUtilArabic::GetProcessResult(cn::CnNet& oCnNet, ConfigInfo, LanguageType,
                                                  InterfaceType, bool&, std::string&, bool, bool) {
  const size_t n = oCnNet.size();
  // Slot 0 is never compared; with n = 4 the pairs are 1/2 and 2/3.
  for (size_t i = 1; i + 2 <= n && n > 2; ++i) {
    const cn::PPSlotCell* a = FirstCell(oCnNet, i);
    cn::PPSlotCell* b = FirstCell(oCnNet, i + 1);
    if (a == nullptr || b == nullptr) continue;
    // An empty word exempts both pairs it belongs to, so the word after it gets no blank here.
    if (a->szWord.empty() || b->szWord.empty() || b->nAttribute == 2 || b->szWord[0] == ' ')
      continue;
    if (Joined(a->szLabel, b->szLabel)) continue;
    PrependBlank(*b);
  }
  return 0;
}

}  // namespace VELM_OXA
