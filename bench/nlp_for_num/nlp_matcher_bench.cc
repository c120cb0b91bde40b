// Grammar matcher: one whole parse (set text, parse, get results) per
// iteration on writer-made grammars of 10k words and 3k states, grown from
// the English and Chinese fixtures. Counters: readings ranked, composed
// states, cut (1 when more readings than the bound), and the peak of heap
// bytes the parse held (MB, counted by this program's operator new).
//
// Goals on one x86_64 core, Release: the 40-unit English text with three
// expressions within 300 us; 99 Chinese numerals and 255 units of English
// number words within 20 ms and 16 MB; time growing no faster than the text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "log/log_destination.h"
#include "num_grammar_writer/num_grammar_grow.h"
#include "num_grammar_writer/num_grammar_writer.h"
#include "postproc/nlp_imp.h"
#include "postproc/nlp_res_imp.h"
#include "util/text_encoding.h"

namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t live = g_live += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// The cut's ERROR line would flood the output: logging is off here.
const bool g_quiet = [] {
  LogDestination::SetLogDestination(-1, "");
  return true;
}();

struct Loaded {
  num_grammar::Image image;
  nlp_res res;
};

std::unique_ptr<Loaded> Grow(const char* fixture, const num_grammar::GrowOptions& o) {
  std::string base;
  const std::string path =
      std::string(OXA_SOURCE_DIR) + "/tools/num_grammar_writer/grammars/" + fixture;
  if (!num_grammar::ReadFile(path, &base)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  std::unique_ptr<Loaded> g(new Loaded);
  std::string error;
  if (!num_grammar::Write(num_grammar::GrowGrammar(base, o), &g->image, &error) ||
      g->res.res_create(g->image.bytes.data(), g->image.bytes.size()) != 0) {
    std::fprintf(stderr, "grammar: %s\n", error.c_str());
    std::abort();
  }
  return g;
}

const Loaded& English() {
  static std::unique_ptr<Loaded> g = [] {
    num_grammar::GrowOptions o;
    o.entry = "boundary";
    o.exit = "num_end";
    o.dashes = true;
    o.base_words = 34;
    return Grow("english.txt", o);
  }();
  return *g;
}

const Loaded& Chinese() {
  static std::unique_ptr<Loaded> g = [] {
    num_grammar::GrowOptions o;
    o.entry = "outside";
    o.exit = "outside";
    o.cjk = true;
    o.base_words = 16;
    return Grow("chinese.txt", o);
  }();
  return *g;
}

std::vector<uint16_t> Units(const std::string& utf8) {
  std::vector<uint16_t> u(utf8.size() + 1, 0);
  u.resize(static_cast<size_t>(utf8ucs2s(utf8.c_str(), u.data(), static_cast<int>(utf8.size()))) +
           1);
  return u;
}

void Parse(benchmark::State& state, const Loaded& g, const std::vector<uint16_t>& text,
           int language, size_t expect_spans) {
  NlpParseStats stats;
  size_t spans = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = g_live.load();
    g_peak = before;
    nlp_kernal m;
    if (m.GPSetText(text.data(), language) != 0 || m.GParseText(text.data(), &g.res, language) != 0)
      state.SkipWithError("parse failed");
    std::vector<SemanticOut> out;
    m.GPGetResult(&out);
    benchmark::DoNotOptimize(out.data());
    spans = out.size();
    stats = m.stats();
    peak = std::max(peak, g_peak.load() - before);
  }
  if (expect_spans != 0 && spans != expect_spans) state.SkipWithError("unexpected spans");
  state.counters["units"] = static_cast<double>(text.size() - 1);
  state.counters["spans"] = static_cast<double>(spans);
  state.counters["readings"] = stats.readings;
  state.counters["states"] = stats.composed_states;
  state.counters["cut"] = stats.cut ? 1 : 0;
  state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_Load(benchmark::State& state) {
  const Loaded& g = state.range(0) == 0 ? English() : Chinese();
  for (auto _ : state) {
    nlp_res res;
    benchmark::DoNotOptimize(res.res_create(g.image.bytes.data(), g.image.bytes.size()));
  }
  state.counters["bytes"] = static_cast<double>(g.image.bytes.size());
  state.counters["states"] = static_cast<double>(g.res.grammar().records.size());
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 40 units, three number expressions.
void BM_English40(benchmark::State& state) {
  const std::string text = "-we-saw-two-hundred-cats-nine-or-ten-so-";
  if (text.size() != 40) std::abort();
  Parse(state, English(), Units(text), 1, 3);
}
BENCHMARK(BM_English40)->Unit(benchmark::kMicrosecond);

// Number words only ("-one-two-...-"), the text cut to n units.
void BM_EnglishNumberWords(benchmark::State& state) {
  const char* words[] = {"one",     "two",      "three",   "four",   "five",
                         "six",     "seven",    "eight",   "nine",   "ten",
                         "hundred", "thousand", "million", "twenty", "and"};
  std::string text = "-";
  for (int i = 0; text.size() < static_cast<size_t>(state.range(0)); ++i)
    text += std::string(words[i % 15]) + "-";
  text.resize(static_cast<size_t>(state.range(0)) - 1);
  text += "-";
  Parse(state, English(), Units(text), 1, 0);
}
BENCHMARK(BM_EnglishNumberWords)->Arg(64)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond);

// Numerals only, n of them.
void BM_ChineseNumerals(benchmark::State& state) {
  const char* numerals[] = {"三", "百", "二", "十", "一", "万", "零", "五", "亿", "两", "千"};
  std::string text;
  for (int i = 0; i < state.range(0); ++i) text += numerals[i % 11];
  Parse(state, Chinese(), Units(text), 0, 1);
}
BENCHMARK(BM_ChineseNumerals)->Arg(25)->Arg(50)->Arg(99)->Unit(benchmark::kMillisecond);

}  // namespace
