// The rescoring pass (wRescoreBuild and wRescoreGetResult) on generated
// decoder-like lattices with synthetic models of 100k unigrams (order 3:
// 1M bigrams, 1M trigrams; order 4: also 1M 4-grams), the model files in the
// page cache.
//
// Lattices: n nodes in time order, k arcs leaving each node for one of the
// next three nodes, words of a sampled word stream around the arc's target
// (so neighbouring arcs share words, as alternative segmentations do), one
// arc in ten without a word.
//
// BM_Pass/n/k/order: build and one-best result per lattice; counters: states
// (histories), n-grams, expanded arcs, rescored (0 when the lattice is
// outside the pass's limits or the expansion outgrew its own: `code`).
// BM_Stages/n/k/order: the stages of one lattice timed one by one (epsilon
// removal, copy, expansion, lookup, spelling and copy out, one-best, N-best),
// in milliseconds; the stages run whatever the pass's size limits say.
// BM_Budget300x3: 300 nodes, 3 arcs per node, order 3, 200 different
// lattices: p50, p95 and worst build plus result in milliseconds, wall and
// thread CPU time.
// BM_Limit*: time until a pathological lattice meets a 16015 limit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "epsilon_removal.h"
#include "log/log_destination.h"
#include "res/general_resource_link.h"
#include "res_loader/lm_res_parser.h"
#include "res_loader/res_loader_lm.h"
#include "res_writer/arpa_reader.h"
#include "res_writer/arpa_synthetic.h"
#include "res_writer/lm_trie_writer.h"
#include "rescore_inst.h"
#include "rescore_lattice.h"
#include "wfst/word_syms_res.h"

namespace {

using VELM_OXA::RescoreInst;

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of this thread in milliseconds (on a shared machine the wall time
// also counts the waits for a core).
double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// One converted model, its word table (id 0 no word, then the model's words,
// the marker last) and a word stream of sampled highest-order n-grams.
struct Model {
  std::string path;
  VELM_OXA::ResLoader_Lm loader{nullptr};
  VELM_OXA::Res* res = nullptr;
  std::vector<std::string> texts;
  WordSymsRes words;
  std::vector<int> stream;
  bool ok = false;

  Model(int order, const std::vector<uint64_t>& counts) {
    char tmpl[] = "/tmp/rescore_pass_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return;
    close(fd);
    path = tmpl;
    res_writer::ArpaModel model;
    res_writer::LmConversion conv;
    std::string err;
    if (!res_writer::read_arpa(res_writer::synthetic_arpa(static_cast<uint64_t>(order), counts),
                               &model, &err))
      return;
    texts.push_back("<eps>");
    texts.insert(texts.end(), model.vocab.begin(), model.vocab.end());
    texts.push_back("#marker");
    if (!res_writer::arpa_to_lm(model, &texts, &conv, &err) ||
        !res_writer::write_lm_file(path, conv.spec))
      return;
    RES_SET key = VELM_OXA::make_res_set(1, "LM");
    loader.create_res(res, key, path.c_str());
    if (loader.load(res, path.c_str(), 0, 1, key, nullptr, 0) != 0) return;
    words.wordCount = static_cast<int32_t>(texts.size());
    for (const std::string& t : texts) words.words.push_back(t.c_str());
    std::mt19937 rng(7);
    const res_writer::ArpaOrder& top = model.orders[static_cast<size_t>(order - 1)];
    while (stream.size() < 200000) {
      const size_t i = rng() % top.size();
      for (int j = 0; j < order; ++j)
        stream.push_back(1 + static_cast<int>(top.words[i * static_cast<size_t>(order) + j]));
    }
    ok = true;
  }
  ~Model() {
    if (res != nullptr) loader.unload(res);
    if (!path.empty()) std::remove(path.c_str());
  }
  const VELM_OXA::LMResParser* lm() const {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res);
    return link == nullptr ? nullptr : static_cast<const VELM_OXA::LMResParser*>(link->pInnerRes);
  }
};

Model& model(int order) {
  static std::unique_ptr<Model> m3, m4;
  LogDestination::SetLogDestination(-1, nullptr);
  std::unique_ptr<Model>& m = order == 4 ? m4 : m3;
  if (!m) {
    m.reset(order == 4 ? new Model(4, {100000, 1000000, 1000000, 1000000})
                       : new Model(3, {100000, 1000000, 1000000}));
  }
  return *m;
}

struct Arc {
  int from, to, word;
  float am, lm;
};

// A decoder-like lattice of n nodes with k arcs leaving each node.
std::vector<Arc> make_lattice(const Model& m, int n, int k, uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) {
    return static_cast<float>(lo + (hi - lo) * (rng() / 4294967296.0));
  };
  const size_t base = rng() % (m.stream.size() - static_cast<size_t>(n) - 4);
  std::vector<Arc> arcs;
  const int end = n - 1, last = n - 2;
  for (int i = 0; i < last; ++i) {
    for (int j = 0; j < k; ++j) {
      const int to = std::min(last, i + 1 + static_cast<int>(rng() % 3));
      int word = m.stream[base + static_cast<size_t>(to) + rng() % 3];
      if (j > 0 && rng() % 10 == 0) word = 0;
      arcs.push_back({i, to, word, uniform(-20, -1), uniform(-5, 0)});
    }
  }
  arcs.push_back({last, end, m.stream[base + static_cast<size_t>(last)], -5.0f, -1.0f});
  std::stable_sort(arcs.begin(), arcs.end(),
                   [](const Arc& a, const Arc& b) { return a.from < b.from; });
  return arcs;
}

