// Whole-file recognition of held-out voices' command sentences with the
// bundled English model and the demo grammar's network, through the public
// interface: with the engine brought up and the resources loaded in every
// iteration, and on a loaded engine under the tools' settings and with the
// session settings the bundled models/en/oxa.cfg adds (its warp lanes'
// rescue and its rejection settings: what a user of the model pays), also
// with one and two decodes under warp factors beside the unwarped one.
// Beside it, when the build found it, PocketSphinx on the same audio and the
// same grammar (as its finite-state grammar), with and without its model
// load. The counter "rtf" is the time per second of audio (the real-time
// factor). The engine's times include the decoder's filler path, the free
// phone loop its confidence ("cf") is measured against, which always runs
// beside the search (bench/w_dec/phone_loop_bench.cc times it alone).
//
// A stream's tail: the English settings normalise features with a running
// mean, so features, scores and decoding advance with every write and little
// is left for the end of a stream. One command (2.3 s, with 0.3 s of silence
// before and after it, as the English model test streams it) is recognised
// written in one call, and streamed in 100 ms blocks; the counters
// "whole_ms" (the one write, the last-block call and the final result),
// "tail_ms" (the stream's last block, the last-block call and the final
// result; the blocks before it untimed) and their ratio "tail_over_whole",
// which should stay at 0.3 or below.
//
// Warp lanes as a rescue (woxa_param_warp_rescue): the lanes decode an
// utterance only after its end, so what they cost is a wait at the end. The
// same command streamed without lanes and with rescuing lanes under a
// threshold every utterance is below (the lanes always run); the counters
// "plain_tail_ms", "rescue_tail_ms" and the time the rescue adds at the end,
// "added_ms". The whole-file cases with a rescue at the rejection threshold
// 3250 give what the lanes cost on these voices, where few utterances are
// rescued.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "en_resources/en_resources.h"
#include "w_oxa/w_oxa.h"
#include "wfst_writer/wfst_writer.h"

#ifdef OXA_POCKETSPHINX_MODEL
#include <pocketsphinx.h>
#endif

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The inputs, written once: the utterances' samples, the network and
// oxa.cfg in a fresh directory (removed at exit), and the grammar as a
// PocketSphinx finite-state grammar; the streamed command with its silence.
// `error` says what is missing.
struct Inputs {
  // The session settings models/en/oxa.cfg adds for a user of the bundled
  // model: its warp lanes' rescue and its rejection settings.
  std::vector<std::pair<std::string, std::string>> bundled;
  std::vector<std::string> pcm;
  double seconds = 0;
  std::string stream;
  std::string dir, error;
  Inputs() {
    const std::string in = OXA_EN_INPUTS;
    error = read_file(in + "/missing.txt");
    if (!error.empty()) return;
    std::istringstream cfg(read_file(OXA_EN_CFG));
    for (std::string line; std::getline(cfg, line);) {
      const size_t eq = line.find(" = ");
      const std::string name = line.substr(0, eq);
      if (eq != std::string::npos &&
          (name.rfind("woxa_param_warp_", 0) == 0 || name == "wfea_param_warp_type" ||
           name.rfind("woxa_param_reject_", 0) == 0))
        bundled.emplace_back(name, line.substr(eq + 3));
    }
    if (bundled.empty()) {
      error = std::string("no warp lanes or rejection settings in ") + OXA_EN_CFG;
      return;
    }
    for (int n = 1;; ++n) {
      const std::string p =
          en_resources::wav_samples(read_file(in + "/utt" + std::to_string(n) + ".wav"));
      if (p.empty()) break;
      seconds += double(p.size()) / 32000.0;
      pcm.push_back(p);
    }
    if (pcm.size() < 4 || read_file(in + "/utt4.txt") != "set the timer to five minutes\n") {
      error = "no utterance 4, \"set the timer to five minutes\"";
      return;
    }
    const std::string silence(9600, '\0');
    stream = silence + pcm[3] + silence;
    en_resources::WordGraph graph;
    std::string network;
    const en_resources::Dictionary dict =
        en_resources::parse_dictionary(read_file(in + "/dict.txt"));
    if (!en_resources::word_graph(read_file(OXA_EN_GRAMMAR), &graph, &error) ||
        !en_resources::network(dict, graph, &network, &error))
      return;
    char tmpl[] = "/tmp/en_model_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      error = "no temporary directory";
      return;
    }
    dir = tmpl;
    if (!wfst_writer::WfstWriter::WriteFile(dir + "/network.bin", network) ||
        !wfst_writer::WfstWriter::WriteFile(dir + "/oxa.cfg", en_resources::oxa_cfg(3)) ||
        !wfst_writer::WfstWriter::WriteFile(dir + "/grammar.fsg", fsg(graph)))
      error = "cannot write into " + dir;
  }
  ~Inputs() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  // One final node (the demo grammar's): PocketSphinx grammars have one.
  static std::string fsg(const en_resources::WordGraph& g) {
    int states = 0;
    for (const auto& a : g.arcs) states = std::max({states, a.from + 1, a.to + 1});
    std::string out = "FSG_BEGIN commands\nNUM_STATES " + std::to_string(states) +
                      "\nSTART_STATE 0\nFINAL_STATE " + std::to_string(g.finals.at(0)) + "\n";
    for (const auto& a : g.arcs)
      out += "TRANSITION " + std::to_string(a.from) + " " + std::to_string(a.to) + " 1.0 " +
             a.word + "\n";
    return out + "FSG_END\n";
  }
};

