/*
 * Subtracts a running per-band mean from 40-band frames and releases them on a delayed schedule.
 * add_to_sum() accumulates frames, and emit() asks allowed() how many may leave, takes one mean
 * over the n frames so far and writes the differences into pooled buffers. reset() loads the
 * schedule for the configured type and must precede each new segment, since the sums and the
 * emitted count carry over between calls.
 */
#include "front_fea_cmn.h"

#include "log/logging.h"

namespace VELM_OXA {

const float FrontFeaCMN::kPriorMean[kDims] = {
    11.6815f,   13.54525f,  14.911875f, 15.934075f, 16.46695f,  16.541475f, 16.790674f, 17.0542f,
    17.118826f, 17.1551f,   17.006426f, 16.98345f,  16.936026f, 16.87975f,  16.88195f,  16.84265f,
    16.8879f,   16.95895f,  17.04355f,  17.066425f, 17.0521f,   17.05315f,  17.11115f,  17.2322f,
    17.38615f,  17.482775f, 17.5104f,   17.59035f,  17.7387f,   17.849026f, 17.90765f,  17.929075f,
    17.7642f,   17.49805f,  17.311075f, 17.1013f,   16.9407f,   16.829876f, 16.494425f, 15.364f};

FrontFeaCMN::FrontFeaCMN(const CFG_OXA_FEA* cfg) : cfg_(cfg), pool_(640, kDims, 1) {
  for (float& s : sum_) s = 0.0f;
}

// The type is copied from the configuration here, so a later change there has no effect on the
// schedule until the next reset.
void FrontFeaCMN::reset() {
  struct Params {
    int a, b, e, d;
    float alpha;
  };
  static const Params kParams[kTypes] = {{100, 150, 200, 50, 0.6f},
                                         {-1, -1, -1, -1, 0.0f},
                                         {50, 100, 150, 25, 0.6f},
                                         {25, 75, 100, 25, 0.6f},
                                         {9999999, 9999999, 9999999, 9999999, 0.0f},
                                         {25, 75, 100, 25, 0.6f}};
  int type = cfg_->wfea_param_cmn_type;
  if (type < 0 || type >= kTypes) {
    LOG(ERROR)
        << "error never happened, the wfea_param_cmn_type parameter is invalid, please check it."
           "\t\t\t\t\t\t\tnow default use CMN_TYPE_NONE parameter";
    type = 1;  // as the message says: no normalisation at all
  }
  type_ = type;
  wait_ = kParams[type].a;
  ramp_end_ = kParams[type].b;
  catch_up_ = kParams[type].e;
  ramp_out_ = kParams[type].d;
  alpha_ = kParams[type].alpha;
  for (float& s : sum_) s = 0.0f;
  pool_.reset();
  emitted_ = 0;
  frames_ = 0;
  floor_energy_ = 0.0f;
  start_energy_ = 0.0f;
}

void FrontFeaCMN::add_to_sum(const float* frame) {
  for (int b = 0; b < kDims; ++b) sum_[b] += frame[b];
  if (type_ != kTypeTightStart) return;
  float e = 0.0f;
  for (int b = 0; b < kDims; ++b) e += frame[b];
  if (frames_ < kStartFrames) start_energy_ += e;
  // The first frame seeds the floor; after that only a strictly quieter frame replaces it.
  if (frames_ == 0 || e < floor_energy_) {
    for (int b = 0; b < kDims; ++b) floor_[b] = frame[b];
    floor_energy_ = e;
  }
  ++frames_;
}

int FrontFeaCMN::lead_in(int n) const {
  if (type_ != kTypeTightStart || frames_ < 1 || n < 1) return 0;
  const int k = n < kStartFrames ? n : kStartFrames;
  return start_energy_ / (float)k - floor_energy_ > kTightEnergy ? kLeadInFrames : 0;
}

// With type 0 (100, 150, 200, 50), n = 100 gives -1, 125 gives 25, 150 gives 50, 175 gives 50 + 25
// * 150 / 50 = 125, and beyond 200 nothing is held back.
int FrontFeaCMN::allowed(int n) const {
  if (n <= wait_) return -1;
  // 64-bit products: the hold-until-flush type has counts near 10^7.
  if (n <= ramp_end_) return (int)((int64_t)(n - wait_) * ramp_out_ / (ramp_end_ - wait_));
  if (n <= catch_up_)
    return ramp_out_ +
           (int)((int64_t)(n - ramp_end_) * (catch_up_ - ramp_out_) / (catch_up_ - ramp_end_));
  return n;
}

void FrontFeaCMN::mean(int n, float* out) const {
  if (type_ == 1 || n < 1) {
    for (int b = 0; b < kDims; ++b) out[b] = 0.0f;
    return;
  }
  // A tight start: the sum as if the segment began with `lead` frames like
  // its quietest one, the prior blended in by the frames heard.
  const int lead = lead_in(n);
  float led[kDims];
  const float* sum = sum_;
  if (lead > 0) {
    for (int b = 0; b < kDims; ++b) led[b] = sum_[b] + (float)lead * floor_[b];
    sum = led;
  }
  const int m = n + lead;
  if (n >= catch_up_) {
    for (int b = 0; b < kDims; ++b) out[b] = sum[b] / (float)m;
    return;
  }
  // The prior's share falls linearly to zero at catch_up_: for type 0 at n = 150 it is 50 * 0.6 /
  // 200 = 0.15.
  const float w = (float)(catch_up_ - n) * alpha_ / (float)catch_up_;
  for (int b = 0; b < kDims; ++b) {
    const float prior = w * kPriorMean[b];
    out[b] = (float)((double)sum[b] * (1.0 - (double)w) / (double)m + (double)prior);
  }
}

void FrontFeaCMN::emit(const FixSizeVec<StaticFeatureFBResult*>& raw, int n, bool flush,
                       FixSizeVec<float*>* out) {
  // A flush releases everything up to n, whatever the schedule says; a limit of -1 makes the next
  // test return at once.
  const int limit = flush ? n : allowed(n);
  if (emitted_ >= limit) return;
  float m[kDims];
  // All frames released in this call share this mean; vectors already emitted keep the earlier one
  // they were given.
  mean(n, m);
  while (emitted_ < limit) {
    const StaticFeatureFBResult* src = raw[emitted_];
    float* dst = pool_.Malloc();
    for (int b = 0; b < kDims; ++b) dst[b] = src->v[b] - m[b];
    // A full ring drops the vector; the pool takes it back at the next reset.
    out->push_back(dst);
    ++emitted_;
  }
}

}  // namespace VELM_OXA
