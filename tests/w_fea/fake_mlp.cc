/*
 * Serves the MLP* entry points from one record shared by every instance, so a test steers results
 * and reads counts through state(). A push copies the vector, remembers its address and prepares
 * its scores; a score read hands these out oldest first, after comparing the caller's buffer with
 * the copy. Start, stop and reset empty that queue, so vectors pending at such a call are not
 * handed out later.
 */
#include "fake_mlp.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace fake_mlp {

State& state() {
  static State* s = new State();
  return *s;
}

void reset_state() {
  // Rebuilt in its own storage, so a reference taken from state() earlier names the new record.
  // Assigning a fresh State instead would need a temporary of about 4 MB, mostly the log and the
  // pending ring.
  State& s = state();
  s.~State();
  new (&s) State();
}

}  // namespace fake_mlp

using fake_mlp::state;

extern "C" {

int MLPInitialize(const char* dir) {
  ++state().init_calls;
  state().init_dir = dir ? dir : "(null)";
  return state().init_ret;
}

int MLPUninitialize() {
  ++state().uninit_calls;
  return 0;
}

int MLPCreate(void** out) {
  if (state().create_ret != 0) return state().create_ret;
  static int token;
  *out = &token;
  ++state().live;
  return 0;
}

int MLPDestroy(void* inst) {
  --state().live;
  return 0;
}

int MLPStart(void* inst, const tagMlpResSet* set, int count) {
  if (state().start_ret != 0) return state().start_ret;
  ++state().starts;
  state().start_count = count;
  std::memcpy(state().start_set, set, sizeof(*set) * count);
  state().pend_head = state().pend_tail = 0;
  return 0;
}

int MLPStop(void* inst) {
  ++state().stops;
  state().pend_head = state().pend_tail = 0;
  return state().stop_ret;
}

int MLPReset(void* inst) {
  ++state().resets;
  state().pend_head = state().pend_tail = 0;
  return 0;
}

int MLPFlushTask(void* inst) {
  ++state().flushes;
  return state().flush_ret;
}

int MLPPushTask(void* inst, const float* frame, int dim) {
  fake_mlp::State& s = state();
  s.last_dim = dim;
  // With the ring full the vector gets no scores, yet the push still counts and returns push_ret.
  if (s.pend_tail - s.pend_head < fake_mlp::kMaxPending && dim <= fake_mlp::kMaxDim) {
    fake_mlp::Pending& p = s.pending[s.pend_tail % fake_mlp::kMaxPending];
    p.ptr = frame;
    std::memcpy(p.copy, frame, sizeof(float) * dim);
    // Without set_scores, score j is 100 * j less the truncated input: j = 2 with frame[2] = 7.9
    // gives 200 - 7 = 193.
    for (int j = 0; j < s.output_size && j < fake_mlp::kMaxOut; ++j)
      p.scores[j] = s.set_scores ? s.score_base[j] : (int16_t)(j * 100 - (int)frame[j % dim]);
    ++s.pend_tail;
  }
  if (s.pushes < fake_mlp::State::kLog && dim <= 160)
    std::memcpy(s.log[s.pushes], frame, sizeof(float) * dim);
  ++s.pushes;
  return s.push_ret;
}

int MLPReadMlpFea(void* inst, short** out, int max) {
  fake_mlp::State& s = state();
  if (s.read_ret != 0) return s.read_ret;
  int n = 0;
  while (n < max && s.pend_head < s.pend_tail) {
    fake_mlp::Pending& p = s.pending[s.pend_head % fake_mlp::kMaxPending];
    if (std::memcmp(p.ptr, p.copy, sizeof(float) * s.last_dim) != 0) s.buffer_changed = true;
    // The caller gets a pointer into the ring, not a copy; the slot is refilled by the 512th
    // accepted push after it.
    out[n++] = p.scores;
    ++s.pend_head;
  }
  return n;
}

int MLPReadMlpFeaIntent(void* inst, int** out, int max) { return 3; }

int MLPSetParameter(void* inst, const char* name, const char* value) {
  state().last_set_name = name;
  state().last_set_value = value;
  if (std::strcmp(name, "wmlp_param_sid") == 0) state().sid = value;
  return state().set_ret;
}

int MLPGetParameter(void* inst, const char* name, char* value, unsigned long size) {
  state().last_get_name = name;
  if (state().get_ret != 0) return state().get_ret;
  if (std::strcmp(name, "wmlp_param_output_size") == 0)
    std::snprintf(value, size, "%d", state().output_size);
  else if (std::strcmp(name, "wmlp_param_mlp_inst_executor_type") == 0)
    std::snprintf(value, size, "%d", state().executor_type);
  else if (size > 0)
    std::snprintf(value, size, "v");
  return 0;
}

}  // extern "C"
