// am_vad_frames: the frame tool of the voice activity recipe
// (scripts/train_vad.sh). Reads records of 16-bit PCM at 16 kHz (one column)
// from standard input, one stream each, and writes one record per stream
// with one row per 10 ms frame (160 samples), computed by the voice activity
// module's own code:
//
//   am_vad_frames < pcm.records > features.records
//     41 columns: the 40 filter-bank values of the module's front end
//     (natural log; feature frame i, 25 ms from sample 160 i; zeros where the
//     stream is too short for it), then the frame's log energy as the
//     decision takes it, ln(sum of squares / 160 + 1);
//   am_vad_frames --model FILE < pcm.records > pairs.records
//     3 columns: the pair (speech, non-speech) that the network of the
//     "MLP_VAD" model FILE (as the engine loads it) gives the frame, NaN for
//     the last frames, which the module decides without the network, and the
//     log energy;
//   am_vad_frames --segments FILE [NAME=VALUE ...] < pcm.records > segments.records
//     2 columns, one row per speech segment: its first and last frame
//     without margin (nSegFrameNoMargin at its start and end) as the module
//     (wVad*) finds them with the model FILE and the given parameters
//     (wVadSetParameter), writing 320-byte pieces as a session does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "am_train/native/am_records.h"
#include "vad/w_vad.h"
#include "vad_builders.h"
#include "vad_module_dir.h"
#include "vad_res_mgr.h"

namespace {

constexpr int kFrame = 160;
constexpr int kBands = 40;

float log_energy(const int16_t* x) {
  int64_t sum = 0;
  for (int k = 0; k < kFrame; ++k) sum += int64_t(x[k]) * x[k];
  return std::log(float(sum) / float(kFrame) + 1.0f);
}

// The feature frames and energies of one stream.
std::vector<float> features(const std::vector<int16_t>& pcm) {
  const size_t frames = pcm.size() / kFrame;
  std::vector<float> out(frames * (kBands + 1), 0.0f);
  Kestrum::StaticFeatureFB40 front;
  size_t made = 0;
  for (size_t f = 0; f < frames; ++f) {
    front.push_wav(pcm.data() + f * kFrame, kFrame);
    while (front.kept() > 0) {
      const Kestrum::StaticFeatureFBNoCMN* v = front.get_static_ftr_at(-1);
      for (int k = 0; k < kBands; ++k) out[made * (kBands + 1) + k] = v->v[k] / 2048.0f;
      ++made;
      front.pop_frame();
    }
    out[f * (kBands + 1) + kBands] = log_energy(pcm.data() + f * kFrame);
  }
  return out;
}

// The network's pairs and the energies of one stream.
std::vector<float> pairs(Kestrum::BaseBuilder* builder, const void* model,
                         const std::vector<int16_t>& pcm) {
  const size_t frames = pcm.size() / kFrame;
  std::vector<float> out(frames * 3, std::numeric_limits<float>::quiet_NaN());
  builder->start(model);
  size_t decided = 0;
  float buf[2 * 64];
  for (size_t f = 0; f < frames; ++f) {
    const int16_t* x = pcm.data() + f * kFrame;
    out[f * 3 + 2] = log_energy(x);
    bool done = false;
    if (!builder->forward(x, kFrame, false, done)) continue;
    int dim = 0;
    const int n = builder->get_result(buf, 64, dim);
    for (int i = 0; i < n && decided < frames; ++i, ++decided) {
      out[decided * 3] = buf[2 * i];
      out[decided * 3 + 1] = buf[2 * i + 1];
    }
  }
  return out;
}

// The key under which a tool adds the model: from memory, "MLP_VAD".
Kestrum::RES_SET model_key() {
  Kestrum::RES_SET key;
  std::memset(&key, 0, sizeof key);
  key.nResMode = 1;
  key.nResID = 1;
  std::strcpy(key.szResType_, "MLP_VAD");
  std::strcpy(key.szResName_, "vad");
  return key;
}

struct Loaded {
  std::unique_ptr<Kestrum::Res_mgr> mgr;
  std::unique_ptr<Kestrum::BaseBuilder> builder;
  const void* model = nullptr;
};

// Loads FILE as the engine adds an "MLP_VAD" resource and picks the builder
// of its network kind.
bool load(const char* path, Loaded* l) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  Kestrum::vad_set_module_dir("/nonexistent-vad-dir");
  l->mgr.reset(static_cast<Kestrum::Res_mgr*>(static_cast<Kestrum::IRes_mgr*>(createVADResMgr())));
  const Kestrum::RES_SET key = model_key();
  if (l->mgr->Res_addM(key, bytes.data(), 0, bytes.size(), nullptr, 0, 0, nullptr) != 0)
    return false;
  auto* link = dynamic_cast<Kestrum::GeneralResourceLink*>(l->mgr->Res_query(key));
  if (link == nullptr || link->inner == nullptr) return false;
  l->model = link->inner;
  // The builder of the model's kind is the one that accepts it.
  std::unique_ptr<Kestrum::BaseBuilder> kinds[] = {
      std::unique_ptr<Kestrum::BaseBuilder>(new Kestrum::DnnBuild),
      std::unique_ptr<Kestrum::BaseBuilder>(new Kestrum::FsmnBuild),
      std::unique_ptr<Kestrum::BaseBuilder>(new Kestrum::LstmBuild)};
  for (auto& b : kinds) {
    if (b->start(l->model) == 0) {
      l->builder = std::move(b);
      return true;
    }
  }
  return false;
}

int run_segments(const char* path, const std::vector<std::string>& params);

