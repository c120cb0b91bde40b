// Random word lists and span texts through every label of the Russian
// number parser, and the Russian filter.
//
// Input: a word list (any bytes) up to the last line feed, then the span
// text as the engine hands it over ("-двадцать-пять-"). The list is added in
// place of the one before; each of the ten labels and one unknown label read
// the text. A handler writes the text back when it cannot read it, so every
// known label gives a non-empty result for a non-empty text, the unknown one
// none, and no handler or the filter adds a class to the maps.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "numbers/post_proc_num_parsers.h"
#include "numbers/post_proc_num_proc_util_russian.h"
#include "postproc/russian_table.h"
#include "util/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kLabels[] = {"NumStrRus", "NumSpecRus", "NumOrdRus", "FractionRus",
                                        "PointRus",  "PercentRus", "TempRus",   "CalcuRus",
                                        "DateRus",   "TimeRus",    "NumStrRusX"};
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.rfind('\n');
  const std::string list = cut == std::string::npos ? "" : input.substr(0, cut);
  const std::string text = cut == std::string::npos ? input : input.substr(cut + 1);
  VELM_OXA::DelRusWordList();
  VELM_OXA::AddRusWordList(list);
  const size_t classes = VELM_OXA::Rus_Map.size();
  VELM_OXA::CPostProcNumParseRussian parser;
  for (const char* label : kLabels) {
    std::string out;
    if (parser.GetNumProcFunction(label, text, out) != 0) std::abort();
    const bool known = std::string(label) != "NumStrRusX";
    if (!known && !out.empty()) std::abort();
    if (known && !text.empty() && out.empty()) std::abort();
  }
  const int pass = VELM_OXA::NeedDoNumProcessRussian(Utf82Wcs("-" + text));
  if (pass != 0 && pass != 1) std::abort();
  if (VELM_OXA::Rus_Map.size() != classes) std::abort();
  return 0;
}
