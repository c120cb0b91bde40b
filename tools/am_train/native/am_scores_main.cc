// am_scores: runs an acoustic model file through the engine's network
// instance (the convolutional executor for a convolutional model, the
// fixed-point LSTM executor otherwise) over records of input vectors
// read from standard input, one speech segment each, and writes one record
// of int16 score vectors per segment. Each segment starts from a fresh
// network state, as an utterance does. The training recipe uses it to
// compare the exported int8 model with the float model it came from.
//
//   am_scores MODEL [--key KEY] [--window W] [--step S] < features.records > scores.records
//   am_scores MODEL [--key KEY] --dump DIR
//
// KEY deciphers a model file enciphered as the resource manager reads it
// (the bundled models/en/en-am.bin). --dump writes the weights of a
// fixed-point model of the recipe's shape (LSTM layers, then the output
// layer), as floats, to DIR: one little-endian float32 file NAME.f32 per
// weight and DIR/shapes.txt with "NAME ROWS COLS" lines; the recipe starts a
// training from them. The dump also holds the prior vector ("pri") and the
// activation ranges in the writer's max_d order ("max_d"), with which the
// recipe exports the same network again at another calibration.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "am_train/native/am_records.h"
#include "cfg_oxa_mlp.h"
#include "mlp_inst.h"
#include "mlp_writer/mlp_header_cipher.h"
#include "res_loader/mlp_res_cldnn_parser.h"
#include "res_loader/mlp_res_ubrnn_parser.h"
#include "res_loader/mlp_resloader.h"

namespace {

struct Model {
  VELM_OXA::Mlp_resloader* loader = nullptr;
  void* object = nullptr;
  ~Model() {
    if (loader != nullptr) {
      loader->unload(object);
      delete loader;
    }
  }
};

// The float weights of a fixed-point model: int8 value v of a matrix with
// range R stands for v * R / 128.
class WeightDump {
 public:
  explicit WeightDump(std::string dir) : dir_(std::move(dir)) {}

