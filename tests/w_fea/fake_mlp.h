// A stand-in for the neural network module behind the MLP* entry points, for
// tests of the feature instance: it records what it is given, checks that
// pushed buffers stay untouched until their scores are read, and returns one
// score vector per pushed vector. It allocates nothing after setup.
#pragma once

#include <cstdint>
#include <string>

#include "fea_mlp_api.h"

namespace fake_mlp {

const int kMaxDim = 40 * 16;
const int kMaxOut = 64;
const int kMaxPending = 512;

struct Pending {
  const float* ptr;
  float copy[kMaxDim];
  int16_t scores[kMaxOut + 2];
};

struct State {
  // Results the fake returns.
  int init_ret = 0;
  int create_ret = 0;
  int start_ret = 0;
  int stop_ret = 0;
  int push_ret = 0;
  int flush_ret = 0;
  int set_ret = 0;
  int get_ret = 0;
  int read_ret = 0;  // when not 0, what score reads return (a code)
  int output_size = 8;
  int executor_type = 1;  // wmlp_param_mlp_inst_executor_type
  // Scores of push i: score_base[j] when set_scores, else a function of the input.
  bool set_scores = false;
  int16_t score_base[kMaxOut];
  // What the fake saw.
  int init_calls = 0;
  std::string init_dir;
  int uninit_calls = 0;
  int live = 0;
  int starts = 0, stops = 0, resets = 0, flushes = 0;
  int start_count = 0;
  tagMlpResSet start_set[32];
  int pushes = 0;
  int last_dim = 0;
  bool buffer_changed = false;
  std::string last_set_name, last_set_value, last_get_name;
  std::string sid;
  // Pushed vectors whose scores were not read yet, oldest first.
  Pending pending[kMaxPending];
  int64_t pend_head = 0, pend_tail = 0;
  // Every pushed vector in order (the first kLog of them).
  static const int kLog = 4096;
  float log[kLog][40 * 4];
};

State& state();
void reset_state();

}  // namespace fake_mlp
