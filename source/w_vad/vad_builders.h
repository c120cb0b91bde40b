// The network builders of the voice activity decision: each pushes 10 ms of
// 16 kHz audio at a time into its own front end (StaticFeatureFB40), cuts
// the feature frames into its network's input windows, batches them, runs
// its executor and keeps one pair of floats per frame, in frame order, until
// get_result hands them out.
//
//   builder   window (frames)                 slot   batch
//   FsmnBuild c-1, c, c+1                     120    4 windows
//   DnnBuild  c-5 .. c+5, every second kept   448    8 frames = 4 windows
//   LstmBuild c .. c+3                        160    1 window of 4 frames
//
// Buffers are sized at start() from the model (and grow for a larger one);
// nothing is allocated per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vad_executors.h"
#include "vad_mlp_models.h"
#include "vad_static_feature.h"

namespace Kestrum {

class BaseBuilder {
 public:
  virtual ~BaseBuilder() {}
  // Binds the model object: 0; 10008 for no model, 20014 for a model of
  // another network kind. Then reset().
  virtual int start(const void* model) = 0;
  void stop() { reset(); }
  virtual void reset();
  // Pushes n samples (the module passes 160); true when a batch ran and
  // results wait. `flush` runs the batch at once; `done` is not used.
  virtual bool forward(const int16_t* samples, int n, bool flush, bool& done) = 0;
  // Runs the windows already batched.
  virtual void flush();
  // Copies the waiting pairs (at most max_pairs) to out, empties the list,
  // sets dim = 2 and returns the number of pairs copied.
  virtual int get_result(float* out, int max_pairs, int& dim);
  void set_sample_rate(int rate) { front_.set_sample_rate(rate); }
  virtual int mvad_mlp_ftr_jump_cnt_() const = 0;
  virtual int w_max_feature_bufferlen_() const = 0;
  virtual int feature_calc_mlp_win_size_() const = 0;
  const StaticFeatureFB40& front() const { return front_; }

 protected:
  // Copies frames first..first+count-1 into `dst` (40 values each).
  void copy_frames(int first, int count, int16_t* dst) const;
  // Sizes the buffers for batches of four `slot`-value windows, then reset().
  void prepare_batches(int slot);
  // Zeroes the batch past its windows, runs it and keeps one pair a window.
  void run_batch();
  // The executor on the first `windows` slots of batch_, pairs into out_.
  virtual void execute(int windows) = 0;

  int slot_ = 0;
  bool bound_ = false;
  int cursor_ = 0;
  int batch_count_ = 0;
  int result_count_ = 0;
  StaticFeatureFB40 front_;
  std::vector<int16_t> batch_;
  std::vector<float> out_;
  std::vector<float> results_;
};

class FsmnBuild : public BaseBuilder {
 public:
  static constexpr int kSlot = 120;
  int start(const void* model) override;
  bool forward(const int16_t* samples, int n, bool flush, bool& done) override;
  int mvad_mlp_ftr_jump_cnt_() const override { return 1; }
  int w_max_feature_bufferlen_() const override { return 1; }
  int feature_calc_mlp_win_size_() const override { return 3; }

 private:
  void execute(int windows) override;
  const MlpFsmnMemRes* model_ = nullptr;
  FsmnExecutor exec_;
};

class DnnBuild : public BaseBuilder {
 public:
  static constexpr int kSlot = 448;
  int start(const void* model) override;
  bool forward(const int16_t* samples, int n, bool flush, bool& done) override;
  // Frame i of the group takes the pair computed for frame 2 * (i / 2).
  int get_result(float* out, int max_pairs, int& dim) override;
  int mvad_mlp_ftr_jump_cnt_() const override { return 5; }
  int w_max_feature_bufferlen_() const override { return 5; }
  int feature_calc_mlp_win_size_() const override { return 11; }

 private:
  void execute(int windows) override;
  const MlpDnnMemRes* model_ = nullptr;
  DnnExecutor exec_;
};

class LstmBuild : public BaseBuilder {
 public:
  static constexpr int kSlot = 160;
  int start(const void* model) override;
  void reset() override;
  bool forward(const int16_t* samples, int n, bool flush, bool& done) override;
  // A window runs as soon as it is complete: nothing waits here.
  void flush() override {}
  // Clears the recurrent state and the ready flag, as a new start does.
  void reset_state() { exec_.reset_state(); }
  // Clears the recurrent state only: the decision's reset options.
  void clear_recurrent() { exec_.clear_recurrent(); }
  int mvad_mlp_ftr_jump_cnt_() const override { return 5; }
  int w_max_feature_bufferlen_() const override { return 5; }
  int feature_calc_mlp_win_size_() const override { return 4; }

 private:
  void execute(int) override {}
  const MlpLstmMemRes* model_ = nullptr;
  LstmExecutor exec_;
};

}  // namespace Kestrum
