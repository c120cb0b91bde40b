// Feeds arbitrary bytes through the result assembler's text paths for every
// language type: the output encoding, the confusion-network text handed to
// post-processing (an identity fake), the final buffer with and without
// encryption, and the partial text built from words.
//
// Input: byte 0 the language type (mod 16: 13 to 15 are invalid); byte 1
// bits 0-1 the output encoding ("", "utf-8", "gbk", "GBK"), bit 2
// encryption, bit 3 run the post-processing engines, bits 4-5 the result
// separator ("", " ", "|,", "~"); the rest is the text, whose lines are
// also the words of a partial result.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfg_oxa.h"
#include "dec/dec_result.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"
#include "w_oxa/fake_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CFG_OXA* cfg = new CFG_OXA();
  static int fea = 1, pp = 4;
  static VELM_OXA::OxaFlushImp* flush = [] {
    VELM_OXA::bind_pp_api();
    VELM_OXA::bind_fea_api();
    return new VELM_OXA::OxaFlushImp(nullptr, &fea, nullptr, nullptr, nullptr, &pp, cfg, nullptr);
  }();
  if (size < 2) return 0;
  fake::reset();  // the fakes' call log would grow with every input
  static const char* const kEncodings[] = {"", "utf-8", "gbk", "GBK"};
  static const char* const kSeparators[] = {"", " ", "|,", "~"};
  const int language = data[0] % 16;
  cfg->woxa_param_character_encoding = kEncodings[data[1] & 3];
  cfg->woxa_param_enable_encryption = (data[1] & 4) != 0;
  cfg->woxa_param_result_separator = kSeparators[(data[1] >> 4) & 3];
  const bool engines = (data[1] & 8) != 0;
  if (flush->start(cfg, language) != 0) return 0;
  std::memcpy(flush->szOutputKey, "0123456789abcdef", 17);

  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string converted, out;
  flush->trans_code_type(text.c_str(), converted);
  flush->processPlainResult(text, out, engines);
  char* buffer = nullptr;
  if (flush->getFinalRsltBuffer(text.c_str(), &buffer) == 0) std::free(buffer);
  buffer = nullptr;
  flush->postprocessResult(out, &buffer);
  std::free(buffer);
  flush->getPuncJsonStr(language & 3);

  std::vector<DecWord> words;
  for (size_t at = 0; at <= text.size() && words.size() < 64;) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    DecWord w;
    w.wordId = static_cast<int32_t>(words.size()) + (text.compare(at, 3, "<s>") == 0 ? 1 : 5);
    text.copy(w.text, std::min<size_t>(end - at, DecWord::kTextSize - 1), at);
    words.push_back(w);
    at = end + 1;
  }
  DecResult result;
  result.wordCount = static_cast<int32_t>(words.size());
  result.words = words.data();
  flush->processPGSRslt(result);
  flush->stop();
  return 0;
}
