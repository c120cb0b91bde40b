// Runs the fixed-point LSTM executor through a network instance over a fixed
// script of segments (pushes with reads after each, flushes, a reset, a stop
// and a new start) and collects every score and intent vector, for the tests
// that compare runs with different matrix thread counts or count allocations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cfg_oxa_mlp.h"
#include "mlp_inst.h"
#include "w_res/mlp_res/mlp_test_models.h"

namespace lstm_run {

// Small model whose row counts do not divide among threads: 13 cells (52
// gate rows), hidden layers of 45, 37 outputs, and the language head.
inline mlp_test::RnnShape odd_shape() {
  mlp_test::RnnShape s;
  s.uni = 2;
  s.in = 40;
  s.cells = 13;
  s.proj = 32;
  s.fc = 2;
  s.hidden = 45;
  s.out = 37;
  s.lan_head = true;
  return s;
}

struct Settings {
  int threads = 1;
  int window = 10;
  int step = 4;
  bool intent = false;
};

// A network instance made with `s` in the module configuration (the
// singleton is restored afterwards).
inline VELM_OXA::MlpInst* make_inst(const Settings& s) {
  VELM_OXA::CFG_OXA_MLP& global = VELM_OXA::CFG_OXA_MLP::get_inst();
  const VELM_OXA::CFG_OXA_MLP saved = global;
  global.wmlp_param_mlp_inst_executor_type = 1;
  global.wmlp_param_multi_thread_matrix_multiple_num = s.threads;
  global.wmlp_param_ubbwd_window = s.window;
  global.wmlp_param_ubbwd_step = s.step;
  global.wmlp_param_do_intent = s.intent;
  VELM_OXA::MlpInst* inst = new VELM_OXA::MlpInst;
  global = saved;
  return inst;
}

struct Output {
  std::vector<std::vector<short>> scores;
  std::vector<std::vector<int>> intents;
};

// Moves every queued score and intent vector into `out`.
inline void drain(VELM_OXA::MlpInst* inst, int score_len, int intent_len, Output* out) {
  short* s[8];
  int n;
  while ((n = inst->read_mlp_fea(s, 8)) > 0)
    for (int i = 0; i < n; ++i) out->scores.emplace_back(s[i], s[i] + score_len);
  int* t[8];
  while ((n = inst->read_mlp_fea_intent(t, 8)) > 0)
    for (int i = 0; i < n; ++i) out->intents.emplace_back(t[i], t[i] + intent_len);
}

// Segments of 23 and 9 vectors with a reset between them, a stop, then a
// new start with 15 vectors; each segment ends with a flush.
inline Output run_script(VELM_OXA::MlpInst* inst, const void* model, int dim, int outputs,
                         const Settings& s) {
  Output out;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  std::vector<float> v(static_cast<size_t>(dim));
  const int score_len = outputs + 2, intent_len = s.step * outputs;
  tagMlpResSet set = {1, "MLP_RES_UBRNN", model};
  auto segment = [&](int count) {
    for (int i = 0; i < count; ++i) {
      for (float& x : v) x = d(rng);
      EXPECT_EQ(0, inst->push_task(v.data(), dim));
      drain(inst, score_len, intent_len, &out);
    }
    EXPECT_EQ(0, inst->flush_task());
    drain(inst, score_len, intent_len, &out);
  };
  EXPECT_EQ(0, inst->start(&set, 1));
  segment(23);
  inst->reset();
  segment(9);
  inst->stop();
  EXPECT_EQ(0, inst->start(&set, 1));
  segment(15);
  inst->stop();
  return out;
}

}  // namespace lstm_run
