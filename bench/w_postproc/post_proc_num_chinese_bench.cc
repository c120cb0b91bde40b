// Cost of Chinese number normalisation: one whole Process of the number
// engine with the Chinese parser and the Chinese fixture grammar over a
// sentence of 20 characters with a date, a time, a number and a percentage,
// the same length without numbers, and one expression of each kind in a
// short sentence. "p95_us" is the 95th percentile of single calls.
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
  num_bench::LoadFixtureGrammar("chinese_numbers.txt",
                                {"NumStr", "NumSeq", "Date", "Time", "Fraction",
                                 "PersonalInformation", "MathSymbol", "LicensePlate"},
                                OXA_SOURCE_DIR);
  num_bench::RunSentence(state, sentence, PP_LANG_CHINESE);
}

void BM_ChineseSentenceWithNumbers(benchmark::State& state) {
  RunSentence(state, "会 在 三 月 五 日 三 点 半 开 有 三 百 人 来 占 百 分 之 五");
}
BENCHMARK(BM_ChineseSentenceWithNumbers)->Unit(benchmark::kMicrosecond);

void BM_ChineseSentenceWithoutNumbers(benchmark::State& state) {
  RunSentence(state, "会 在 下 周 的 下 午 开 始 有 很 多 人 来 占 了 大 半 的 位");
}
BENCHMARK(BM_ChineseSentenceWithoutNumbers)->Unit(benchmark::kMicrosecond);

// 0 a number, 1 a date, 2 a time, 3 a percentage, 4 a personal number.
void BM_ChineseExpression(benchmark::State& state) {
  static const char* const kSentences[] = {
      "我 有 三 百 个 苹 果", "会 在 二 零 一 八 年 三 月 五 日 开", "会 在 三 点 十 五 分 开",
      "占 了 百 分 之 五 的 人", "打 电 话 一 三 八 给 他"};
  RunSentence(state, kSentences[state.range(0)]);
}
BENCHMARK(BM_ChineseExpression)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
