// Arbitrary span texts through every label of the Chinese number parser.
//
// Input: byte 0 picks the label (mod 15; 14 is a label the parser does not
// know); the rest is the span text, any bytes (GBK or not).
#include <cstdint>
#include <memory>
#include <string>

#include "numbers/post_proc_num_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kLabels[14] = {
      "NumStr",     "NumSeq",      "BigNum",       "PersonalInformation", "Date",
      "Time",       "Fraction",    "LicensePlate", "NumberOverWan",       "Delete",
      "MathSymbol", "SpecialWord", "WebSite",      "CourtMeasure"};
  if (size < 1) return 0;
  static const std::unique_ptr<VELM_OXA::CPostProcNumParse> parser = VELM_OXA::NewNumParseChinese();
  const int pick = data[0] % 15;
  const std::string label = pick < 14 ? kLabels[pick] : "NoSuchLabel";
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string out;
  parser->GetNumProcFunction(label, text, out);
  return 0;
}
