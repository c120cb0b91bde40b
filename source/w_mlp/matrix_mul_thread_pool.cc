// Worker threads of the fixed-point executors' int8 matrix products.
#include "matrix_mul_thread_pool.h"

#include <functional>

#include "int8_matrix_kernels.h"
#include "log/logging.h"

namespace VELM_OXA {

// Splits a product into row ranges, queues them in a ring under the pool mutex, and blocks the
// caller on the counting semaphore until the workers have brought it to zero. A worker copies a
// task out under the lock, computes it unlocked in run_task, then reports through the task's done
// pointer. Parts write disjoint output rows, so the kernels need no lock of their own. The ring
// and the semaphore are shared by successive products, which is why two products must not overlap.
void CountSemphone::set(int count) {
  fast_mutex_autolock hold(&mutex_);
  count_ = count;
}

void CountSemphone::done() {
  fast_mutex_autolock hold(&mutex_);
  --count_;
  // Surplus done calls are only logged; wait still returns, because it tests for a count above 0,
  // and then puts the count back to 0.
  if (count_ < 0)
    LOG(ERROR) << "CountSemphone::done | CountSemphone error, count_completed_ < 0 err";
  cond_.notify_one();
}

void CountSemphone::wait() {
  fast_mutex_autolock hold(&mutex_);
  while (count_ > 0) cond_.wait(&mutex_);
  count_ = 0;
}

MatrixMulThreadPool::MatrixMulThreadPool(int count) {
  if (count > kMaxThreads) {
    LOG(WARNING) << "MatrixMulThreadPool | thread_num " << count << " > " << kMaxThreads
                 << ", using " << kMaxThreads;
    count = kMaxThreads;
  }
  if (count < 0) count = 0;
  try {
    // Held while the workers start, so a new one blocks in service until the setup is complete. If
    // a start throws, the lock is released on leaving the try block, before stop_workers takes the
    // same mutex.
    fast_mutex_autolock hold(&mutex_);
    thread_num_ = count;
    // With the space reserved, emplace_back cannot fail while growing the vector and lose the
    // thread just made.
    workers_.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
      workers_.emplace_back(new SimpleThread(std::bind(&MatrixMulThreadPool::service, this, i)));
  } catch (...) {
    // A worker that could not start (or its record): the ones running are
    // stopped before the failure goes on to the executor's maker.
    stop_workers();
    throw;
  }
}

MatrixMulThreadPool::~MatrixMulThreadPool() { stop_workers(); }

void MatrixMulThreadPool::stop_workers() {
  {
    fast_mutex_autolock hold(&mutex_);
    stop_ = 1;
    for (size_t i = 0; i < workers_.size(); ++i) cond_.notify_one();
  }
  // Joined with the mutex released, since a woken worker must take it again to see stop_ and
  // return.
  for (auto& w : workers_) w->join();
  workers_.clear();
}

int MatrixMulThreadPool::row_group(int m, bool accumulate) {
  if (accumulate || m == 1) return 4;
  if (m == 6) return 1;
  return 2;
}

int MatrixMulThreadPool::split_rows(int n, int m, bool accumulate, int parts, int32_t* rows) {
  if (n <= 0 || parts <= 0) return 0;
  const int group = row_group(m, accumulate);
  const int groups = n / group;  // whole groups; the tail rows go to the last part
  // With n = 11, m = 4 and 3 parts the group is 2, giving 5 whole groups, base 1 and extra 2: the
  // parts get 4, 4 and 11 - 8 = 3 rows.
  const int base = groups / parts, extra = groups % parts;
  int count = 0, used = 0;
  for (int i = 0; i < parts; ++i) {
    int r = (base + (i < extra ? 1 : 0)) * group;
    if (i == parts - 1) r = n - used;
    if (r > 0) rows[count++] = r;
    used += r;
  }
  return count;
}

void MatrixMulThreadPool::run_task(const ThreadTask& t) {
  // The spacing of the input vectors, k rounded up to a multiple of 32: k = 40 gives 64.
  const unsigned long K = (unsigned long)((t.k + 31) & ~31);
  const float s = t.scale_a * t.scale_b;
  if (t.accumulate) {
    // The accumulating kernel takes one vector at a time.
    for (int v = 0; v < t.m; ++v)
      neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4_inc(
          (unsigned long)t.rows, (unsigned long)t.k, t.weights, t.input + v * K,
          t.output + size_t(v) * size_t(t.stride), 1, s);
  } else if (t.m == 1) {
    neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4((unsigned long)t.rows, (unsigned long)t.k,
                                                       t.weights, t.input, t.output, 1, s);
  } else if (t.m == 6) {
    neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(t.rows, t.k, t.weights, t.input, t.output,
                                                       t.m, s, t.stride);
  } else {
    neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(t.rows, t.k, t.weights, t.input, t.output,
                                                       t.m, s, t.stride);
  }
}

void MatrixMulThreadPool::mul_thr_sgemm_int8(const int8_t* input, const int8_t* weights,
                                             int32_t* output, int m, int n, int k, float scale_a,
                                             float scale_b, bool accumulate) {
  if (m <= 0 || n <= 0 || k < 0 || output == nullptr) return;
  ThreadTask task;
  task.input = input;
  task.k = k;
  task.stride = n;
  task.m = m;
  task.scale_a = scale_a;
  task.scale_b = scale_b;
  task.accumulate = accumulate;
  task.done = &done_;
  const size_t K = size_t((k + 31) & ~31);
  if (thread_num_ == 0) {
    task.weights = weights;
    task.output = output;
    task.rows = n;
    run_task(task);
    return;
  }
  int32_t rows[kMaxThreads];
  const int parts = split_rows(n, m, accumulate, thread_num_, rows);
  // Set before any part is queued; otherwise a fast worker could lower the count first, set would
  // overwrite that, and wait would never return.
  done_.set(parts);
  {
    fast_mutex_autolock hold(&mutex_);
    size_t first = 0;
    for (int i = 0; i < parts; ++i) {
      task.weights = weights + first * K;
      task.output = output + first;
      task.rows = rows[i];
      // The first free slot, wrapping at the end: head 6 with 3 queued gives 9 % 8 = 1.
      queue_[(queue_head_ + queue_count_) % kMaxThreads] = task;
      ++queue_count_;
      first += size_t(rows[i]);
    }
  }
  for (int i = 0; i < parts; ++i) cond_.notify_one();
  done_.wait();
}

int MatrixMulThreadPool::service(int /*index*/) {
  for (;;) {
    ThreadTask task;
    {
      fast_mutex_autolock hold(&mutex_);
      while (queue_count_ == 0 && !stop_) cond_.wait(&mutex_);
      if (queue_count_ == 0) return 0;  // stopped and nothing left
      task = queue_[queue_head_];
      queue_head_ = (queue_head_ + 1) % kMaxThreads;
      --queue_count_;
    }
    run_task(task);
    // Must follow run_task, because the last done lets the caller return and read the output.
    task.done->done();
  }
}

}  // namespace VELM_OXA