void fill(const std::vector<Arc>& arcs, int n, LatticeVelm<int>* lat) {
  for (const Arc& a : arcs) lat->add_arc(a.from, a.to, a.word, a.am + a.lm, a.am, a.lm, 0, nullptr);
  lat->add_arc(n - 1, 1 - n, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
  lat->nEndNode = n - 1;
}

// A started instance on the model of `order`; null (the benchmark skipped)
// without one.
std::unique_ptr<RescoreInst> started(benchmark::State& state, int order) {
  Model& m = model(order);
  std::unique_ptr<RescoreInst> inst;
  if (m.ok) {
    inst.reset(new RescoreInst());
    inst->config().use_higher_ngram = order == 4;
    RescoreResSet set[2];
    set[0].pRes = const_cast<VELM_OXA::LMResParser*>(m.lm());
    std::snprintf(set[0].szResType, sizeof set[0].szResType, "LM");
    set[1].pRes = &m.words;
    std::snprintf(set[1].szResType, sizeof set[1].szResType, "WORDSYMS");
    if (inst->start(set, 2) != 0) inst.reset();
  }
  if (!inst) state.SkipWithError("no model");
  return inst;
}

void BM_Pass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  const int order = static_cast<int>(state.range(2));
  Model& m = model(order);
  std::unique_ptr<RescoreInst> inst = started(state, order);
  if (!inst) return;
  std::vector<std::vector<Arc>> lattices;
  for (uint32_t s = 0; s < 8; ++s) lattices.push_back(make_lattice(m, n, k, 100 + s));
  size_t next = 0;
  int code = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<LatticeVelm<int>> lat(new LatticeVelm<int>());
    fill(lattices[next++ % lattices.size()], n, lat.get());
    inst->reset();
    state.ResumeTiming();
    code = inst->get_lattice_2pass(lat.get());
    wRecResult* out = nullptr;
    int count = 0;
    if (code == 0) code = inst->get_result(&out, &count);
    benchmark::DoNotOptimize(out);
  }
  state.counters["arcs"] = static_cast<double>(lattices[0].size() + 1);
  state.counters["states"] = static_cast<double>(inst->counters().histories);
  state.counters["ngrams"] = static_cast<double>(inst->counters().ngrams);
  state.counters["expanded_arcs"] = static_cast<double>(inst->counters().expandedArcs);
  state.counters["code"] = code;
}

