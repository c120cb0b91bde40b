// Times one whole Process of the number engine over a copy of a sentence's
// network per call (see request_timer.h for the counters), with the return
// code and the slot count after the pass as counters; loads a fixture
// grammar for the built-in parsers. Shared by the number benchmarks, whose
// programs run with logging off.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "log/log_destination.h"
#include "postproc/c_post_proc_num_engine.h"
#include "request_timer.h"
#include "w_postproc/scripted_num_parser.h"

namespace num_bench {

inline const bool g_quiet = [] {
  LogDestination::SetLogDestination(-1, "");
  return true;
}();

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

// Loads the fixture grammar `fixture` (tools/num_grammar_writer/grammars/
// under `source`) with `labels` on and the built-in parsers in use, unless it
// is the grammar this function loaded last; aborts when it does not load.
inline void LoadFixtureGrammar(const char* fixture, const std::set<std::string>& labels,
                               const char* source) {
  static std::string loaded;
  if (loaded == fixture) return;
  std::string error;
  const std::vector<uint8_t> bytes =
      num_test::GrammarBytes(num_test::Fixture(fixture, source), &error);
  int fd = -1;
  const bool ok = !bytes.empty() && VELM_OXA::CPostProcNumEngine::LoadResource(
                                        num_test::MemoryFile(&fd, bytes).c_str(), 0) == 0;
  if (fd >= 0) close(fd);
  if (!ok) {
    std::fprintf(stderr, "grammar %s: %s\n", fixture, error.c_str());
    std::abort();
  }
  VELM_OXA::CPostProcNumEngine::s_setProcNumSemantic = labels;
  VELM_OXA::SetNumParseFactory(nullptr);
  loaded = fixture;
}

}  // namespace num_bench
