// When the convolutional executors cut their stream of 40-band frames into
// windows, and which frames and zero rows each window holds. A window covers
// `hop` new frames plus 8 frames of context on each side (4 zero rows stand
// in for the missing left context of the first window and for the right
// context at the flush); after the convolution stack every output row covers
// four frames, and the rows of the window's own frames go to the LSTM part.
// Cost: O(1) per query.
#pragma once

namespace VELM_OXA {

// One window: zeros_before zero rows, frames first_frame .. first_frame +
// frames - 1, zeros_after zero rows. Of the T rows that the convolution stack
// makes from it, rows first_row .. T - 1 - tail_rows are fed on.
struct CldnnWindow {
  int first_frame = 0;
  int frames = 0;
  int zeros_before = 0;
  int zeros_after = 0;
  int first_row = 0;
  int tail_rows = 0;
  int consumed = 0;  // frames whose rows are fed once this window is done
  int drop = 0;      // oldest frames the ring gives up after this window

  int rows() const { return zeros_before + frames + zeros_after; }
};

class CldnnWindowSchedule {
 public:
  static const int kContext = 8;   // frames of context on each side
  static const int kZeroRows = 4;  // zero rows standing in for missing context

  // `hop`: new frames per window (48 float, 12 fixed point), at least 8.
  explicit CldnnWindowSchedule(int hop) : hop_(hop) {}

  int hop() const { return hop_; }
  // Frames the ring must hold: those of the largest window.
  int ring_frames() const { return 2 * hop_ + kContext; }
  // Rows of the largest window (a flush just before a window was due).
  int max_rows() const { return hop_ + kContext - 1 + kContext + kZeroRows; }
  // Rows of the smallest window that has any frame (a flush after one frame).
  int min_rows() const { return 2 * kZeroRows + 1; }

  // The window due once `received` frames are in and `consumed` were fed:
  // true when `received` reaches consumed + hop + 8.
  bool due(int received, int consumed, CldnnWindow* w) const;
  // The last window of a segment of `received` frames: the frames not fed
  // yet with their left context, then zero rows. False when no frame came.
  bool flush(int received, int consumed, CldnnWindow* w) const;

 private:
  int hop_;
};

}  // namespace VELM_OXA
