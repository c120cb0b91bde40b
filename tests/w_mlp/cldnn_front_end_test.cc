// The convolutional front end over whole segments: whatever the push sizes,
// the rows it hands on over a segment are exactly the rows of one stack run
// over the whole segment with four zero rows at each end (windows overlap by
// more than the stack's reach); rows come at the pushes the schedule says;
// the flush hands on the rest and then flushes the base once.
#include "cldnn_front_end.h"

#include <gtest/gtest.h>

#include <vector>

#include "cldnn_conv_stack_fix.h"
#include "cldnn_conv_stack_float.h"
#include "cldnn_tiny_model.h"

namespace VELM_OXA {
namespace {

using namespace tiny;

template <class T>
struct Recorder {
  std::vector<std::vector<T>> rows;
  std::vector<int> indices, flushes;
  void feed(const T* row, int dim, int index) {
    rows.push_back(std::vector<T>(row, row + dim));
    indices.push_back(index);
  }
};

// Rows 1 .. T - 2 of one stack run over 4 zero rows, `frames`, 4 zero rows.
template <class Stack, class Row, class Model, class T>
std::vector<std::vector<Row>> whole_segment(const Model& m,
                                            const std::vector<std::vector<T>>& frames) {
  const int rows = int(frames.size()) + 8;
  const CldnnStackGeometry geom = geometry(9, rows);
  Stack stack;
  stack.prepare(geom);
  T* w = stack.window();
  std::fill(w, w + size_t(rows) * 40, T(0));
  for (size_t i = 0; i < frames.size(); ++i)
    std::copy(frames[i].begin(), frames[i].end(), w + (i + 4) * 40);
  const int out = stack.run(m, geom, rows);
  std::vector<std::vector<Row>> got;
  for (int r = 1; r < out - 1; ++r)
    got.push_back(std::vector<Row>(stack.rows() + r * kOut, stack.rows() + (r + 1) * kOut));
  return got;
}

template <class T>
T quantise(float v);
template <>
float quantise<float>(float v) {
  return v;
}
template <>
int16_t quantise<int16_t>(float v) {
  return int16_t(std::lround(v * 4000.0f));
}

// Pushes `frames` random frames in pushes of the sizes in `sizes` (cycled),
// flushes, and compares everything handed on with the whole-segment run.
template <class Frame, class Stack, class Model>
void check_segments(const Model& m, int hop, int out_of_row) {
  typedef decltype(std::declval<Stack>().rows()[0]) RowRef;
  typedef typename std::remove_const<typename std::remove_reference<RowRef>::type>::type Row;
  CldnnFrontEnd<Frame, Stack, Model> fe(hop);
  ASSERT_EQ(0, fe.check(m, kOut, "test"));
  fe.start(&m, kOut);
  const std::vector<std::vector<int>> patterns = {{4}, {1}, {7, 1, 4, 2}, {13}};
  for (const std::vector<int>& sizes : patterns)
    for (int frames : {1, 4, 19, hop + 8, hop + 11, 2 * hop + 8, 3 * hop + 5}) {
      std::vector<std::vector<Frame>> in;
      std::vector<float> raw;
      for (int i = 0; i < frames; ++i) {
        std::vector<Frame> f(40);
        for (int b = 0; b < 40; ++b) {
          const float v = uni(-2.0f, 2.0f);
          raw.push_back(v);
          f[size_t(b)] = quantise<Frame>(v);
        }
        in.push_back(f);
      }
      Recorder<Row> rec;
      auto norm = [](const float* x, Frame* out) {
        for (int b = 0; b < 40; ++b) out[b] = quantise<Frame>(x[b]);
      };
      auto feed = [&rec](const Row* row, int dim, int index) { rec.feed(row, dim, index); };
      int pushed = 0;
      for (size_t p = 0; pushed < frames; ++p) {
        const int n = std::min(sizes[p % sizes.size()], frames - pushed);
        fe.push(raw.data() + size_t(pushed) * 40, n * 40, norm, feed);
        pushed += n;
        // Rows come once a window is due: hop + 8 frames, then every hop.
        const int windows = pushed < hop + 8 ? 0 : 1 + (pushed - hop - 8) / hop;
        ASSERT_EQ(size_t(windows * hop / 4), rec.rows.size()) << pushed << " frames";
      }
      ASSERT_EQ(0, fe.flush(feed, [&rec](int rows) {
        rec.flushes.push_back(rows);
        return 0;
      }));
      const std::vector<std::vector<Row>> want = whole_segment<Stack, Row>(m, in);
      const std::string what = std::to_string(frames) + " frames, pushes of " +
                               std::to_string(sizes[0]) + (sizes.size() > 1 ? ", ..." : "");
      ASSERT_EQ(want.size(), rec.rows.size()) << what;
      for (size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(int(r), rec.indices[r]) << what;
        for (int c = 0; c < kOut; ++c)
          ASSERT_NEAR(double(want[r][size_t(c)]), double(rec.rows[r][size_t(c)]), out_of_row)
              << what << ", row " << r << ", channel " << c;
      }
      EXPECT_EQ(want.empty() ? std::vector<int>{} : std::vector<int>{int(want.size())}, rec.flushes)
          << what;
      fe.reset();
    }
}

TEST(CldnnFrontEnd, FloatSegmentsEqualOneWholeRun) {
  FloatModel m;
  check_segments<float, CldnnConvStackFloat>(m.m, 48, 0);
}

TEST(CldnnFrontEnd, FixedPointSegmentsEqualOneWholeRun) {
  FixModel m;
  check_segments<int16_t, CldnnConvStackFix>(m.m, 12, 0);
}

}  // namespace
}  // namespace VELM_OXA