const Inputs& inputs() {
  static const Inputs in;
  return in;
}

OxaResSet key(const char* type, int id) {
  OxaResSet k{};
  k.nResID = id;
  std::strncpy(k.szResType, type, sizeof k.szResType - 1);
  return k;
}

// The engine with the model and the network loaded.
struct Engine {
  void* handle = nullptr;
  OxaInterface* oxa = nullptr;
  std::vector<OxaResSet> set = {key("MLP_XN", 1), key("WFST", 2)};
  // Settings of every session, set before its start.
  std::vector<std::pair<std::string, std::string>> params;
  bool ok = false;
  explicit Engine(const std::string& dir) {
    if (wOxaInitialize(&handle, dir.c_str()) != 0) return;
    oxa = static_cast<OxaInterface*>(handle);
    const std::string paths[] = {OXA_EN_MODEL, dir + "/network.bin"};
    for (size_t i = 0; i < set.size(); ++i)
      if (oxa->wOxaResourceAdd(set[i], paths[i].c_str(), "FromFile", 0,
                               uint32_t(std::filesystem::file_size(paths[i])), nullptr, 0, 0) != 0)
        return;
    ok = true;
  }
  ~Engine() {
    for (auto it = set.rbegin(); it != set.rend(); ++it) oxa->wOxaResourceDelete(*it);
    if (handle != nullptr) wOxaUninitialize(handle);
  }
  // A session started on the resources; null when it cannot be.
  OxaInstBase* start() {
    OxaInstBase* s = nullptr;
    if (oxa->wOxaCreate(&s) != 0) return nullptr;
    bool good = true;
    for (const auto& p : params)
      good = good && s->wOxaSetParameter(p.first.c_str(), p.second.c_str()) == 0;
    if (good && s->wOxaStart(set.data(), int(set.size())) == 0) return s;
    oxa->wOxaDestroy(s);
    return nullptr;
  }
  // Writes the bytes of `pcm` from `from` to `to` in blocks of `block`.
  static bool write(OxaInstBase* s, const std::string& pcm, size_t block, size_t from, size_t to) {
    bool good = true;
    for (size_t at = from; good && at < to; at += block)
      good = s->wOxaWrite(pcm.data() + at, int(std::min(block, to - at)), OXA_AUDIO_CONTINUE) == 0;
    return good;
  }
  // The last-block call and the final result: whether it holds a sentence.
  static bool finish(OxaInstBase* s) {
    OxaResult_* r = nullptr;
    const bool good = s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST) == 0 &&
                      s->wOxaGetResult(&r, "htk") == 0 && r != nullptr && r->count > 0;
    if (good) benchmark::DoNotOptimize(r->elements[0].value);
    return good;
  }
  void end(OxaInstBase* s) {
    s->wOxaStop();
    oxa->wOxaDestroy(s);
  }
  using Clock = std::chrono::steady_clock;
  // A session fed `pcm` in blocks of `block` bytes; `tail` gets the time of
  // its last block, the last-block call and the final result (with one block
  // of all of `pcm`, the time of the whole). Whether every call went well.
  bool stream(const std::string& pcm, size_t block, Clock::duration* tail) {
    OxaInstBase* s = start();
    if (s == nullptr) return false;
    const size_t last = (pcm.size() - 1) / block * block;  // where the last block starts
    bool good = write(s, pcm, block, 0, last);
    const Clock::time_point t0 = Clock::now();
    good = good && write(s, pcm, block, last, pcm.size()) && finish(s);
    *tail = Clock::now() - t0;
    end(s);
    return good;
  }
  bool recognise(const std::string& pcm) {
    OxaInstBase* s = start();
    if (s == nullptr) return false;
    const bool good = write(s, pcm, 640, 0, pcm.size()) && finish(s);
    end(s);
    return good;
  }
};

