// Cost of English number normalisation: one whole Process of the number
// engine with the English parser and the English fixture grammar (cardinals,
// ordinals, dates, clock times, money) over sentences of 10 to 40 words with
// a number in every ten words, and the dense worst case of 255 units of
// number words. "p95_us" is the 95th percentile of single calls.
//
// Goal on one x86_64 core, Release: within the number engine's budget, a
// sentence with numbers within 0.5 ms and the worst within 25 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "num_bench_sentence.h"
#include "postproc/c_post_proc_num_engine.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

void RunSentence(benchmark::State& state, const std::string& sentence) {
  num_bench::LoadFixtureGrammar("english_numbers.txt",
                                {"NumStrEng", "NumOrdEng", "DateEng", "TimeEng", "NumRuleEng"},
                                OXA_SOURCE_DIR);
  num_bench::RunSentence(state, sentence, PP_LANG_ENGLISH);
}

// Ten-word pieces, each with one number of a kind.
const char* const kPieces[] = {
    "we bought two hundred and fifty boxes for the office",
    "the meeting is on march twenty first in the hall",
    "please call me at a quarter past five this evening",
    "the ticket cost twenty five dollars and fifty cents only",
};

// Sentences of n words made of the four pieces in turn.
void BM_EnglishSentence(benchmark::State& state) {
  std::string s;
  for (int i = 0; i < state.range(0) / 10; ++i) s += std::string(i ? " " : "") + kPieces[i % 4];
  RunSentence(state, s);
}
BENCHMARK(BM_EnglishSentence)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Unit(benchmark::kMicrosecond);

// 40 words of one piece (0 cardinal, 1 date, 2 time, 3 money) four times.
void BM_EnglishSentence40OneKind(benchmark::State& state) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += std::string(i ? " " : "") + kPieces[state.range(0)];
  RunSentence(state, s);
}
BENCHMARK(BM_EnglishSentence40OneKind)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// English number words up to 255 units with the added "-".
void BM_EnglishDense255Units(benchmark::State& state) {
  std::string s = "two";
  for (size_t units = 5; units + 4 <= 255; units += 4) s += " one";
  RunSentence(state, s);
}
BENCHMARK(BM_EnglishDense255Units)->Unit(benchmark::kMillisecond);

}  // namespace
