// The per-language pieces of number normalisation, one file set per language
// (post_proc_num_proc_util_<language>.cc and whatever else that language
// needs, picked up by the module's CMakeLists): the maker of the language's
// parser, used by CPostProcNumEngine::CreateObject, and for Russian, Arabic
// and Thai the number filter rule that looks for the words of that parser.
// A maker returns null while its parser is not built (the engine then leaves
// the language's sentences unchanged); a filter rule returns 0 while its
// words are not there.
#pragma once

#include <memory>
#include <string>

#include "c_post_proc_num_parse.h"

namespace VELM_OXA {

std::unique_ptr<CPostProcNumParse> NewNumParseChinese();   // language 0
std::unique_ptr<CPostProcNumParse> NewNumParseEnglish();   // language 1
std::unique_ptr<CPostProcNumParse> NewNumParseRussian();   // language 5
std::unique_ptr<CPostProcNumParse> NewNumParseJapanese();  // language 6
std::unique_ptr<CPostProcNumParse> NewNumParseSpanish();   // language 8
std::unique_ptr<CPostProcNumParse> NewNumParseArabic();    // language 10
std::unique_ptr<CPostProcNumParse> NewNumParseThai();      // language 11

// 1 when the wide form of a pass's text (with its leading "-") holds a
// number word of the language, else 0.
int NeedDoNumProcessRussian(const std::wstring& text);
int NeedDoNumProcessArabic(const std::wstring& text);
int NeedDoNumProcessThai(const std::wstring& text);

}  // namespace VELM_OXA
