// Cost of one post-processing request: a 40-word sentence in GBK (language 0)
// and UTF-8 (language 1), without engines and with the fake number and
// punctuation engines of the tests, and texts up to the 20480-byte limit.
// "p95_us" is the 95th percentile of single requests.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "c_post_proc_app.h"
#include "c_post_proc_session.h"
#include "log/log_destination.h"
#include "postproc/cfg_postproc.h"
#include "request_timer.h"
#include "util/text_encoding.h"
#include "w_postproc/fake_pp_engines.h"

namespace {

using VELM_OXA::CPostProcApp;

// 40 words each followed by "~", as the result assembler sends them.
std::string Sentence(LanguageType language) {
  static const char* const kZh[] = {"今天", "天气", "很好", "我们", "一起", "出去", "散步", "吧"};
  static const char* const kEn[] = {"today", "the", "weather", "is", "very", "nice", "we", "walk"};
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += language == PP_LANG_CHINESE ? kZh[i % 8] : kEn[i % 8];
    text += '~';
  }
  return language == PP_LANG_CHINESE ? utf8gbk(text.c_str()) : text;
}

struct Fixture {
  fake_pp::Factory factory;
  CPostProcApp app;
  void* handle = nullptr;
  Fixture(LanguageType language, bool engines) {
    LogDestination::SetLogDestination(-1, nullptr);
    factory.record = false;
    if (engines) {
      factory.loaded = {4, 8};
      cn::CnUpdateItem item;
      item.nBegin = 2;
      item.nEnd = 6;
      item.szSemantic = "NumStr";
      item.szReplace = "42";
      factory.scripts[8].action = fake_pp::NumberAction(language, {item});
      factory.scripts[4].action = fake_pp::PunctuationAction(",");
    }
    VELM_OXA::SetPostProcEngineFactory(&factory);
    VELM_OXA::CFG_POSTPROC::get_inst().wpostproc_param_languagetype = language;
    app.CreateInst(handle);
  }
  ~Fixture() {
    app.DestroyInst(handle);
    VELM_OXA::SetPostProcEngineFactory(nullptr);
  }
};

void Run(benchmark::State& state, LanguageType language, bool engines, const std::string& text) {
  Fixture f(language, engines);
  const char* out = nullptr;
  pp_bench::TimeRequests(state, [&] {
    f.app.Process(f.handle, text.c_str(), false, &out, true);
    benchmark::DoNotOptimize(out);
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Sentence40(benchmark::State& state) {
  const LanguageType language = static_cast<LanguageType>(state.range(0));
  Run(state, language, state.range(1) != 0, Sentence(language));
}
BENCHMARK(BM_Sentence40)
    ->ArgNames({"language", "engines"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// One sentence of `bytes` bytes of short words, up to the 20480-byte limit.
void BM_LongText(benchmark::State& state) {
  std::string text;
  while (text.size() + 3 <= static_cast<size_t>(state.range(0))) text += "ab~";
  text.resize(static_cast<size_t>(state.range(0)), 'a');
  Run(state, PP_LANG_ENGLISH, state.range(1) != 0, text);
}
BENCHMARK(BM_LongText)
    ->ArgNames({"bytes", "engines"})
    ->Args({2560, 0})
    ->Args({5120, 0})
    ->Args({10240, 0})
    ->Args({20480, 0})
    ->Args({20480, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
