// Cost of the number engine: one whole Process (every pass of a sentence)
// on writer-made grammars of 10k words and 3k states grown from the English
// and Chinese fixtures, with a scripted parser. A 20-word English sentence
// with one number and one without number words; the worst sentences at the
// matcher's length limits (255 units of English number words, 99 Chinese
// numerals); sentences of growing length; a 100,000-line exclusion list:
// its load, and what it adds to a sentence whose numbers it does not hit.
// "p95_us" is the 95th percentile of single calls.
//
// Goals on one x86_64 core, Release: the sentence with a number within
// 0.5 ms, the one without within 20 us, the worst within 25 ms; the list
// loads within 200 ms and adds at most 10 us.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "num_bench_sentence.h"
#include "num_grammar_writer/num_grammar_grow.h"
#include "postproc/c_post_proc_num_engine.h"
#include "request_timer.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumEngine;

// A temporary folder for the grammar and list files, removed at exit.
struct Dir {
  std::string path;
  Dir() {
    char tmpl[] = "/tmp/pp_num_bench_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Dir() {
    const std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
};
Dir& TheDir() {
  static Dir d;
  return d;
}

// Every span is written back as "42".
class Parser : public VELM_OXA::CPostProcNumParse {
 public:
  int GetNumProcFunction(const std::string&, const std::string&, std::string& out) override {
    out = "42";
    return 0;
  }
};
class Factory : public VELM_OXA::INumParseFactory {
 public:
  std::unique_ptr<VELM_OXA::CPostProcNumParse> Make(LanguageType) override {
    return std::make_unique<Parser>();
  }
};
Factory& Parsers() {
  static Factory f;
  return f;
}

// Loads the grown grammar of `fixture` with its labels on (once per fixture).
void LoadGrammar(const char* fixture) {
  static std::string loaded;
  if (loaded == fixture) return;
  num_grammar::GrowOptions o;
  const bool en = std::string(fixture) == "english.txt";
  o.entry = en ? "boundary" : "outside";
  o.exit = en ? "num_end" : "outside";
  o.dashes = en;
  o.cjk = !en;
  o.base_words = en ? 34 : 16;
  const std::string grown = num_grammar::GrowGrammar(num_test::Fixture(fixture, OXA_SOURCE_DIR), o);
  std::string error;
  const std::vector<uint8_t> bytes = num_test::GrammarBytes(grown, &error);
  const std::string path = TheDir().path + "/grammar.bin";
  CPostProcNumEngine::ReleaseResource();
  if (bytes.empty() || !num_test::WriteFile(path, bytes) ||
      CPostProcNumEngine::LoadResource(path.c_str(), 0) != 0) {
    std::fprintf(stderr, "grammar %s: %s\n", fixture, error.c_str());
    std::abort();
  }
  CPostProcNumEngine::s_setProcNumSemantic = {"NumStr", "NumStrEng"};
  VELM_OXA::SetNumParseFactory(&Parsers());
  loaded = fixture;
}

// A 100,000-line list of two- and three-word expressions of random letters,
// none of them in the sentences below.
const std::string& ListPath() {
  static std::string path = [] {
    const std::string p = TheDir().path + "/exclude.txt";
    std::ofstream out(p);
    std::mt19937 rng(11);
    for (int i = 0; i < 100000; ++i) {
      for (int w = 2 + static_cast<int>(rng() % 2); w > 0; --w) {
        for (int n = 3 + static_cast<int>(rng() % 6); n > 0; --n)
          out << static_cast<char>('a' + rng() % 26);
        out << (w > 1 ? " " : "");
      }
      out << '\n';
    }
    return p;
  }();
  return path;
}

const char kWithNumber[] =
    "i would like to order two hundred and fifty boxes of paper for the office next week please "
    "thank you";
// No word of the filter list ("to", "second" and "point" are in it: such a
// sentence runs the matcher).
const char kWithout[] =
    "i would like many boxes of paper for the office next week please thank you so much my good "
    "friend";
const char kFilterOnly[] =
    "i would like to order many boxes of paper for the office next week please thank you so much "
    "my friend";

using num_bench::RunSentence;

void BM_Sentence20WithNumber(benchmark::State& state) {
  LoadGrammar("english.txt");
  CPostProcNumEngine::DelNotReplace();
  RunSentence(state, kWithNumber, PP_LANG_ENGLISH);
}
BENCHMARK(BM_Sentence20WithNumber)->Unit(benchmark::kMicrosecond);

void BM_Sentence20WithoutNumber(benchmark::State& state) {
  LoadGrammar("english.txt");
  CPostProcNumEngine::DelNotReplace();
  RunSentence(state, kWithout, PP_LANG_ENGLISH);
}
BENCHMARK(BM_Sentence20WithoutNumber)->Unit(benchmark::kMicrosecond);

void BM_Sentence20ThroughFilterWithoutNumber(benchmark::State& state) {
  LoadGrammar("english.txt");
  CPostProcNumEngine::DelNotReplace();
  RunSentence(state, kFilterOnly, PP_LANG_ENGLISH);
}
BENCHMARK(BM_Sentence20ThroughFilterWithoutNumber)->Unit(benchmark::kMicrosecond);

// English number words up to 255 units with the added "-".
void BM_WorstEnglish255Units(benchmark::State& state) {
  LoadGrammar("english.txt");
  CPostProcNumEngine::DelNotReplace();
  std::string s = "two";
  for (size_t units = 5; units + 4 <= 255; units += 4) s += " one";
  RunSentence(state, s, PP_LANG_ENGLISH);
}
BENCHMARK(BM_WorstEnglish255Units)->Unit(benchmark::kMillisecond);

void BM_WorstChinese99Numerals(benchmark::State& state) {
  LoadGrammar("chinese.txt");
  CPostProcNumEngine::DelNotReplace();
  static const char* const kDigits[] = {"三", "百", "二", "十", "一", "万", "零", "五", "千"};
  std::string s;
  for (int i = 0; i < 99; ++i) s += std::string(i ? " " : "") + kDigits[i % 9];
  RunSentence(state, s, PP_LANG_CHINESE);
}
BENCHMARK(BM_WorstChinese99Numerals)->Unit(benchmark::kMillisecond);

// Sentences of n words, one number expression in every ten words.
void BM_Growth(benchmark::State& state) {
  LoadGrammar("english.txt");
  CPostProcNumEngine::DelNotReplace();
  static const char* const kTen[] = {"we", "saw", "three", "hundred", "birds",
                                     "on", "the", "old",   "grey",    "roofs"};
  std::string s;
  for (int i = 0; i < state.range(0); ++i) s += std::string(i ? " " : "") + kTen[i % 10];
  RunSentence(state, s, PP_LANG_ENGLISH);
}
BENCHMARK(BM_Growth)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_ExclusionLoad100k(benchmark::State& state) {
  const std::string& path = ListPath();
  for (auto _ : state) {
    CPostProcNumEngine::DelNotReplace();
    if (CPostProcNumEngine::LoadExcludeResource(path.c_str(), PP_LANG_ENGLISH) != 0)
      state.SkipWithError("list does not load");
  }
  state.counters["hashes"] = static_cast<double>(CPostProcNumEngine::replace_hash.size());
  CPostProcNumEngine::DelNotReplace();
}
BENCHMARK(BM_ExclusionLoad100k)->Unit(benchmark::kMillisecond);

// The sentence with a number, the 100,000-line list loaded (no hit): compare
// with BM_Sentence20WithNumber.
void BM_Sentence20WithNumberAndList(benchmark::State& state) {
  LoadGrammar("english.txt");
  CPostProcNumEngine::DelNotReplace();
  CPostProcNumEngine::LoadExcludeResource(ListPath().c_str(), PP_LANG_ENGLISH);
  RunSentence(state, kWithNumber, PP_LANG_ENGLISH);
  CPostProcNumEngine::DelNotReplace();
}
BENCHMARK(BM_Sentence20WithNumberAndList)->Unit(benchmark::kMicrosecond);

}  // namespace