void rtf(benchmark::State& state) {
  state.counters["rtf"] =
      benchmark::Counter(inputs().seconds, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_EngineWholeFileWithLoad(benchmark::State& state) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  for (auto _ : state) {
    Engine e(inputs().dir);
    for (const std::string& p : inputs().pcm)
      if (!e.ok || !e.recognise(p)) return state.SkipWithError("the engine failed");
  }
  rtf(state);
}
BENCHMARK(BM_EngineWholeFileWithLoad)->Unit(benchmark::kMillisecond);

// `bundled`: the settings models/en/oxa.cfg adds (Inputs::bundled) on top of
// the tools' (en_resources --oxa-cfg: no lanes, no rejection).
void BM_EngineWholeFile(benchmark::State& state, bool bundled) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  Engine e(inputs().dir);
  if (!e.ok) return state.SkipWithError("the engine failed");
  if (bundled) e.params = inputs().bundled;
  for (auto _ : state)
    for (const std::string& p : inputs().pcm)
      if (!e.recognise(p)) return state.SkipWithError("the engine failed");
  rtf(state);
}
BENCHMARK_CAPTURE(BM_EngineWholeFile, tools_settings, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineWholeFile, bundled_settings, true)->Unit(benchmark::kMillisecond);

// The same with decodes under warp factors beside the unwarped one
// (woxa_param_warp_factors): each factor adds a feature instance, a network
// and a decoder fed the same audio, so "rtf" here beside the case above is
// the lanes' cost; with a rescue threshold (`rescue` other than "0") the
// lanes decode only the utterances whose sentence score is below it, after
// their end.
void BM_EngineWholeFileWarped(benchmark::State& state, const char* factors, const char* rescue) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  Engine e(inputs().dir);
  if (!e.ok) return state.SkipWithError("the engine failed");
  e.params = {{"woxa_param_warp_factors", factors}, {"woxa_param_warp_rescue", rescue}};
  for (auto _ : state)
    for (const std::string& p : inputs().pcm)
      if (!e.recognise(p)) return state.SkipWithError("the engine failed");
  rtf(state);
}
BENCHMARK_CAPTURE(BM_EngineWholeFileWarped, one_lane, "1.09", "0")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineWholeFileWarped, two_lanes, "1.06 1.12", "0")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineWholeFileWarped, two_lanes_rescue_3250, "0.94 1.06", "3250")
    ->Unit(benchmark::kMillisecond);

// The block of the streamed benchmarks: 100 ms of audio.
const size_t kStreamBlock = 3200;

