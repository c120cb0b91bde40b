// Times one whole Process of the number engine over a copy of a sentence's
// network per call (see request_timer.h for the counters), with the return
// code and the slot count after the pass as counters. Shared by the number
// benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "postproc/c_post_proc_num_engine.h"
#include "request_timer.h"
#include "w_postproc/scripted_num_parser.h"

namespace num_bench {

inline void RunSentence(benchmark::State& state, const std::string& sentence,
                        LanguageType language) {
  const cn::CnNet net = num_test::MakeNet(sentence, language);
  VELM_OXA::CPostProcNumEngine engine;
  bool carry = false;
  std::string carryText;
  int ret = 0;
  size_t slots = 0;
  pp_bench::TimeRequests(state, [&] {
    cn::CnNet copy = net;
    ret = engine.Process(copy, ConfigInfo(), language, 1, carry, carryText, true, true);
    slots = copy.size();
  });
  state.counters["ret"] = ret;
  state.counters["slots"] = static_cast<double>(slots);
}

}  // namespace num_bench
