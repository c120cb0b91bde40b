// Splits one int8 matrix product (int8_matrix_kernels.h) over a fixed set of
// worker threads by weight rows and waits until every part is done. Each
// fixed-point network executor owns at most one pool, made when
// wmlp_param_multi_thread_matrix_multiple_num is above 1.
//
//   MatrixMulThreadPool pool(4);
//   pool.mul_thr_sgemm_int8(x, w, y, m, n, k, range_x, range_w, false);
//
// Every part but the last holds a multiple of the kernel's row group (4 rows
// for one vector, 2 for four, 1 for six), the last part takes the rest, so no
// row is computed twice and none past n; the results are bit-identical to one
// kernel call over all rows. Workers start once and wait on a condition
// variable between products; a product queues at most kMaxThreads parts and
// allocates nothing. Cost per product: O(m * n * K) spread over the workers,
// plus one wake-up per part.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "thr/simple_mutex.h"
#include "thr/simple_thread.h"

namespace VELM_OXA {

// Counting semaphore of one product: set to the number of parts, lowered by
// each finished part, waited on by the caller until it reaches 0.
class CountSemphone {
 public:
  CountSemphone() = default;
  void set(int count);
  // One part finished.
  void done();
  // Returns once the count is 0 or below; leaves it 0.
  void wait();

 private:
  CountSemphone(const CountSemphone&) = delete;
  CountSemphone& operator=(const CountSemphone&) = delete;
  int count_ = 0;
  fast_mutex mutex_;
  CondVariable cond_;
};

class MatrixMulThreadPool {
 public:
  static const int kMaxThreads = 8;

  // One part of a product.
  struct ThreadTask {
    const int8_t* weights = nullptr;  // first weight row of the part
    const int8_t* input = nullptr;    // the m input vectors of the whole product
    int32_t* output = nullptr;        // the part's first row in the output of vector 0
    int32_t k = 0;                    // inner size (weight rows are k raised to 32 long)
    int32_t rows = 0;                 // weight rows of the part
    int32_t stride = 0;               // n: distance between the outputs of successive vectors
    int32_t m = 0;                    // input vectors
    float scale_a = 0.0f;             // input range
    float scale_b = 0.0f;             // weight range
    bool accumulate = false;          // add to the output instead of storing
    CountSemphone* done = nullptr;
  };

  // Starts `count` workers. Above kMaxThreads the count is clamped to it (with
  // a warning); 0 or below starts none, and products then run on the caller.
  // A worker that cannot be started throws std::system_error, after the
  // workers already running were stopped.
  explicit MatrixMulThreadPool(int count);
  // Stops and joins every worker. No product may be running.
  ~MatrixMulThreadPool();

  // output (n rows per input vector, vector v at output + v*n) = weights *
  // input for m vectors, with the rounding of the int8 kernels; `accumulate`
  // adds to the output. Inputs: m vectors of k raised to 32 int8, zero past
  // k; weights: n rows of the same length. Non-positive m or n, or negative
  // k, computes nothing. Returns when all parts are done. One caller at a
  // time.
  void mul_thr_sgemm_int8(const int8_t* input, const int8_t* weights, int32_t* output, int m, int n,
                          int k, float scale_a, float scale_b, bool accumulate);

  // Workers running (0 when products run on the caller).
  int thread_num() const { return thread_num_; }

  // Rows per part: every part but the last a multiple of the row group of the
  // kernel used for m vectors, the last one the rest; empty parts omitted.
  // Returns the number of parts (at most `parts`) written to `rows`.
  static int split_rows(int n, int m, bool accumulate, int parts, int32_t* rows);
  // The row group of the kernel used for m vectors (4 when accumulating:
  // that kernel takes one vector at a time).
  static int row_group(int m, bool accumulate);

  // The loop each worker runs; `index` is the worker's number.
  int service(int index);

 private:
  MatrixMulThreadPool(const MatrixMulThreadPool&) = delete;
  MatrixMulThreadPool& operator=(const MatrixMulThreadPool&) = delete;
  static void run_task(const ThreadTask& task);
  // Sets the stop flag, wakes and joins every worker started.
  void stop_workers();

  int thread_num_ = 0;
  int stop_ = 0;
  std::vector<std::unique_ptr<SimpleThread>> workers_;
  // Fixed ring of queued parts: products never overlap, so kMaxThreads slots
  // always suffice and queueing allocates nothing.
  ThreadTask queue_[kMaxThreads];
  int queue_head_ = 0;
  int queue_count_ = 0;
  fast_mutex mutex_;   // guards the queue and the stop flag
  CondVariable cond_;  // idle workers wait here
  CountSemphone done_;
};

}  // namespace VELM_OXA
