// am_scores: runs an acoustic model file through the engine's network
// instance (the executor that the model's kind and the configuration pick,
// the fixed-point LSTM executor by default) over records of input vectors
// read from standard input, one speech segment each, and writes one record
// of int16 score vectors per segment. Each segment starts from a fresh
// network state, as an utterance does. The training recipe uses it to
// compare the exported int8 model with the float model it came from.
//
//   am_scores MODEL [--window W] [--step S] < features.records > scores.records
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "am_train/am_records.h"
#include "cfg_oxa_mlp.h"
#include "mlp_inst.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: am_scores MODEL [--window W] [--step S] < features > scores\n");
    return 2;
  }
  VELM_OXA::CFG_OXA_MLP& cfg = VELM_OXA::CFG_OXA_MLP::get_inst();
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--window" && v >= 1) {
      cfg.wmlp_param_ubbwd_window = v;
    } else if (a == "--step" && v >= 1) {
      cfg.wmlp_param_ubbwd_step = v;
    } else {
      std::fprintf(stderr, "am_scores: bad option %s\n", a.c_str());
      return 2;
    }
  }
  std::ifstream f(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
  Model model;
  if (bytes.empty() ||
      VELM_OXA::mlp_parse_res(bytes.data(), bytes.size(), &model.loader, &model.object) != 0) {
    std::fprintf(stderr, "am_scores: %s is no model the engine loads\n", argv[1]);
    return 1;
  }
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
