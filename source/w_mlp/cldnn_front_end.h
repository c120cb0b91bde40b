// The convolutional front end that the convolutional executors put before
// their LSTM part: normalised frames go into a ring, every window that the
// schedule makes due runs through the convolution stack, and the stack's
// rows of the window's own frames are handed on one by one (to the base
// executor's forward); the flush runs the last window and then the base
// flush. Windows are taken as soon as their frames are in, whatever the
// push size, so the ring never holds more than the largest window.
// Frame: float or int16; Stack: CldnnConvStackFloat or CldnnConvStackFix;
// Model: the matching model object.
// Cost per window: that of the stack; O(40) per frame otherwise.
#pragma once

#include "cldnn_frame_ring.h"
#include "cldnn_stack_geometry.h"
#include "cldnn_window_schedule.h"
#include "log/logging.h"
#include "mlp/w_mlp.h"

namespace VELM_OXA {

template <class Frame, class Stack, class Model>
class CldnnFrontEnd {
 public:
  static const int kBands = CldnnStackGeometry::kBands;

  explicit CldnnFrontEnd(int hop) : schedule_(hop) {}

  // 0 when `m` gives a stack these executors run whose rows have
  // `lstm_input` values, whose weights as loaded hold what the stack reads and
  // whose tensors fit the buffers made by an earlier start; else 14008
  // (logged with `who`).
  int check(const Model& m, int lstm_input, const char* who) const {
    CldnnStackGeometry g;
    int ret = g.init(m, lstm_input, schedule_.min_rows(), schedule_.max_rows(), who);
    if (ret == 0) ret = g.check_room(m, who);
    if (ret == 0) ret = stack_.fits(g, who);
    return ret;
  }

  // Binds a model that check() accepted: makes the buffers the first time,
  // clears them and the ring, and starts counting frames and rows from 0.
  void start(const Model* m, int lstm_input) {
    model_ = m;
    geom_.init(*m, lstm_input, schedule_.min_rows(), schedule_.max_rows(), "CldnnFrontEnd");
    stack_.prepare(geom_);
    stack_.clear();
    ring_.init(schedule_.ring_frames());
    ring_.clear();
    consumed_ = 0;
    row_index_ = 0;
  }
  // The next segment: frames and rows from 0 again.
  void reset() {
    ring_.clear();
    consumed_ = 0;
    row_index_ = 0;
  }
  void stop() {
    model_ = nullptr;
    ring_.clear();
    consumed_ = 0;
    row_index_ = 0;
  }

  // The whole 40-value frames of `in`: norm(frame values, record) fills each
  // record; every window made due goes through the stack and its rows to
  // feed(row, dim, row index).
  template <class Norm, class Feed>
  void push(const float* in, int dim, Norm norm, Feed feed) {
    if (model_ == nullptr) return;
    for (int i = 0; i + kBands <= dim; i += kBands) {
      Frame* f = ring_.take();
      norm(in + i, f);
      if (!ring_.push(f)) continue;
      CldnnWindow w;
      if (schedule_.due(ring_.received(), consumed_, &w)) run(w, feed);
    }
  }

  // The last window of the segment (when frames are left), then
  // base_flush(rows fed since the last flush) when any row was fed.
  template <class Feed, class BaseFlush>
  int flush(Feed feed, BaseFlush base_flush) {
    if (model_ == nullptr) return 0;
    CldnnWindow w;
    if (schedule_.flush(ring_.received(), consumed_, &w)) run(w, feed);
    int ret = 0;
    if (row_index_ > 0) ret = base_flush(row_index_);
    row_index_ = 0;
    return ret;
  }

  int row_dim() const { return geom_.row_dim(); }
  int frames_received() const { return ring_.received(); }

 private:
  template <class Feed>
  void run(const CldnnWindow& w, Feed feed) {
    ring_.copy_window(w, stack_.window());
    const int rows = stack_.run(*model_, geom_, w.rows());
    const int dim = geom_.row_dim();
    for (int r = w.first_row; r < rows - w.tail_rows; ++r)
      feed(stack_.rows() + size_t(r) * size_t(dim), dim, row_index_++);
    consumed_ = w.consumed;
    ring_.drop(w.drop);
  }

  CldnnWindowSchedule schedule_;
  CldnnStackGeometry geom_;
  Stack stack_;
  CldnnFrameRing<Frame> ring_;
  const Model* model_ = nullptr;
  int consumed_ = 0;   // frames whose rows have been fed
  int row_index_ = 0;  // rows fed since the last flush
};

}  // namespace VELM_OXA
