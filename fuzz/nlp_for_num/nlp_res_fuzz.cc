// Fuzz target of the number grammar resource loader: the bytes are loaded as
// they are; a resource that loads must hold views inside the bytes and let
// the matcher parse fixed Chinese and English texts with spans inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "log/log_destination.h"
#include "postproc/nlp_imp.h"
#include "postproc/nlp_res_imp.h"

namespace {

void Parse(const nlp_res& res, const std::vector<uint16_t>& text, int language) {
  nlp_kernal m;
  if (m.GPSetText(text.data(), language) != 0) std::abort();
  m.GParseText(text.data(), &res, language);
  std::vector<SemanticOut> out;
  m.GPGetResult(&out);
  for (const SemanticOut& s : out)
    if (s.begin < 0 || s.end < s.begin || s.end > static_cast<int32_t>(text.size()) - 1)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    LogDestination::SetLogDestination(-1, "");
    return true;
  }();
  (void)quiet;
  // An exact-size copy, so that a read past the end is caught.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size == 0 ? 1 : size]);
  for (size_t i = 0; i < size; ++i) bytes[i] = data[i];
  nlp_res res;
  if (res.res_create(size == 0 ? nullptr : bytes.get(), size) != 0) return 0;
  const uint8_t* end = bytes.get() + size;
  for (const NlpDictView& d : res.pool().dicts)
    if (d.data < bytes.get() || d.data + d.size > end) std::abort();
  const tagGrammar& g = res.grammar();
  if (g.body < bytes.get() || g.body + g.body_size > end) std::abort();
  // 三百二十一 and a dash-joined English text with a few other letters.
  static const std::vector<uint16_t> zh = {0x4E09, 0x767E, 0x4E8C, 0x5341, 0x4E00, 0x6709, 0};
  static const std::vector<uint16_t> en = {'-', 't', 'w', 'o', '-', 'a',
                                           'b', 'c', '-', 'x', '-', 0};
  Parse(res, zh, 0);
  Parse(res, en, 1);
  return 0;
}
