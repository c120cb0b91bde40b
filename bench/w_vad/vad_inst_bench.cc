// The voice activity decision as the engine session drives it: CPU per
// 320-byte write followed by reads until status 0 (energy, front end,
// network, decision, delivery), at 16 kHz for each network kind and at
// 8 kHz through the speexdsp resampler, reported per 10 ms of audio; the
// resampler alone; and the quality check's work at a speech end after a
// stream of 10, 30 and 60 minutes with a segment every 5 s.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "../../tests/w_vad/vad_test_models.h"
#include "vad_aqc_inst.h"
#include "vad_inst.h"
#include "vad_module_dir.h"
#include "vad_res_mgr.h"
#include "vad_speex_resampler.h"

namespace {

using namespace Kestrum;

struct Model {
  std::unique_ptr<IRes_mgr> mgr;
  const void* inner = nullptr;
  const char* kind = "";
};

// Models of 256-unit layers, as the networks benchmark uses.
const Model& model(int kind) {
  static Model models[3];
  Model& m = models[kind];
  if (m.inner != nullptr) return m;
  vad_set_module_dir("/nonexistent-vad-dir");
  std::mt19937 rng(1);
  std::vector<uint8_t> s;
  if (kind == 0) {
    vad_test::DnnModel d(rng, {256, 256, 2}, 2);
    s = vad_test::encipher(d.writer.section());
    m.kind = "dnn";
  } else if (kind == 1) {
    vad_test::FsmnModel f(rng, 256, 256, 19, 256);
    s = vad_test::encipher(f.writer.section());
    m.kind = "fsmn";
  } else {
    vad_test::LstmModel l(rng, 256, 96, 5, 256);
    s = vad_test::encipher(l.writer.section());
    m.kind = "lstm";
  }
  m.mgr.reset(static_cast<IRes_mgr*>(createVADResMgr()));
  const RES_SET k = vad_test::key(1);
  m.mgr->Res_addM(k, reinterpret_cast<const char*>(s.data()), 0, s.size(), nullptr, 0, 0, nullptr);
  m.inner = dynamic_cast<GeneralResourceLink*>(m.mgr->Res_query(k))->inner;
  return m;
}

std::unique_ptr<VadInst> started(int kind, int rate) {
  CFG_VAD cfg;
  cfg.model_type = model(kind).kind;
  cfg.sampleRate = rate;
  cfg.vad_responsetimeout = 2000000000;  // a stream that never finishes
  cfg.vad_speechend = 2000000000;
  std::unique_ptr<VadInst> v(new VadInst(cfg, SpeexResampler::create_8k_to_16k()));
  tagVadResSet set{"MLP_VAD", model(kind).inner};
  v->start(&set, 1);
  return v;
}

// Ten seconds of tone bursts in noise at `rate`.
std::vector<int16_t> bursts(int rate) {
  std::mt19937 rng(2);
  auto a = vad_test::audio(rng, rate * 10, 6000);
  for (size_t i = 0; i < a.size(); ++i)
    if ((i / (size_t)rate) % 2 == 1) a[i] /= 50;  // every other second quiet
  return a;
}

// arg 0: network kind (0 dnn, 1 fsmn, 2 lstm); arg 1: sample rate.
void BM_WriteAndRead(benchmark::State& state) {
  const int kind = (int)state.range(0), rate = (int)state.range(1);
  auto v = started(kind, rate);
  const auto a = bursts(rate);
  const char* p = reinterpret_cast<const char*>(a.data());
  const size_t bytes = a.size() * 2;
  size_t off = 0;
  char buf[1024];
  int64_t frames = 0;
  for (auto _ : state) {
    if (off + 320 > bytes) off = 0;
    v->push_wav(p + off, 320);
    off += 320;
    for (;;) {
      VadReadStatus st{};
      int got = 0;
      v->read_wav(buf, sizeof buf, got, st);
      if (st.nStatus == 0) break;
    }
    frames += rate == 16000 ? 1 : 2;
  }
  state.SetLabel(std::string(model(kind).kind) + (rate == 8000 ? " 8 kHz" : " 16 kHz"));
  state.counters["per_10ms"] =
      benchmark::Counter((double)frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteAndRead)
    ->Args({0, 16000})
    ->Args({1, 16000})
    ->Args({2, 16000})
    ->Args({0, 8000})
    ->Unit(benchmark::kMicrosecond);

// The resampler alone: 160 samples at 8 kHz (20 ms) a call.
void BM_Resample8kTo16k(benchmark::State& state) {
  auto rs = SpeexResampler::create_8k_to_16k();
  const auto a = bursts(8000);
  int16_t out[400];
  size_t off = 0;
  int64_t units = 0;
  for (auto _ : state) {
    if (off + 160 > a.size()) off = 0;
    uint32_t in_len = 160, out_len = 400;
    rs->process(a.data() + off, &in_len, out, &out_len);
    benchmark::DoNotOptimize(out[0]);
    off += 160;
    units += 2;
  }
  state.counters["per_10ms"] =
      benchmark::Counter((double)units, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Resample8kTo16k)->Unit(benchmark::kMicrosecond);

// The speech-end step (SNR over every energy since the start, then the
// clipping result) after `minutes` of 16 kHz audio delivered in 5 s
// segments, each ended by a last block.
void BM_AqcSpeechEndAfter(benchmark::State& state) {
  const int minutes = (int)state.range(0);
  AqcInst q{CFG_AQC()};
  q.start();
  std::mt19937 rng(3);
  const auto seg = vad_test::audio(rng, 16000 * 5, 4000);
  for (int s = 0; s < minutes * 12; ++s) {
    tagWAQCAudioSamples b{reinterpret_cast<const char*>(seg.data()), (int32_t)seg.size() * 2, 2};
    q.write(b);
  }
  const tagWAQCAudioSamples last{reinterpret_cast<const char*>(seg.data()), 640, 2};
  for (auto _ : state) q.write(last);
  state.counters["energies"] = (double)q.energy_count();
}
BENCHMARK(BM_AqcSpeechEndAfter)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
