// Cost of Russian number normalisation: one whole Process of the number
// engine with the Russian parser, the test word list and the Russian fixture
// grammar over sentences of 10 to 40 words with a number in every ten words
// and the dense worst case of 255 units of number words; the Russian filter
// with a word list of 5,000 words on a sentence without number words; and
// the load of that list. "p95_us" is the 95th percentile of single calls.
//
// Goals on one x86_64 core, Release: the filter within 30 us and the list
// load within 50 ms. The sentences show the matcher's cost growing with the
// number of expressions, as in the English benchmark.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "num_bench_sentence.h"
#include "numbers/post_proc_num_parsers.h"
#include "postproc/c_post_proc_num_engine.h"
#include "postproc/russian_table.h"
#include "request_timer.h"
#include "util/text_encoding.h"
#include "w_postproc/russian_num_words.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

// The grammar once; the test word list in place of any other.
void LoadGrammarAndList() {
  num_bench::LoadFixtureGrammar("russian_numbers.txt",
                                {"NumStrRus", "NumOrdRus", "PercentRus", "TimeRus", "PointRus"},
                                OXA_SOURCE_DIR);
  VELM_OXA::DelRusWordList();
  VELM_OXA::AddRusWordList(rus_test::kRussianWordList);
}

void RunSentence(benchmark::State& state, const std::string& sentence) {
  LoadGrammarAndList();
  num_bench::RunSentence(state, sentence, PP_LANG_RUSSIAN);
}

// Ten-word pieces, each with one number of a kind.
const char* const kPieces[] = {
    "мы купили двести пятьдесят коробок для нашего нового офиса",
    "встреча назначена на двадцать пятого число в большом зале",
    "позвони мне в пять часов семь минут сегодня вечером",
    "цены выросли на пятнадцать процентов за этот долгий год",
};

// Sentences of n words made of the four pieces in turn.
void BM_RussianSentence(benchmark::State& state) {
  std::string s;
  for (int i = 0; i < state.range(0) / 10; ++i) s += std::string(i ? " " : "") + kPieces[i % 4];
  RunSentence(state, s);
}
BENCHMARK(BM_RussianSentence)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Unit(benchmark::kMicrosecond);

// Russian number words up to 255 units with the added "-".
void BM_RussianDense255Units(benchmark::State& state) {
  std::string s = "сто";
  for (size_t units = 4; units + 4 <= 255; units += 4) s += " сто";
  RunSentence(state, s);
}
BENCHMARK(BM_RussianDense255Units)->Unit(benchmark::kMillisecond);

// A word list of 5,000 made-up words of 4 to 12 Cyrillic letters: 50
// words in each of the classes 0 to 99.
const std::string& List5k() {
  static const std::string text = [] {
    std::map<std::string, int> info;
    VELM_OXA::BuildInfoMap(info);
    std::map<int, std::string> names;
    for (const auto& row : info) names[row.second] = row.first;
    std::mt19937 rng(39);
    std::string list;
    for (int id = 0; id < 100; ++id) {
      list += names[id] + "=";
      for (int w = 0; w < 50; ++w) {
        if (w > 0) list += '|';
        const int letters = 4 + static_cast<int>(rng() % 9);
        for (int k = 0; k < letters; ++k) list += Wcs2Utf8(std::wstring(1, 0x430 + rng() % 32));
      }
      list += '\n';
    }
    return list;
  }();
  return text;
}

const char kNoNumbers[] =
    "мы вчера долго гуляли по старому парку и смотрели на птиц у большого пруда";

void BM_RussianFilter5kWithoutNumber(benchmark::State& state) {
  VELM_OXA::DelRusWordList();
  VELM_OXA::AddRusWordList(List5k());
  std::wstring text = Utf82Wcs("-" + std::string(kNoNumbers) + "-");
  for (wchar_t& c : text) c = c == L' ' ? L'-' : c;
  if (VELM_OXA::Rus_Wide.size() != 5000 || VELM_OXA::NeedDoNumProcessRussian(text) != 0) {
    state.SkipWithError("the list is not 5,000 words or a word is in the sentence");
    return;
  }
  int found = 0;
  pp_bench::TimeRequests(state, [&] { found += VELM_OXA::NeedDoNumProcessRussian(text); });
  state.counters["found"] = found;
}
BENCHMARK(BM_RussianFilter5kWithoutNumber)->Unit(benchmark::kMicrosecond);

void BM_RussianListLoad5k(benchmark::State& state) {
  const std::string& list = List5k();
  pp_bench::TimeRequests(state, [&] {
    VELM_OXA::DelRusWordList();
    VELM_OXA::AddRusWordList(list);
  });
  state.counters["words"] = static_cast<double>(VELM_OXA::Rus_Wide.size());
}
BENCHMARK(BM_RussianListLoad5k)->Unit(benchmark::kMillisecond);

}  // namespace
