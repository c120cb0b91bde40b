// Fuzz target of the number grammar writer: description text in; a resource
// that the writer accepts must load, dump to a description that writes the
// same bytes, and let the matcher parse a fixed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/log_destination.h"
#include "num_grammar_writer/num_grammar_writer.h"
#include "postproc/nlp_imp.h"
#include "postproc/nlp_res_imp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    LogDestination::SetLogDestination(-1, "");
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Direct maps take 256 KB per trie node: keep such inputs small.
  if (text.find("mode=0") != std::string::npos && size > 160) return 0;
  num_grammar::Image image;
  std::string error;
  if (!num_grammar::Write(text, &image, &error)) return 0;
  nlp_res res;
  if (res.res_create(image.bytes.data(), image.bytes.size()) != 0) std::abort();
  std::string dump;
  if (!num_grammar::Dump(image.bytes.data(), image.bytes.size(), &dump, &error)) std::abort();
  num_grammar::Image again;
  if (!num_grammar::Write(dump, &again, &error) || again.bytes != image.bytes) std::abort();
  static const std::vector<uint16_t> units = {'-', 'a', 'b', '-', 0x4E09, 0x767E, 'c', '-', 0};
  nlp_kernal m;
  if (m.GPSetText(units.data(), 1) != 0) std::abort();
  m.GParseText(units.data(), &res, 1);
  std::vector<SemanticOut> out;
  m.GPGetResult(&out);
  return 0;
}
