// Span texts through the Arabic and Thai number parsers and their number
// filter rules.
//
// Input: byte 0 picks the label (mod 13, so "A" to "M": the eight Arabic
// handlers, the four Thai ones, then a label neither parser knows); byte 1
// the form of the rest: odd ("1"), a word list, each pair of bytes one word
// of the parsers' tables and markers (bit 15: with the conjunction "و" in
// front), joined by "-"; even ("0"), the span text as it stands.
// Checks: the call returns 0, a handler writes something for any non-empty
// text, and an unknown label leaves the output as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "numbers/post_proc_num_parsers.h"
#include "numbers/post_proc_num_proc_util_arabic.h"
#include "numbers/post_proc_num_proc_util_thai.h"
#include "util/text_encoding.h"

namespace {

const std::vector<std::wstring>& Vocabulary() {
  static const std::vector<std::wstring> words = [] {
    std::vector<std::wstring> v = {
        L"صفر",     L"ألف",    L"ألفا", L"آلاف",   L"ألفان",  L"ألفين",  L"مليون",   L"ملايين",
        L"مليونان", L"مليوني", L"إلا",  L"ودقيقة", L"مساء",   L"والنصف", L"والثلث",  L"والربع",
        L"دقائق",   L"دقيقة",  L"من",   L"في",     L"المائة", L"الألف",  L"بالمائة", L"بالألف",
        L"أعشار",   L"الساعة", L"عشر",  L"عشرة",   L"جدا",    L"",       L"จุด",      L"-"};
    for (const wchar_t* w : VELM_OXA::g_szArabicTable) v.push_back(w);
    for (const wchar_t* w : VELM_OXA::g_szArabicOrdTable) v.push_back(w);
    for (const auto& r : VELM_OXA::num_info_arabic) v.push_back(r.spoken);
    for (const auto& r : VELM_OXA::symbol_info_arabic) v.push_back(r.spoken);
    for (const wchar_t* w : VELM_OXA::g_szNumberThaiTable) v.push_back(w);
    return v;
  }();
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kLabels[] = {
      "NumStrArabic",         "NumOrdArabic", "NumSeqArabic", "FractionArabic_fenzi",
      "FractionArabic_fenmu", "PointArabic",  "DateArabic",   "TimeArabic",
      "NumStrThai",           "NumStrThai_t", "NumSeqThai",   "NumSymbolThai",
      "NumStrArabicX"};
  if (size < 2) return 0;
  const int pick = data[0] % 13;
  std::string text;
  if (data[1] % 2 == 1) {
    const std::vector<std::wstring>& vocabulary = Vocabulary();
    std::wstring wide;
    for (size_t i = 2; i + 1 < size; i += 2) {
      const unsigned code = static_cast<unsigned>(data[i]) << 8 | data[i + 1];
      if (!wide.empty()) wide += L'-';
      if (code & 0x8000) wide += L'و';
      wide += vocabulary[(code & 0x7FFF) % vocabulary.size()];
    }
    text = Wcs2Utf8(wide);
  } else {
    text.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  }
  VELM_OXA::CPostProcNumParseArabic arabic;
  VELM_OXA::CPostProcNumParseThai thai;
  for (VELM_OXA::CPostProcNumParse* parser : {static_cast<VELM_OXA::CPostProcNumParse*>(&arabic),
                                              static_cast<VELM_OXA::CPostProcNumParse*>(&thai)}) {
    const bool known =
        (parser == &arabic && pick < 8) || (parser == &thai && pick >= 8 && pick < 12);
    std::string out = known ? "" : "kept";
    if (parser->GetNumProcFunction(kLabels[pick], text, out) != 0) std::abort();
    if (!known && out != "kept") std::abort();
    if (known && !text.empty() && out.empty()) std::abort();
  }
  const std::wstring wide = Utf82Wcs(text);
  if (VELM_OXA::NeedDoNumProcessArabic(wide) > 1 || VELM_OXA::NeedDoNumProcessThai(wide) > 1)
    std::abort();
  return 0;
}
