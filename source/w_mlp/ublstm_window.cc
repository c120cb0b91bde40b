// Window arithmetic of the LSTM executors.
#include "ublstm_window.h"

#include <climits>
#include <cstdint>

namespace VELM_OXA {

UblstmWindow::UblstmWindow(int window, int step) : w_(window), s_(step), r_(0), valid_(false) {
  // Leaves the ring length at 0, so ring_row must not be called unless valid() is true.
  if (w_ < 1 || s_ < 1 || s_ > w_) return;
  const int64_t need = int64_t(w_) + s_;
  // Rounds up to a multiple of S: W = 10 and S = 4 need 14 rows and get 16.
  const int64_t r = (need + s_ - 1) / s_ * s_;
  if (r > INT_MAX / 2) return;
  r_ = int(r);
  valid_ = true;
}

UblstmWindow::Span UblstmWindow::backward_span(int t, bool flush) const {
  Span sp;
  if (!flush) {
    sp.k0 = w_ - 1;
    sp.n = s_;
  } else if (t < w_ - 1) {
    sp.k0 = t;
    sp.n = t + 1;
  } else {
    const int m = t + 1 - w_;
    // With W = 8, S = 4 and t = 12, m is 5 and n is 5, matching flush_plan(13), which gives first
    // 8 and rest 5.
    sp.n = m % s_ + w_ - s_;
    sp.k0 = sp.n - 1;
  }
  return sp;
}

UblstmWindow::FlushPlan UblstmWindow::flush_plan(int frames) const {
  FlushPlan p;
  if (frames < w_) {
    p.first = 0;
    p.rest = frames;
  } else {
    p.first = s_ + (frames - w_) / s_ * s_;
    p.rest = frames - p.first;
  }
  if (p.rest < 0) p.rest = 0;
  p.batches = (p.rest + s_ - 1) / s_;
  return p;
}

}  // namespace VELM_OXA
