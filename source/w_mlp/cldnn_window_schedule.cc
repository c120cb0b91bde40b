// Window schedule of the convolutional executors.
#include "cldnn_window_schedule.h"

namespace VELM_OXA {

bool CldnnWindowSchedule::due(int received, int consumed, CldnnWindow* w) const {
  if (received < consumed + hop_ + kContext) return false;
  *w = CldnnWindow();
  if (consumed == 0) {
    // The first window: zero rows stand in for the left context.
    w->zeros_before = kZeroRows;
    w->first_frame = 0;
    w->frames = hop_ + kContext;
    w->first_row = 1;
  } else {
    w->first_frame = consumed - kContext;
    w->frames = hop_ + 2 * kContext;
    w->first_row = 2;
  }
  w->tail_rows = 2;
  w->consumed = consumed + hop_;
  w->drop = w->consumed >= hop_ + kContext ? hop_ : 0;
  return true;
}

bool CldnnWindowSchedule::flush(int received, int consumed, CldnnWindow* w) const {
  if (received <= 0 || received <= consumed) return false;
  *w = CldnnWindow();
  if (consumed == 0) {
    w->zeros_before = kZeroRows;
    w->first_frame = 0;
    w->frames = received;
    w->first_row = 1;
  } else {
    w->first_frame = consumed - kContext;
    w->frames = received - consumed + kContext;
    w->first_row = 2;
  }
  w->zeros_after = kZeroRows;
  w->tail_rows = 1;  // the last row holds only the trailing zeros
  w->consumed = received;
  return true;
}

}  // namespace VELM_OXA
