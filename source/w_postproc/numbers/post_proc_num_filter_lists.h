// The word lists of the number filter (CPostProcNumEngine::NeedDoNumProcess):
// each entry is looked for as a substring of the wide form of a pass's text.
// The English and Spanish entries stand between two "-", so in the engine's
// "-"-joined text they match whole words only; the others match anywhere.
// Russian, Arabic and Thai have rules of their own (post_proc_num_parsers.h);
// the Arabic one ends with g_szArabicNumFilterList.
#pragma once

#include <cstddef>
#include <string>

namespace VELM_OXA {

extern const wchar_t* const g_szNumFilterList[];         // language 0
extern const wchar_t* const g_szEngNumFilterList[];      // language 1
extern const wchar_t* const g_szJapNumFilterList[];      // language 6
extern const wchar_t* const g_szSpanishNumFilterList[];  // language 8
extern const wchar_t* const g_szArabicNumFilterList[];   // language 10

const size_t kNumFilterListSize = 88;
const size_t kEngNumFilterListSize = 118;
const size_t kJapNumFilterListSize = 72;
const size_t kSpanishNumFilterListSize = 76;
const size_t kArabicNumFilterListSize = 39;

// 1 at the first of the `count` entries found in `text`, else 0.
int FindAnyEntry(const std::wstring& text, const wchar_t* const* entries, size_t count);

}  // namespace VELM_OXA
