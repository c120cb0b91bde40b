// Writes the seed corpus of the voice activity loader's fuzz target: one
// small plain (not enciphered) section of each network kind, made by the
// model writer's kinds from fixed generated weights.
//
//   vad_fuzz_seeds DIR
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "mlp_writer/vad_model_kinds.h"

using mlp_writer::FloatMat;

namespace {

// Builds three small voice activity models from generated weights and writes each as a plain
// section. Every matrix is drawn from one generator with a fixed seed, so the order of the rnd
// calls decides the values: inserting a call changes all matrices drawn after it. The shapes must
// fit together as the kind builders expect.
FloatMat rnd(std::mt19937& g, int cols, int rows) {
  FloatMat m(cols, rows);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  for (float& v : m.v) v = d(g);
  return m;
}

bool write(const std::string& path, mlp_writer::VadKind kind, const mlp_writer::MlpFloatModel& in) {
  mlp_writer::VadModelWriter w;
  std::string err;
  if (!mlp_writer::vad_build_model(kind, in, false, &w, &err)) {
    std::fprintf(stderr, "vad_fuzz_seeds: %s\n", err.c_str());
    return false;
  }
  auto s = w.section();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(s.data()), (long)s.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vad_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::mt19937 g(1);
  mlp_writer::MlpFloatModel base;
  // The three models copy this normalisation, so it must be filled before they are made.
  base.vars["mean"] = rnd(g, 40, 1);
  base.vars["var"] = rnd(g, 40, 1);

  mlp_writer::MlpFloatModel dnn = base;
  dnn.vars["weights12"] = rnd(g, 32, 440);
  dnn.vars["bias2"] = rnd(g, 32, 1);
  // Each output sums 32 weights of magnitude up to 0.5, at most 16. The builder's room is 32767 /
  // 64 - 16, about 496, and 496 / 16 = 31 still leaves 4 fraction bits, so the layer is not
  // refused.
  dnn.vars["weights23"] = rnd(g, 2, 32);
  dnn.vars["bias3"] = rnd(g, 2, 1);

  mlp_writer::MlpFloatModel fsmn = base;
  fsmn.vars["dnn1_weight"] = rnd(g, 32, 120);
  fsmn.vars["dnn1_bias"] = rnd(g, 32, 1);
  fsmn.vars["dnn2_weight"] = rnd(g, 32, 32);
  fsmn.vars["dnn2_bias"] = rnd(g, 32, 1);
  fsmn.vars["fsmn2_weight"] = rnd(g, 4, 32);
  fsmn.vars["fsmn2_bias"] = rnd(g, 32, 1);
  fsmn.vars["dnn3_weight"] = rnd(g, 32, 32);
  fsmn.vars["dnn3_bias"] = rnd(g, 32, 1);
  fsmn.vars["softmax_weight_"] = rnd(g, 2, 32);
  fsmn.vars["softmax_bias_"] = rnd(g, 2, 1);
  // The builder needs five ranges. With 8 for dnn1's output, a dnn2 bias of 0.5 asks for a weight
  // range of only 0.5 * 16129 / (32767 * 8), about 0.03, so the weights set the scale.
  fsmn.vars["max_d"] = FloatMat::vec({16, 8, 8, 8, 8});

  mlp_writer::MlpFloatModel lstm = base;
  lstm.vars["pri"] = rnd(g, 8, 1);
  lstm.vars["lstmp1_bias_"] = rnd(g, 32, 1);
  // The 32 columns are four blocks of 8 cells, which is why each peephole vector below has 8
  // values.
  lstm.vars["lstmp1_w_gifo_x_"] = rnd(g, 32, 160);
  lstm.vars["lstmp1_w_gifo_r_"] = rnd(g, 32, 8);
  lstm.vars["lstmp1_w_projection_"] = rnd(g, 8, 8);
  for (const char* n : {"lstmp1_peephole_i_c_", "lstmp1_peephole_f_c_", "lstmp1_peephole_o_c_"})
    lstm.vars[n] = rnd(g, 8, 1);
  lstm.vars["fc2_weight_"] = rnd(g, 8, 16);
  lstm.vars["fc2_bias_"] = rnd(g, 8, 1);
  lstm.vars["softmax_weight_"] = rnd(g, 8, 8);
  lstm.vars["softmax_bias_"] = rnd(g, 8, 1);
  lstm.vars["max_d"] = FloatMat::vec({16, 2, 1, 2});
  lstm.params["is_ctc"] = "false";

  // The && chain stops at the first model that cannot be built, and the later seeds are then not
  // written.
  return write(dir + "/dnn", mlp_writer::VadKind::kDnn, dnn) &&
                 write(dir + "/fsmn", mlp_writer::VadKind::kFsmn, fsmn) &&
                 write(dir + "/lstm", mlp_writer::VadKind::kLstm, lstm)
             ? 0
             : 1;
}
