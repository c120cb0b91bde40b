// Cost of requests with the smoothing and replacement engines loaded (1,000
// fillers, 10,000 replacement keys): a 40-word sentence in GBK (language 0)
// and UTF-8 (language 1), and texts up to the 20480-byte limit. Then the
// replacement scan alone over 1 MB of text, beside GNU grep
// ("grep -F -o -b -f keys.txt text.txt") on the same files.
// "p95_us" is the 95th percentile of single requests.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "c_post_proc_replace_engine.h"
#include "log/log_destination.h"
#include "postproc/w_postproc_api.h"
#include "request_timer.h"
#include "util/text_encoding.h"

namespace {

using VELM_OXA::CPostProcReplaceEngine;
using VELM_OXA::MatchWord;

const char* const kZh[] = {"今天", "天气", "很好", "我们", "一起", "出去", "散步", "吧"};
const char* const kEn[] = {"today", "the", "weather", "is", "very", "nice", "we", "walk"};

std::string Word(std::mt19937& rng, size_t lo, size_t hi) {
  std::string w;
  for (size_t n = lo + rng() % (hi - lo + 1); n > 0; --n) w += static_cast<char>('a' + rng() % 26);
  return w;
}

// Files of the lists and the 1 MB text, made once per process.
struct Files {
  std::string dir;
  std::vector<std::string> keys;
  Files() {
    char tmpl[] = "/tmp/pp_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    std::mt19937 rng(7);
    std::ofstream fill(dir + "/smooth.txt"), rep(dir + "/replace.txt"), keyFile(dir + "/keys.txt");
    // Fillers: a few words of the sentences, the rest random.
    fill << "um\t0\nuh\t1\n" << utf8gbk("嗯") << "\t2\nnice we\t2\n";
    for (int i = 4; i < 1000; ++i) fill << Word(rng, 2, 8) << '\t' << i % 3 << '\n';
    rep << "weather:climate\n" << utf8gbk("天气") << ':' << utf8gbk("气候") << '\n';
    keys = {"weather"};
    while (keys.size() < 10000) {
      keys.push_back(Word(rng, 3, 10));
      rep << keys.back() << ':' << Word(rng, 1, 6) << '\n';
    }
    for (const std::string& k : keys) keyFile << k << '\n';
    std::string text;
    while (text.size() < (1u << 20)) {
      text += rng() % 2 ? keys[rng() % keys.size()] : Word(rng, 2, 9);
      text += ' ';
    }
    std::ofstream(dir + "/text.txt") << text;
  }
  ~Files() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
};
Files& files() {
  static Files f;
  return f;
}

struct Loaded {
  void* handle = nullptr;
  explicit Loaded(LanguageType language) {
    LogDestination::SetLogDestination(-1, nullptr);
    const std::string lang = std::to_string(static_cast<int>(language));
    ppSetParameter(nullptr, "wpostproc_param_languagetype", lang.c_str());
    ppResourceAdd("PPROC_SMOOTH", (files().dir + "/smooth.txt").c_str(), language, 0);
    ppResourceAdd("PPROC_REPLACE", (files().dir + "/replace.txt").c_str(), language, 0);
    ppCreate(&handle);
  }
  ~Loaded() {
    ppDestroy(handle);
    ppResourceDel("PPROC_SMOOTH");
    ppResourceDel("PPROC_REPLACE");
  }
};

void Run(benchmark::State& state, LanguageType language, const std::string& text) {
  Loaded l(language);
  const char* out = nullptr;
  pp_bench::TimeRequests(state, [&] {
    ppProcess(l.handle, text.c_str(), false, &out, true);
    benchmark::DoNotOptimize(out);
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Sentence40(benchmark::State& state) {
  const LanguageType language = static_cast<LanguageType>(state.range(0));
  std::string text = "um~";
  for (int i = 0; i < 40; ++i) {
    text += language == PP_LANG_CHINESE ? kZh[i % 8] : kEn[i % 8];
    text += '~';
  }
  text += "uh~";
  Run(state, language, language == PP_LANG_CHINESE ? utf8gbk(text.c_str()) : text);
}
BENCHMARK(BM_Sentence40)->ArgName("language")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One sentence of `bytes` bytes of one-letter words (every anywhere run up to
// the longest filler is tried), up to the 20480-byte limit.
void BM_LongText(benchmark::State& state) {
  std::string text;
  for (size_t i = 0; text.size() + 2 <= static_cast<size_t>(state.range(0)); ++i) {
    text += static_cast<char>('a' + i % 26);
    text += '~';
  }
  Run(state, PP_LANG_ENGLISH, text);
}
BENCHMARK(BM_LongText)
    ->ArgName("bytes")
    ->Arg(2560)
    ->Arg(5120)
    ->Arg(10240)
    ->Arg(20480)
    ->Unit(benchmark::kMillisecond);

// The scan (with its filters and overlap rule) over the 1 MB text.
void BM_ReplaceScan1MB(benchmark::State& state) {
  Loaded l(PP_LANG_ENGLISH);
  std::ifstream in(files().dir + "/text.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<MatchWord> matches;
  for (auto _ : state) {
    CPostProcReplaceEngine::search_word(text, matches, PP_LANG_ENGLISH);
    benchmark::DoNotOptimize(matches.data());
  }
  state.counters["matches"] = static_cast<double>(matches.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplaceScan1MB)->Unit(benchmark::kMillisecond);

// GNU grep on the same keys and text, output discarded (wall time of the
// whole process, start-up included).
void BM_GrepScan1MB(benchmark::State& state) {
  const std::string cmd =
      "grep -F -o -b -f '" + files().dir + "/keys.txt' '" + files().dir + "/text.txt' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("grep failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_GrepScan1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