  bool put(const std::string& name, const std::vector<float>& v, int rows, int cols) {
    FILE* f = std::fopen((dir_ + "/" + name + ".f32").c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(v.data(), sizeof(float), v.size(), f) == v.size();
    if (std::fclose(f) != 0 || !ok) return false;
    shapes_ += name + " " + std::to_string(rows) + " " + std::to_string(cols) + "\n";
    return true;
  }
  // Rows of `units` outputs over `inputs` inputs from a padded copy whose
  // runs are `stride` long.
  template <class T>
  static std::vector<float> matrix(const T* m, int units, int inputs, int stride, float range) {
    std::vector<float> v;
    for (int u = 0; u < units; ++u)
      for (int i = 0; i < inputs; ++i) v.push_back(float(m[size_t(u) * stride + i]) * range);
    return v;
  }
  bool finish() {
    FILE* f = std::fopen((dir_ + "/shapes.txt").c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs(shapes_.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
  }

 private:
  std::string dir_;
  std::string shapes_;
};

// Layer l's gate matrices (blocks g, i, f, o), bias and projection, and the
// output layer, of the recipe's shape: layers 0 to N the unidirectional
// layers and the forward top layer, no hidden feed-forward layer.
bool dump_weights(const MLPUBRnnMemResFix& m, const std::string& dir) {
  if (m.nLstmLayers_ < 1 || m.nLstmLayers_ > 6 || m.nDnnLayers_ != 1) return false;
  WeightDump d(dir);
  const int in = m.nInputDim_, out = m.nOutputDim_;
  bool ok = d.put("mean", std::vector<float>(m.pMean_, m.pMean_ + in), 1, in) &&
            d.put("var", std::vector<float>(m.pVar_, m.pVar_ + in), 1, in);
  int inputs = in;
  for (int l = 0; l <= m.nLstmLayers_ && ok; ++l) {
    const RnnLayer<signed char, float>& r = m.layers_[l];
    const float* sc = m.fScale_[l];
    const int cells = r.nCellX_, proj = r.nDimProjNoAlign_ > 0 ? r.nDimProjNoAlign_ : r.nDimProj_;
    std::vector<float> wx, wr, b;
    for (int g = 0; g < 4; ++g) {
      const auto x = WeightDump::matrix(r.pWx_[g], cells, inputs, r.nDimX_, sc[3] / 128.0f);
      const auto h = WeightDump::matrix(r.pWr_[g], cells, proj, r.nDimR_, sc[4] / 128.0f);
      wx.insert(wx.end(), x.begin(), x.end());
      wr.insert(wr.end(), h.begin(), h.end());
      b.insert(b.end(), r.pBias_[g], r.pBias_[g] + cells);
    }
    const std::string n = "layer" + std::to_string(l) + "_";
    ok = d.put(n + "wx", wx, 4 * cells, inputs) && d.put(n + "wr", wr, 4 * cells, proj) &&
         d.put(n + "bias", b, 1, 4 * cells) &&
         d.put(n + "wproj",
               WeightDump::matrix(r.pWproj_, proj, cells, r.nDimProjIn_, sc[5] / 128.0f), proj,
               cells);
    inputs = proj;
  }
  // max_d as the writer takes it and the loader reads it: per record
  // (projection output, input, cell output), then the output layer's input.
  const int records = m.nLstmLayers_ + 2 * m.nBwdLayers_;
  std::vector<float> ranges;
  for (int r = 0; r < records; ++r) {
    const float* sc = m.fScale_[r];
    ranges.insert(ranges.end(), {sc[2], sc[0], sc[1]});
  }
  ranges.push_back(m.fDnnScale_[0][0]);
  ok = ok && d.put("pri", std::vector<float>(m.pPri_, m.pPri_ + out), 1, out) &&
       d.put("max_d", ranges, 1, int(ranges.size()));
  const DnnLayer<signed char, float>& o = m.dnn_[0];
  return ok &&
         d.put("out_w",
               WeightDump::matrix(o.pW_, out, inputs, o.nRows_, m.fDnnScale_[0][1] / 128.0f), out,
               inputs) &&
         d.put("out_b", std::vector<float>(o.pB_, o.pB_ + out), 1, out) && d.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: am_scores MODEL [--window W] [--step S] < features > scores\n");
    return 2;
  }
  VELM_OXA::CFG_OXA_MLP& cfg = VELM_OXA::CFG_OXA_MLP::get_inst();
  std::string key, dump;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--key") {
      key = argv[i + 1];
    } else if (a == "--dump") {
      dump = argv[i + 1];
    } else if (a == "--window" && v >= 1) {
      cfg.wmlp_param_ubbwd_window = v;
    } else if (a == "--step" && v >= 1) {
      cfg.wmlp_param_ubbwd_step = v;
    } else {
      std::fprintf(stderr, "am_scores: bad option %s\n", a.c_str());
      return 2;
    }
  }
  std::ifstream f(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!key.empty()) {
    std::vector<uint8_t> plain(bytes.begin(), bytes.end());
    if (!mlp_writer::mlp_encrypt_section(key, &plain)) {
      std::fprintf(stderr, "am_scores: cannot decipher %s\n", argv[1]);
      return 1;
    }
    bytes.assign(plain.begin(), plain.end());
  }
  Model model;
  if (bytes.empty() ||
      VELM_OXA::mlp_parse_res(bytes.data(), bytes.size(), &model.loader, &model.object) != 0) {
    std::fprintf(stderr, "am_scores: %s is no model the engine loads\n", argv[1]);
    return 1;
  }
  if (!dump.empty()) {
    const auto* base = static_cast<const MLPUBRnnMemResBase*>(model.object);
    const auto* fix = dynamic_cast<const MLPUBRnnMemResFix*>(base);
    // A convolutional model's LSTM part alone is not a model of the recipe's shape.
    if (dynamic_cast<const MLPCldnnMemResFixpoint*>(base) != nullptr) fix = nullptr;
    if (fix == nullptr || !dump_weights(*fix, dump)) {
      std::fprintf(stderr, "am_scores: cannot dump %s to %s\n", argv[1], dump.c_str());
      return 1;
    }
    return 0;
  }
  // The executor types of the engine's settings (wmlp_param_mlp_inst_executor_type).
  const auto* base = static_cast<const MLPUBRnnMemResBase*>(model.object);
  int executor = 1;
  if (dynamic_cast<const MLPCldnnMemResFixpoint*>(base) != nullptr) executor = 5;
  if (dynamic_cast<const MLPCldnnMemResFloat*>(base) != nullptr) executor = 4;
  cfg.wmlp_param_mlp_inst_executor_type = executor;
  std::unique_ptr<VELM_OXA::MlpInst> inst(new VELM_OXA::MlpInst);
  tagMlpResSet set = {1, "MLP_RES_UBRNN", model.object};
  if (inst->start(&set, 1) != 0) {
    std::fprintf(stderr, "am_scores: the executor refuses the model\n");
    return 1;
  }
  const int outputs = inst->get_mlp_out_size();
  std::vector<float> v;
  std::vector<int16_t> scores;
  int32_t rows = 0, cols = 0;
  bool bad = false;
  long n = 0;
  while (am_train::read_record(stdin, &v, &rows, &cols, &bad)) {
    inst->stop();
    if (inst->start(&set, 1) != 0) return 1;
    scores.clear();
    auto drain = [&]() {
      short* out[16];
      int got;
      while ((got = inst->read_mlp_fea(out, 16)) > 0)
        for (int i = 0; i < got; ++i) scores.insert(scores.end(), out[i], out[i] + outputs);
    };
    for (int32_t r = 0; r < rows; ++r) {
      if (inst->push_task(v.data() + size_t(r) * size_t(cols), cols) != 0) {
        std::fprintf(stderr, "am_scores: record %ld: push refused\n", n);
        return 1;
      }
      drain();
    }
    inst->flush_task();
    drain();
    if (!am_train::write_record(stdout, scores.data(), int32_t(scores.size() / size_t(outputs)),
                                outputs)) {
      std::fprintf(stderr, "am_scores: cannot write\n");
      return 1;
    }
    ++n;
  }
  if (bad) {
    std::fprintf(stderr, "am_scores: record %ld is truncated or malformed\n", n);
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
