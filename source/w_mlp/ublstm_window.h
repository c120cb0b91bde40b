// Window timing of the LSTM executors' backward top layer, shared by the
// fixed-point and float executors (and the convolutional executors built on
// them). The backward layer runs over a window of W input vectors every S
// vectors, from a zero state; a window ending at vector t gives the backward
// outputs of vectors t-W+1 .. t-W+S, which then go through the fully
// connected stack as one batch. The flush outputs every vector still held.
// Vector f lives in output ring row f mod R (R the smallest multiple of S at
// least W+S) and in projection ring row f mod W. Every operation is O(1).
#pragma once

namespace VELM_OXA {

class UblstmWindow {
 public:
  // The backward pass of one window: k runs from k0 down to 0 over vectors
  // t-k0+k; the first n of those vectors get their output (k0 < 0: no pass).
  struct Span {
    int k0;
    int n;
  };
  // The flush of `frames` vectors: vectors first .. first+rest-1 are still
  // without output; they go out in `batches` batches of S ring rows.
  struct FlushPlan {
    int first;
    int rest;
    int batches;
  };

  // `window` W and `step` S as configured; valid() tells whether they can run.
  UblstmWindow(int window, int step);

  // 1 <= S <= W and the rings stay addressable by int.
  bool valid() const { return valid_; }
  int window() const { return w_; }
  int step() const { return s_; }
  int ring_rows() const { return r_; }

  int ring_row(int f) const { return f % r_; }
  int proj_row(int f) const { return f % w_; }

  // True when pushing vector t (0-based since the last start, reset or
  // flush) completes a window, whose batch starts at vector t-W+1.
  bool completes(int t) const { return t - w_ + 1 >= 0 && (t - w_ + 1) % s_ == 0; }
  int batch_start(int t) const { return t - w_ + 1; }

  // The backward pass ending at vector t: a completed window, or (flush) the
  // pass over every vector without output up to the last one pushed, t.
  Span backward_span(int t, bool flush) const;
  FlushPlan flush_plan(int frames) const;

 private:
  int w_;
  int s_;
  int r_;
  bool valid_;
};

}  // namespace VELM_OXA
