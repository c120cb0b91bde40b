// Executor of sparse feed-forward acoustic models (executor type 2): each
// pushed 40-value frame is normalised and kept in a ring; every push from the
// sixth frame on adds one spliced vector (the centre frame and five frames on
// each side, 11 x 40 values) to a batch of 8, and a full batch runs through
// all layers at once (sigmoid hidden layers, linear last layer), so every
// sparse weight is read once per 8 frames. The flush gives the last five
// centres their outputs. Scores are the last layer's values with 8
// fractional bits. Built for pushes of exactly one frame.
// Cost per batch: O(8 * stored weight entries).
#pragma once

#include <cstdint>
#include <memory>

#include "mlp_inst_executor_base.h"
#include "util/fix_size_vec.h"

struct MlpDnnSparseMemRes;

namespace VELM_OXA {

class MlpInstDNNSPARSEExecutor : public MlpInstExecutorBase {
 public:
  static const int kFrameDim = 40;
  static const int kContext = 5;      // frames on each side of the centre
  static const int kSpliceDim = 448;  // 11 frames of 40, then 8 zeros
  static const int kBatch = 8;
  static const int kMaxUnits = 9024;  // widest layer the activation buffers hold
  static const int kRingFrames = 128;

  explicit MlpInstDNNSPARSEExecutor(CFG_OXA_MLP* cfg);
  ~MlpInstDNNSPARSEExecutor() override;

  // 0; 14008 (logged, nothing bound) for no model or one whose layers do not
  // fit the buffers: fewer than 2 or more than the model records hold, a
  // first layer wider than the spliced vector, a layer wider than kMaxUnits
  // or reading more units than the layer below has, an output size outside
  // 1 .. the last layer's units, or no normalisation vectors.
  int start(const void* model) override;
  void reset() override;
  void stop() override;
  // Five more centres whatever `frames` is; nothing when no whole frame has
  // been pushed since the last start or reset. Returns 0.
  int flush(int frames) override;
  // Keeps the whole 40-value frames of `frame` (dim floats, left unchanged)
  // normalised in the ring and, once six frames are held, adds one spliced
  // vector to the batch (the next centre, or the previous vector again when
  // no new centre has its five right-hand frames). Returns 0.
  int forward(int tag, const void* frame, int dim, int index) override;
  // Always 0: the score vectors hold the model's output size values.
  int getOutputSize() const override { return 0; }

  int batch_count() const { return batch_count_; }

 private:
  struct AlignedFree {
    void operator()(float* p) const;
  };
  typedef std::unique_ptr<float, AlignedFree> Buffer;

  // The spliced vector of centre cursor_: frames cursor_ - 5 .. cursor_ + 5
  // from the ring (indices past the newest frame read the newest, negative
  // ones the oldest), then 8 zeros.
  void build_splice();
  // The spliced vector into the next batch slot; a full batch is run.
  void store_splice();
  // Runs every layer on the batch and queues the scores of its first n slots.
  void run_batch(int n);
  void empty_ring();
  static int check_model(const MlpDnnSparseMemRes* m);

  const MlpDnnSparseMemRes* model_ = nullptr;
  int32_t cursor_ = 0;  // absolute index of the next centre frame
  Buffer splice_;       // kSpliceDim floats
  Buffer batch_;        // kSpliceDim x 8, value i of slot f at i*8 + f
  Buffer act_[2];       // 8 x kMaxUnits each, interleaved like the batch
  std::unique_ptr<FixElementMemPool<float>> frame_pool_;  // kFrameDim per element
  FixSizeVec<float*> ring_;                               // frame i at place i mod kRingFrames
  int32_t batch_count_ = 0;                               // spliced vectors in the batch, 0..7
  int32_t score_dim_ = 0;                                 // elements of a score pool unit
};

}  // namespace VELM_OXA
