// The abstract network executor behind a network instance: runs the network
// on pushed input vectors and leaves int16 score vectors (and, for executors
// that make them, int32 intent vectors) in two queues whose vectors come from
// pools the executor makes at its first start. MlpInst hands the queued
// vectors to the caller and gives each back to its pool at once, so a vector
// read stays valid until the next call that can produce output.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "cfg_oxa_mlp.h"
#include "matrix_mul_thread_pool.h"
#include "util/fix_element_mem_pool.h"
#include "util/vector_queue.h"

namespace VELM_OXA {

class MlpInstExecutorBase {
 public:
  // `cfg` is the owning instance's record (not a copy: later changes are
  // seen); the matrix worker count is taken from it now, and a thread pool
  // with that many workers is made when it is above 1.
  explicit MlpInstExecutorBase(CFG_OXA_MLP* cfg);
  virtual ~MlpInstExecutorBase();

  // Binds the model object (read in place, owned by the resource manager and
  // alive until stop) and clears the network state. 0, or a module code when
  // the executor cannot run the model (nothing is bound then).
  virtual int start(const void* model) = 0;
  // Prepares for the next segment of the same utterance.
  virtual void reset() = 0;
  // Unbinds the model and drops queued output.
  virtual void stop() = 0;
  // End of input: produces the outputs of every vector still held; `frames`
  // is the number pushed since the last start, reset or flush.
  virtual int flush(int frames) = 0;
  // One input vector of `dim` floats, the `index`-th since the last start,
  // reset or flush.
  virtual int forward(int tag, const void* frame, int dim, int index) = 0;
  // Output units of the bound model (0 before the first start).
  virtual int getOutputSize() const = 0;

  // Moves up to `max` queued vectors into `out`, oldest first, each given back
  // to its pool as it is taken. Returns the number moved (0 for max < 1).
  int read_scores(short** out, int max);
  int read_intents(int** out, int max);

  size_t queued_scores() const { return score_queue_.size(); }
  size_t queued_intents() const { return intent_queue_.size(); }
  // The matrix thread pool, or null when products run on the calling thread.
  const MatrixMulThreadPool* thread_pool() const { return thread_pool_.get(); }

 protected:
  std::unique_ptr<FixElementMemPool<short>> score_pool_;  // one score vector per element
  std::unique_ptr<FixElementMemPool<int>> intent_pool_;   // one intent vector per element
  VectorQueue<short*> score_queue_;                       // produced, not yet read
  VectorQueue<int*> intent_queue_;
  CFG_OXA_MLP* cfg_;
  int thread_num_;  // wmlp_param_multi_thread_matrix_multiple_num at construction
  std::unique_ptr<MatrixMulThreadPool> thread_pool_;  // made when thread_num_ > 1

 private:
  MlpInstExecutorBase(const MlpInstExecutorBase&) = delete;
  MlpInstExecutorBase& operator=(const MlpInstExecutorBase&) = delete;
};

}  // namespace VELM_OXA
