// Span texts through the Spanish number parser.
//
// Input: byte 0 picks the label (mod 9, so "?" to "G": the eight handlers, then a label the
// parser does not know); the rest is the span text, "-"-joined words.
// Checks: the call returns 0, a handler writes something for any non-empty
// text, and an unknown label leaves the output as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "numbers/post_proc_num_proc_util_spanish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kLabels[] = {"NumStrSpanish",       "NumSeqSpanish",  "NumTimeSpanish",
                                        "FractionSpanish",     "DecimalSpanish", "NumOrdSpanish",
                                        "NumTimeEntreSpanish", "NumCalSpanish",  "NumStrSpanishX"};
  if (size < 1) return 0;
  const int pick = data[0] % 9;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  VELM_OXA::CPostProcNumParseSpanish parser;
  std::string out = pick == 8 ? "kept" : "";
  if (parser.GetNumProcFunction(kLabels[pick], text, out) != 0) std::abort();
  if (pick == 8 && out != "kept") std::abort();
  if (pick != 8 && !text.empty() && out.empty()) std::abort();
  return 0;
}