// Each iteration recognises the command written whole, then streamed; the
// iteration's time is the stream's tail.
void BM_EngineStreamTail(benchmark::State& state, bool bundled) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  Engine e(inputs().dir);
  if (!e.ok) return state.SkipWithError("the engine failed");
  if (bundled) e.params = inputs().bundled;
  const std::string& pcm = inputs().stream;
  std::chrono::duration<double, std::milli> whole{0}, tail{0};
  for (auto _ : state) {
    Engine::Clock::duration w{}, t{};
    if (!e.stream(pcm, pcm.size(), &w) || !e.stream(pcm, kStreamBlock, &t))
      return state.SkipWithError("the engine failed");
    whole += w;
    tail += t;
    state.SetIterationTime(std::chrono::duration<double>(t).count());
  }
  state.counters["whole_ms"] =
      benchmark::Counter(whole.count(), benchmark::Counter::kAvgIterations);
  state.counters["tail_ms"] = benchmark::Counter(tail.count(), benchmark::Counter::kAvgIterations);
  state.counters["tail_over_whole"] = tail.count() / whole.count();
}
BENCHMARK_CAPTURE(BM_EngineStreamTail, tools_settings, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineStreamTail, bundled_settings, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The stream's tail (its last block, the last-block call and the final
// result) without lanes and with lanes that rescue every utterance: the
// iteration's time is the rescued tail.
void BM_EngineRescueTail(benchmark::State& state, const char* factors) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  Engine e(inputs().dir);
  if (!e.ok) return state.SkipWithError("the engine failed");
  const std::string& pcm = inputs().stream;
  const std::vector<std::pair<std::string, std::string>> rescue = {
      {"woxa_param_warp_factors", factors},
      {"woxa_param_warp_choice", "1"},
      {"woxa_param_warp_rescue", "2147483647"}};
  std::chrono::duration<double, std::milli> tails[2] = {};
  for (auto _ : state) {
    std::chrono::duration<double> rescued{0};
    for (int k = 0; k < 2; ++k) {
      e.params = k == 0 ? decltype(rescue){} : rescue;
      Engine::Clock::duration t{};
      if (!e.stream(pcm, kStreamBlock, &t)) return state.SkipWithError("the engine failed");
      tails[k] += t;
      if (k == 1) rescued = t;
    }
    state.SetIterationTime(rescued.count());
  }
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["plain_tail_ms"] = benchmark::Counter(tails[0].count(), avg);
  state.counters["rescue_tail_ms"] = benchmark::Counter(tails[1].count(), avg);
  state.counters["added_ms"] = benchmark::Counter(tails[1].count() - tails[0].count(), avg);
}
BENCHMARK_CAPTURE(BM_EngineRescueTail, one_lane, "1.06")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineRescueTail, two_lanes, "0.94 1.06")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifdef OXA_POCKETSPHINX_MODEL
ps_decoder_t* pocketsphinx() {
  const std::string fsg = inputs().dir + "/grammar.fsg";
  cmd_ln_t* cfg =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", OXA_POCKETSPHINX_MODEL, "-dict",
                  OXA_POCKETSPHINX_DICT, "-fsg", fsg.c_str(), "-logfn", "/dev/null", nullptr);
  if (cfg == nullptr) return nullptr;
  ps_decoder_t* ps = ps_init(cfg);
  cmd_ln_free_r(cfg);
  return ps;
}

bool ps_recognise(ps_decoder_t* ps, const std::string& pcm) {
  if (ps_start_utt(ps) < 0) return false;
  ps_process_raw(ps, reinterpret_cast<const int16*>(pcm.data()), pcm.size() / 2, FALSE, TRUE);
  if (ps_end_utt(ps) < 0) return false;
  int32 score = 0;
  benchmark::DoNotOptimize(ps_get_hyp(ps, &score));
  return true;
}

void BM_PocketSphinxWholeFileWithLoad(benchmark::State& state) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  for (auto _ : state) {
    ps_decoder_t* ps = pocketsphinx();
    if (ps == nullptr) return state.SkipWithError("PocketSphinx failed");
    for (const std::string& p : inputs().pcm) ps_recognise(ps, p);
    ps_free(ps);
  }
  rtf(state);
}
BENCHMARK(BM_PocketSphinxWholeFileWithLoad)->Unit(benchmark::kMillisecond);

void BM_PocketSphinxWholeFile(benchmark::State& state) {
  if (!inputs().error.empty()) return state.SkipWithError(inputs().error.c_str());
  ps_decoder_t* ps = pocketsphinx();
  if (ps == nullptr) return state.SkipWithError("PocketSphinx failed");
  for (auto _ : state)
    for (const std::string& p : inputs().pcm) ps_recognise(ps, p);
  ps_free(ps);
  rtf(state);
}
BENCHMARK(BM_PocketSphinxWholeFile)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
