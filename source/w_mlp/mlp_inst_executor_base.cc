// Shared part of every network executor: output queues and their pools.
#include "mlp_inst_executor_base.h"

namespace VELM_OXA {

namespace {

// Serves both read methods with one template that moves queued vectors to the caller, oldest
// first. A vector is freed to its pool while the caller still holds the pointer, so its contents
// last only until the pool reuses that element.
template <class T>
int take_queued(VectorQueue<T*>& queue, FixElementMemPool<T>* pool, T** out, int max) {
  int n = 0;
  while (n < max && !queue.empty()) {
    T* v = queue.front();
    queue.pop_front();
    out[n++] = v;
    if (pool) pool->Free(v);
  }
  return n;
}

}  // namespace

MlpInstExecutorBase::MlpInstExecutorBase(CFG_OXA_MLP* cfg)
    : cfg_(cfg), thread_num_(cfg->wmlp_param_multi_thread_matrix_multiple_num) {
  // With a count of 4 the pool starts four workers and the calling thread only waits for them.
  if (thread_num_ > 1) thread_pool_.reset(new MatrixMulThreadPool(thread_num_));
}

MlpInstExecutorBase::~MlpInstExecutorBase() = default;

int MlpInstExecutorBase::read_scores(short** out, int max) {
  return take_queued(score_queue_, score_pool_.get(), out, max);
}

int MlpInstExecutorBase::read_intents(int** out, int max) {
  return take_queued(intent_queue_, intent_pool_.get(), out, max);
}

}  // namespace VELM_OXA
