// Arbitrary span texts through every label of the English number parser.
//
// Input: the span text as the engine hands it over ("-twenty-five-"), any
// bytes. Each of the nine labels and one unknown label read it; a handler
// that writes nothing of its own writes the text back, so only the radio
// handler may leave a non-empty text without output.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "numbers/post_proc_num_proc_util_english.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kLabels[] = {"NumStrEng", "NumOrdEng",   "NumSeqEng",  "DateEng",
                                        "TimeEng",   "FractionEng", "NumRuleEng", "LicensePlateEng",
                                        "NumFamEng", "NumStrEngX"};
  const std::string text(reinterpret_cast<const char*>(data), size);
  VELM_OXA::CPostProcNumParseEnglish parser;
  for (const char* label : kLabels) {
    std::string out;
    if (parser.GetNumProcFunction(label, text, out) != 0) std::abort();
    const std::string name = label;
    if (name == "NumStrEngX" && !out.empty()) std::abort();
    if (name != "NumFamEng" && name != "NumStrEngX" && !text.empty() && out.empty()) std::abort();
  }
  return 0;
}