void BM_Stages(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  const int order = static_cast<int>(state.range(2));
  Model& m = model(order);
  std::unique_ptr<RescoreInst> inst = started(state, order);
  if (!inst) return;
  const std::vector<Arc> arcs = make_lattice(m, n, k, 100);
  double eps = 0, copy = 0, expand = 0, lookup = 0, spell = 0, onebest = 0, nbest = 0;
  int code = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LatticeVelm<int> lat;
    fill(arcs, n, &lat);
    inst->reset();
    state.ResumeTiming();
    auto t = std::chrono::steady_clock::now();
    LatticeVelm<int> plain;
    code = inst->removeEpsionArc(&lat, &plain);
    eps += ms_since(t);
    t = std::chrono::steady_clock::now();
    LatticeVelm<VELM_OXA::OtherInfo> rcopy;
    inst->copy_lattice(&plain, &rcopy);
    copy += ms_since(t);
    t = std::chrono::steady_clock::now();
    LatticeVelm<VELM_OXA::OtherInfo> expanded;
    VELM_OXA::NgramHistoryMap histories;
    VELM_OXA::NgramArcMap ngrams;
    if (code == 0) code = inst->find_histories(&rcopy, &histories, &expanded);
    if (code == 0) code = inst->recursion_find_ngram(&rcopy, histories, &ngrams, &expanded);
    expand += ms_since(t);
    t = std::chrono::steady_clock::now();
    if (code == 0)
      code = inst->lookup().UpdateNgramScoreToNewArc(ngrams, inst->config().lmscale,
                                                     inst->config().wordpenalty);
    lookup += ms_since(t);
    t = std::chrono::steady_clock::now();
    inst->lattice_2pass().reset();
    if (code == 0) inst->expand_lattice_pernameid(&expanded);
    inst->lattice_2pass().nEndNode = 1;
    spell += ms_since(t);
    t = std::chrono::steady_clock::now();
    if (code == 0) inst->get_onebest_from_lattice();
    onebest += ms_since(t);
    t = std::chrono::steady_clock::now();
    if (code == 0) inst->get_nbest_from_lattice();
    nbest += ms_since(t);
    state.counters["nbest_entries"] = static_cast<double>(inst->result_list().size());
    state.counters["states"] = static_cast<double>(histories.size());
    state.counters["ngrams"] = static_cast<double>(ngrams.size());
    state.counters["expanded_arcs"] = static_cast<double>(expanded.nArcNum);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["eps_ms"] = eps / it;
  state.counters["copy_ms"] = copy / it;
  state.counters["expand_ms"] = expand / it;
  state.counters["lookup_ms"] = lookup / it;
  state.counters["spell_copy_ms"] = spell / it;
  state.counters["onebest_ms"] = onebest / it;
  state.counters["nbest_ms"] = nbest / it;
  state.counters["search_items"] = static_cast<double>(inst->counters().searchItems);
  state.counters["code"] = code;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({300, 3, 3});  // the size of the latency budget
  for (int order : {3, 4})
    for (int n : {100, 1000, 4000, 7999})
      for (int k : {2, 5, 10}) b->Args({n, k, order});
}
BENCHMARK(BM_Pass)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stages)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Budget300x3(benchmark::State& state) {
  Model& m = model(3);
  std::unique_ptr<RescoreInst> inst = started(state, 3);
  if (!inst) return;
  std::vector<double> times, cpu;
  for (auto _ : state) {
    for (uint32_t s = 0; s < 200; ++s) {
      LatticeVelm<int> lat;
      fill(make_lattice(m, 300, 3, 1000 + s), 300, &lat);
      inst->reset();
      const auto t = std::chrono::steady_clock::now();
      const double c = thread_cpu_ms();
      int code = inst->get_lattice_2pass(&lat);
      wRecResult* out = nullptr;
      int count = 0;
      if (code == 0) code = inst->get_result(&out, &count);
      cpu.push_back(thread_cpu_ms() - c);
      times.push_back(ms_since(t));
      if (code != 0) state.SkipWithError("pass failed");
    }
  }
  for (auto* v : {&times, &cpu}) std::sort(v->begin(), v->end());
  state.counters["p50_ms"] = times[times.size() / 2];
  state.counters["p95_ms"] = times[times.size() * 95 / 100];
  state.counters["max_ms"] = times.back();
  state.counters["p50_cpu_ms"] = cpu[cpu.size() / 2];
  state.counters["p95_cpu_ms"] = cpu[cpu.size() * 95 / 100];
  state.counters["max_cpu_ms"] = cpu.back();
}
BENCHMARK(BM_Budget300x3)->Iterations(1)->Unit(benchmark::kMillisecond);