// The segments the module finds in one stream, or false with the code.
bool segments(const Kestrum::RES_SET& key, const std::vector<std::string>& params,
              const std::vector<int16_t>& pcm, std::vector<float>* out, int* code) {
  out->clear();
  void* inst = nullptr;
  if ((*code = wVadCreateInst(&inst)) != 0) return false;
  for (const std::string& p : params) {
    const size_t eq = p.find('=');
    if ((*code = wVadSetParameter(inst, p.substr(0, eq).c_str(), p.substr(eq + 1).c_str())) != 0)
      break;
  }
  if (*code == 0) *code = wVadStart(inst, &key, 1);
  if (*code != 0) {
    wVadDestroyInst(inst);
    return false;
  }
  char buf[1024];
  int begin = -1;
  bool finished = false;
  auto drain = [&]() {
    for (;;) {
      Kestrum::VadReadStatus st;
      int got = 0;
      if (wVadRead(inst, buf, sizeof buf, &got, &st) != 0) return;
      if (st.nStatus == 1) begin = st.nSegFrameNoMargin;
      if (st.nStatus == 3) {
        out->push_back(float(begin));
        out->push_back(float(st.nSegFrameNoMargin));
        begin = -1;
      }
      if (st.nStatus == 4) finished = true;
      if (st.nStatus == 0 || st.nStatus == 4) return;
    }
  };
  const char* bytes = reinterpret_cast<const char*>(pcm.data());
  const size_t size = pcm.size() * 2;
  for (size_t at = 0; at < size && !finished; at += 320) {
    if (wVadWrite(inst, bytes + at, int(std::min<size_t>(320, size - at))) != 0) break;
    drain();
  }
  if (!finished) {
    wVadFlush(inst);
    while (!finished) {
      const size_t before = out->size();
      drain();
      if (!finished && out->size() == before) break;
    }
  }
  wVadStop(inst);
  wVadDestroyInst(inst);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* model_path = nullptr;
  bool segment_mode = false;
  std::vector<std::string> params;
  if (argc == 3 && std::strcmp(argv[1], "--model") == 0) {
    model_path = argv[2];
  } else if (argc >= 3 && std::strcmp(argv[1], "--segments") == 0) {
    model_path = argv[2];
    segment_mode = true;
    for (int i = 3; i < argc; ++i) {
      if (std::strchr(argv[i], '=') == nullptr) {
        std::fprintf(stderr, "am_vad_frames: want NAME=VALUE, got %s\n", argv[i]);
        return 2;
      }
      params.push_back(argv[i]);
    }
  } else if (argc != 1) {
    std::fprintf(stderr,
                 "usage: am_vad_frames [--model FILE | --segments FILE [NAME=VALUE ...]] "
                 "< pcm > frames\n");
    return 2;
  }
  if (segment_mode) return run_segments(model_path, params);
  Loaded loaded;
  if (model_path != nullptr && !load(model_path, &loaded)) {
    std::fprintf(stderr, "am_vad_frames: %s is no voice activity model the engine loads\n",
                 model_path);
    return 1;
  }
  std::vector<int16_t> pcm;
  int32_t rows = 0, cols = 0;
  bool bad = false;
  long n = 0;
  while (am_train::read_record(stdin, &pcm, &rows, &cols, &bad)) {
    if (cols != 1) {
      std::fprintf(stderr, "am_vad_frames: record %ld: want one column\n", n);
      return 1;
    }
    const std::vector<float> v =
        model_path != nullptr ? pairs(loaded.builder.get(), loaded.model, pcm) : features(pcm);
    const int32_t width = model_path != nullptr ? 3 : kBands + 1;
    if (!am_train::write_record(stdout, v.data(), int32_t(v.size() / size_t(width)), width)) {
      std::fprintf(stderr, "am_vad_frames: cannot write\n");
      return 1;
    }
    ++n;
  }
  if (bad) {
    std::fprintf(stderr, "am_vad_frames: record %ld is truncated or malformed\n", n);
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

namespace {

int run_segments(const char* path, const std::vector<std::string>& params) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
  // A directory without Kestrum.cfg: the module runs on its defaults and the
  // parameters given.
  if (bytes.empty() || wVadInitialize("/nonexistent-vad-dir") != 0) {
    std::fprintf(stderr, "am_vad_frames: cannot start the module with %s\n", path);
    return 1;
  }
  const Kestrum::RES_SET key = model_key();
  int code = wVadResourceAdd(&key, bytes.data(), 0, int64_t(bytes.size()));
  if (code != 0) {
    std::fprintf(stderr, "am_vad_frames: the module refuses %s (%d)\n", path, code);
    wVadUninitialize();
    return 1;
  }
  std::vector<int16_t> pcm;
  std::vector<float> out;
  int32_t rows = 0, cols = 0;
  bool bad = false;
  long n = 0;
  int rc = 0;
  while (rc == 0 && am_train::read_record(stdin, &pcm, &rows, &cols, &bad)) {
    if (cols != 1 || !segments(key, params, pcm, &out, &code)) {
      std::fprintf(stderr, "am_vad_frames: record %ld: %s (%d)\n", n,
                   cols != 1 ? "want one column" : "the module refuses the stream", code);
      rc = 1;
    } else if (!am_train::write_record(stdout, out.data(), int32_t(out.size() / 2), 2)) {
      std::fprintf(stderr, "am_vad_frames: cannot write\n");
      rc = 1;
    }
    ++n;
  }
  if (bad) {
    std::fprintf(stderr, "am_vad_frames: record %ld is truncated or malformed\n", n);
    rc = 1;
  }
  wVadResourceDelete(&key);
  wVadUninitialize();
  return rc != 0 ? rc : std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace
