// Partial result texts: a 20-word hypothesis joined, converted and encrypted
// and stored in the pgs buffer, as the decoding drive asks for one every 10
// frames (100 ms of audio). Goal: under 20 us on the host.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cfg_oxa.h"
#include "dec/dec_result.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"
#include "util/text_encoding.h"

namespace {

// language 0 (GBK words) or 1 (UTF-8 words); conversion to the other
// encoding; encryption on or off.
void BM_PartialText(benchmark::State& state) {
  const int language = static_cast<int>(state.range(0));
  const bool encrypt = state.range(1) != 0;
  VELM_OXA::bind_fea_api();
  CFG_OXA cfg;
  cfg.woxa_param_character_encoding = language == 0 ? "utf-8" : "gbk";
  cfg.woxa_param_enable_encryption = encrypt;
  int fea = 1;
  VELM_OXA::OxaFlushImp flush(nullptr, &fea, nullptr, nullptr, nullptr, nullptr, &cfg, nullptr);
  if (flush.start(&cfg, language) != 0) {
    state.SkipWithError("start failed");
    return;
  }
  std::snprintf(flush.szOutputKey, sizeof flush.szOutputKey, "0123456789abcdef");
  // <s>, 20 words of two characters, </s>.
  const char* const syllables[] = {"语音", "识别", "打开", "空调", "温度", "调到", "二十"};
  std::vector<DecWord> words(22);
  words[0].wordId = 1;
  std::snprintf(words[0].text, sizeof words[0].text, "<s>");
  for (int i = 1; i <= 20; ++i) {
    words[i].wordId = 100 + i;
    const std::string w = syllables[i % 7];
    const std::string text = language == 0 ? utf8gbk(w.c_str()) : w;
    std::snprintf(words[i].text, sizeof words[i].text, "%s", text.c_str());
  }
  words[21].wordId = 2;
  std::snprintf(words[21].text, sizeof words[21].text, "</s>");
  DecResult result;
  result.wordCount = 22;
  result.words = words.data();
  for (auto _ : state) {
    flush.nLastPgsLen = 0;
    if (flush.processPGSRslt(result) != 0) state.SkipWithError("partial failed");
    fast_mutex_autolock hold(flush.result_mutex());
    flush.buffer(VELM_OXA::OxaFlushImp::kPgs)->free_texts();
  }
  flush.stop();
}
BENCHMARK(BM_PartialText)
    ->ArgNames({"lang", "encrypt"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0});

}  // namespace
