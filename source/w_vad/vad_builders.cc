/*
 * Cuts feature frames into network input windows and collects the resulting pairs of floats. start
 * binds the model, sizes the buffers and resets; forward pushes audio, cuts at most one window per
 * call and appends to results_ once the network has run. In the two batching builders
 * result_count_ decides when a batch runs and batch_count_ where the next window goes. Fetch
 * results after a batch has run, not between: get_result zeroes result_count_ but leaves
 * batch_count_ as it is.
 */
#include "vad_builders.h"

#include <algorithm>
#include <cstring>

#include "vad/vad_errors.h"
#include "vad/vad_res_errors.h"
#include "vad_log.h"

namespace Kestrum {

namespace {

// out is written only on success, so a failed start leaves the previously bound model in place.
template <class M>
int bind(const void* model, VadModelKind kind, const M*& out, const char* who) {
  if (model == nullptr) {
    VAD_LOGE("%s | res is empty", who);
    return vad_err::kNullHandle;
  }
  if (static_cast<const VadModelBase*>(model)->kind != kind) {
    VAD_LOGE("%s | the model is of another network kind", who);
    return vad_res_err::kResType;
  }
  out = static_cast<const M*>(model);
  return 0;
}

template <class T>
void grow(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

}  // namespace

void BaseBuilder::reset() {
  cursor_ = 0;
  batch_count_ = 0;
  result_count_ = 0;
  front_.reset();
  results_.clear();
}

// Pairs beyond max_pairs are lost, since the whole list is cleared.
int BaseBuilder::get_result(float* out, int max_pairs, int& dim) {
  dim = 2;
  int pairs = std::min((int)results_.size() / 2, max_pairs);
  if (pairs > 0) std::memcpy(out, results_.data(), sizeof(float) * 2 * (size_t)pairs);
  results_.clear();
  result_count_ = 0;
  return pairs;
}

void BaseBuilder::prepare_batches(int slot) {
  slot_ = slot;
  bound_ = true;
  grow(batch_, 4 * (size_t)slot);
  grow(out_, 8);
  results_.reserve(64);
  // Must follow the sizing: reset is virtual, and LstmBuild's version fills batch_ and out_.
  reset();
}

void BaseBuilder::run_batch() {
  std::fill(batch_.begin() + (size_t)batch_count_ * slot_, batch_.begin() + 4 * (size_t)slot_, 0);
  execute(batch_count_);
  results_.insert(results_.end(), out_.begin(), out_.begin() + 2 * batch_count_);
  batch_count_ = 0;
}

void BaseBuilder::flush() {
  if (bound_ && batch_count_ > 0) run_batch();
}

void BaseBuilder::copy_frames(int first, int count, int16_t* dst) const {
  for (int i = 0; i < count; ++i)
    std::memcpy(dst + 40 * i, front_.get_static_ftr_at(first + i)->v, 80);
}

int FsmnBuild::start(const void* model) {
  int rc = bind(model, VadModelKind::kFsmn, model_, "FsmnBuild::start");
  if (rc != 0) return rc;
  exec_.prepare(*model_);
  prepare_batches(kSlot);
  return 0;
}

bool FsmnBuild::forward(const int16_t* samples, int n, bool flush, bool&) {
  front_.push_wav(samples, n);
  const int K = front_.get_ftr_num();
  // With cursor_ at 3, K must be at least 5, so that frame 4 exists for the window 2, 3, 4.
  if (model_ == nullptr || K < 2 || cursor_ >= K - 1) return false;
  copy_frames(cursor_ - 1, 3, batch_.data() + (size_t)batch_count_ * kSlot);
  if (cursor_ > 0) front_.pop_frame();
  ++cursor_;
  ++batch_count_;
  ++result_count_;
  if (result_count_ % 4 != 0 && !flush) return false;
  run_batch();
  return true;
}

void FsmnBuild::execute(int windows) {
  exec_.forward(batch_.data(), windows, out_.data(), *model_);
}

int DnnBuild::start(const void* model) {
  int rc = bind(model, VadModelKind::kDnn, model_, "DnnBuild::start");
  if (rc != 0) return rc;
  exec_.prepare(*model_);
  prepare_batches(kSlot);
  return 0;
}

bool DnnBuild::forward(const int16_t* samples, int n, bool flush, bool&) {
  front_.push_wav(samples, n);
  const int K = front_.get_ftr_num();
  if (model_ == nullptr || K < 6 || cursor_ >= K - 5) return false;
  // result_count_ counts frames, so only even ones add a window: 11 frames of 40 values fill 440,
  // and the last 8 values of the slot are zeroed.
  if (result_count_ % 2 == 0) {
    int16_t* slot = batch_.data() + (size_t)batch_count_ * kSlot;
    copy_frames(cursor_ - 5, 11, slot);
    std::fill(slot + 440, slot + kSlot, 0);
    ++batch_count_;
  }
  // The window at cursor_ 5 is the first to begin at frame 0 and the last to need it, so releasing
  // starts there.
  if (cursor_ > 4) front_.pop_frame();
  ++cursor_;
  ++result_count_;
  if (result_count_ % 8 != 0 && !flush) return false;
  run_batch();
  return true;
}

void DnnBuild::execute(int windows) { exec_.forward(batch_.data(), windows, out_.data(), *model_); }

int DnnBuild::get_result(float* out, int max_pairs, int& dim) {
  dim = 2;
  const int computed = (int)results_.size() / 2;
  int pairs = 0;
  // Five frames with three computed pairs read pairs 0, 0, 1, 1, 2.
  for (int i = 0; i < result_count_ && pairs < max_pairs && i / 2 < computed; ++i, ++pairs) {
    out[2 * i] = results_[(size_t)(i / 2) * 2];
    out[2 * i + 1] = results_[(size_t)(i / 2) * 2 + 1];
  }
  results_.clear();
  result_count_ = 0;
  return pairs;
}

int LstmBuild::start(const void* model) {
  int rc = bind(model, VadModelKind::kLstm, model_, "LstmBuild::start");
  if (rc != 0) return rc;
  exec_.prepare(*model_);
  prepare_batches(kSlot);  // one slot is used
  return 0;
}

// The executor's recurrent state is not touched here; reset_state and clear_recurrent do that.
void LstmBuild::reset() {
  BaseBuilder::reset();
  std::fill(batch_.begin(), batch_.end(), 0);
  std::fill(out_.begin(), out_.end(), 0.0f);
}

bool LstmBuild::forward(const int16_t* samples, int n, bool, bool&) {
  front_.push_wav(samples, n);
  const int K = front_.get_ftr_num();
  // The window uses frames up to cursor_ + 3 but waits for cursor_ + 5: the first runs at K = 6,
  // the next at K = 10.
  if (model_ == nullptr || K < 6 || cursor_ >= K - 5) return false;
  for (int q = 0; q < 4; ++q) {
    copy_frames(cursor_ + q, 1, batch_.data() + 40 * q);
    front_.pop_frame();
  }
  cursor_ += 4;
  ++result_count_;
  // On failure no pairs are added, yet the four frames are already released and cursor_ has moved
  // past them.
  if (!exec_.forward(batch_.data(), out_.data(), *model_)) {
    result_count_ = 0;
    return false;
  }
  results_.insert(results_.end(), out_.begin(), out_.begin() + 8);
  return true;
}

}  // namespace Kestrum