// Time until a lattice meets a limit: `make` builds it, the build's code is
// reported.
template <class Make>
void limit_bench(benchmark::State& state, Make make) {
  std::unique_ptr<RescoreInst> inst = started(state, 3);
  if (!inst) return;
  int code = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LatticeVelm<int> lat;
    make(&lat);
    state.ResumeTiming();
    code = inst->get_lattice_2pass(&lat);
  }
  state.counters["code"] = code;
}

// 3000 words then 3000 words: nine million histories of two words.
void BM_LimitHistories(benchmark::State& state) {
  limit_bench(state, [](LatticeVelm<int>* lat) {
    for (int w = 0; w < 3000; ++w) lat->add_arc(0, 1, 1 + w, -1, -1, 0, 0, nullptr);
    for (int w = 0; w < 3000; ++w) lat->add_arc(1, 2, 1 + w, -1, -1, 0, 0, nullptr);
    lat->add_arc(2, 3, 5, -1, -1, 0, 0, nullptr);
    lat->add_arc(3, -3, 0, 0, 0, 0, 0, nullptr);
    lat->nEndNode = 3;
  });
}
BENCHMARK(BM_LimitHistories)->Unit(benchmark::kMillisecond);

// 1000 words then 999 parallel arcs: a million expanded arcs.
void BM_LimitArcs(benchmark::State& state) {
  limit_bench(state, [](LatticeVelm<int>* lat) {
    lat->add_arc(0, 1, 1, -1, -1, 0, 0, nullptr);
    for (int w = 0; w < 1000; ++w) lat->add_arc(1, 2, 2 + w, -1, -1, 0, 0, nullptr);
    for (int j = 0; j < 999; ++j) lat->add_arc(2, 3, 7, -1.0f - j, -1.0f - j, 0, 0, nullptr);
    lat->add_arc(3, -3, 0, 0, 0, 0, 0, nullptr);
    lat->nEndNode = 3;
  });
}
BENCHMARK(BM_LimitArcs)->Unit(benchmark::kMillisecond);

// 24 epsilon diamonds whose later path is the better: the closure doubles.
void BM_LimitEpsilonClosure(benchmark::State& state) {
  limit_bench(state, [](LatticeVelm<int>* lat) {
    const int diamonds = 24;
    for (int i = 0; i < diamonds; ++i) {
      const int a = 3 * i;
      lat->add_arc(a, a + 1, 0, -2, -2, 0, 0, nullptr);
      lat->add_arc(a, a + 2, 0, -1, -1, 0, 0, nullptr);
      lat->add_arc(a + 1, a + 3, 0, 0, 0, 0, 0, nullptr);
      lat->add_arc(a + 2, a + 3, 0, 0, 0, 0, 0, nullptr);
    }
    const int last = 3 * diamonds;
    lat->add_arc(last, last + 1, 5, -1, -1, 0, 0, nullptr);
    lat->add_arc(last + 1, -(last + 1), 0, 0, 0, 0, 0, nullptr);
    lat->nEndNode = last + 1;
  });
}
BENCHMARK(BM_LimitEpsilonClosure)->Unit(benchmark::kMillisecond);

}  // namespace
