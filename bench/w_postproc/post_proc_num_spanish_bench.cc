// Cost of Spanish number normalisation: one whole Process of the number
// engine with the Spanish parser and the Spanish fixture grammar (cardinals,
// decimals, fractions, ordinals, clock times) over a 20-word sentence with a
// cardinal and a time, and one with five expressions of four kinds. "p95_us"
// is the 95th percentile of single calls.
//
// Goal on one x86_64 core, Release: within the number engine's budget, a
// sentence with numbers within 0.5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "num_bench_sentence.h"
#include "postproc/c_post_proc_num_engine.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumEngine;

void LoadGrammar() {
  num_bench::LoadFixtureGrammar(
      "spanish.txt",
      {"NumStrSpanish", "DecimalSpanish", "FractionSpanish", "NumTimeSpanish", "NumOrdSpanish"},
      OXA_SOURCE_DIR);
}

const char kSpanish[] =
    "quiero pedir dos mil quinientos libros de papel para la oficina y llegan a las tres y cuarto "
    "de hoy gracias";
const char kSpanishMixed[] =
    "la primera caja pesa tres coma cinco kilos y la segunda tres cuartos llegan a las tres y "
    "media con doscientos";

void BM_SpanishSentence20(benchmark::State& state) {
  LoadGrammar();
  num_bench::RunSentence(state, state.range(0) == 0 ? kSpanish : kSpanishMixed, PP_LANG_SPANISH);
}
BENCHMARK(BM_SpanishSentence20)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
