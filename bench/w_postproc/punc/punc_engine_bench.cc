// The punctuation engine over one segment of 200 words with a mark after
// every word (the designed model: each word's class is fixed), against the
// model alone on the same words: own_us is the engine's own time per call
// (ranking, rules, slot inserts), own_share that time over the model's.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blstm_inst.h"
#include "postproc/b_lstm_resource_mgr.h"
#include "postproc/c_post_proc_punc_engine.h"
#include "punc_writer/punc_designed_model.h"
#include "punc_writer/punc_model_writer.h"

namespace {

const LanguageType kEnglish = static_cast<LanguageType>(1);

// The designed ASCII model added for English once.
void LoadModel() {
  static const bool done = [] {
    punc_writer::PuncModelWriter w;
    std::string err;
    if (!w.Build(punc_writer::DesignedModel(false), punc_writer::Options(), &err)) std::abort();
    char tmpl[] = "/tmp/oxa_punc_engine_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    close(fd);
    if (!w.WriteFile(tmpl, &err)) std::abort();
    BLstmResourceMgr* mgr = BLstmResourceMgr::GetInstance();
    const int rc = mgr->ResourceAdd(tmpl, "BILSTM_PUNC", kEnglish, 0);
    std::remove(tmpl);
    if (rc != 0) std::abort();
    mgr->setResAddFlag(kEnglish);
    return true;
  }();
  (void)done;
}

// Words whose classes are the four marks, in turn.
std::vector<std::string> Words(int n) {
  static const char* const kMarked[] = {"today", "weather", "very", "good", "is", "what"};
  std::vector<std::string> words;
  for (int i = 0; i < n; ++i) words.push_back(kMarked[i % 6]);
  return words;
}

cn::CnNet Net(const std::vector<std::string>& words) {
  cn::CnNet net;
  auto slot = [&](const std::string& w, int32_t t) {
    cn::PPSlotCell c;
    c.szWord = w;
    c.nStartPos = t;
    c.nEndPos = t + 50;
    net.push_back(cn::CnSlot{c});
  };
  slot("<s>", 0);
  for (size_t i = 0; i < words.size(); ++i) slot(words[i], int32_t(100 * (i + 1)));
  slot("</s>", int32_t(100 * (words.size() + 1)));
  return net;
}

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Each iteration runs the model alone and then the engine (which runs the
// model again) on the same words, timed in thread CPU time; the counters
// give the engine's own time per call and its share of the model's time.
void BM_EngineSegment(benchmark::State& state) {
  LoadModel();
  VELM_OXA::CPostProcPuncEngine engine(kEnglish);
  VELM_OXA::CBLstmInst inst;
  if (inst.Initialize("BILSTM_PUNC") != 0) std::abort();
  inst.SetParam("1", VELM_OXA::LSTM_PARA_CALC_TYPE);
  inst.SetParam("0.3", VELM_OXA::LSTM_PARA_PRIOR_RATE);
  inst.SetParam("0.847,0.082,0.035,0.012,0.024", VELM_OXA::LSTM_PARA_PRIOR_VALUE);
  const std::vector<std::string> words = Words(int(state.range(0)));
  const cn::CnNet source = Net(words);
  ConfigInfo cfg;
  cfg.languagetype = kEnglish;
  bool carry = false;
  std::string text;
  std::vector<float> extras;
  std::vector<std::vector<float>> probs;
  double modelTime = 0.0, engineTime = 0.0;
  size_t marks = 0;
  for (auto _ : state) {
    cn::CnNet net = source;
    engine.Reset();
    const double t0 = ThreadSeconds();
    inst.Process_bilstm_punc(words, extras, probs);
    benchmark::DoNotOptimize(probs.data());
    const double t1 = ThreadSeconds();
    const int rc = engine.Process(net, cfg, kEnglish, 1, carry, text, false, false);
    benchmark::DoNotOptimize(net.data());
    const double t2 = ThreadSeconds();
    if (rc != 0) std::abort();
    modelTime += t1 - t0;
    engineTime += t2 - t1;
    state.SetIterationTime(t2 - t0);
    marks = net.size() - source.size();
  }
  const double n = double(state.iterations());
  state.counters["marks"] = double(marks);
  state.counters["model_us"] = modelTime / n * 1e6;
  state.counters["own_us"] = (engineTime - modelTime) / n * 1e6;
  state.counters["own_share"] = (engineTime - modelTime) / modelTime;
}
BENCHMARK(BM_EngineSegment)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
