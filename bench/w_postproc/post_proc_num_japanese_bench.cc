// Cost of Japanese number normalisation: one whole Process of the number
// engine with the Japanese parser and the Japanese fixture grammar over a
// 20-word sentence with a date, a time, a number and a percentage, the same
// length without numbers, and one expression of each kind in a short
// sentence. "p95_us" is the 95th percentile of single calls.
//
// Goal on one x86_64 core, Release: within the number engine's budget, a
// sentence with numbers within 0.5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "num_bench_sentence.h"
#include "postproc/c_post_proc_num_engine.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

void RunSentence(benchmark::State& state, const std::string& sentence) {
  num_bench::LoadFixtureGrammar(
      "japanese.txt",
      {"NumStrJap", "NumSeqJap", "DateJap", "TimeJap", "FractionJap", "PersonalInformationJap"},
      OXA_SOURCE_DIR);
  num_bench::RunSentence(state, sentence, PP_LANG_JAPANESE);
}

void BM_JapaneseSentenceWithNumbers(benchmark::State& state) {
  RunSentence(
      state,
      "会議 は 二〇二〇年五月三日 の 三時半 から 三百二十 人 で 百分の五 の 予算 を 使い ます "
      "よろしく お願い し ます ね");
}
BENCHMARK(BM_JapaneseSentenceWithNumbers)->Unit(benchmark::kMicrosecond);

void BM_JapaneseSentenceWithoutNumbers(benchmark::State& state) {
  RunSentence(
      state,
      "会議 は 来週 の 午後 から 多く の 人 で 予算 の 話 を し ます よろしく お願い し ます ね");
}
BENCHMARK(BM_JapaneseSentenceWithoutNumbers)->Unit(benchmark::kMicrosecond);

// 0 a number, 1 a date, 2 a time, 3 a percentage.
void BM_JapaneseExpression(benchmark::State& state) {
  static const char* const kSentences[] = {
      "会議 は 三百二十 人 で", "会議 は 二〇二〇年五月三日 の 人 で", "会議 は 三時半 から 人 で",
      "会議 は 百分の五 の 人 で"};
  RunSentence(state, kSentences[state.range(0)]);
}
BENCHMARK(BM_JapaneseExpression)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
