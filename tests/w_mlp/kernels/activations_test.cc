// Activation tables and fixed-point activations, float activations and the
// executors' small templates (bias addition, transposition, batch norm,
// column building).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fixpoint_activations.h"
#include "float_activations.h"
#include "nn_templates.h"

namespace VELM_OXA {
namespace {

TEST(ActivationTables, EndPointsAndShape) {
  EXPECT_EQ(1 << 29, g_sigmod[4096]);
  // 2^30 / (1 + e^16) = 120.8; the last entry lies within a float step of 2^30.
  EXPECT_NEAR(120, g_sigmod[0], 1);
  EXPECT_GT(g_sigmod[8191], (1 << 30) - 256);
  EXPECT_LE(g_sigmod[8191], 1 << 30);
  EXPECT_EQ(-1073741823, g_tanh[0]);
  EXPECT_EQ(0, g_tanh[4096]);
  EXPECT_EQ(1073741823, g_tanh[8192]);
  for (int i = 1; i < 8192; ++i) ASSERT_LE(g_sigmod[i - 1], g_sigmod[i]) << i;
  for (int i = 1; i <= 4096; ++i) ASSERT_EQ(-g_tanh[4096 - i], g_tanh[4096 + i]) << i;
  EXPECT_EQ(647, g_fLaddTab_DNN[0]);
  EXPECT_EQ(21, g_fLaddTab_DNN[15]);
}

TEST(FixpointActivations, TableLookupsAndLimits) {
  struct Case {
    bool tanh;
    int q_in, q_out, x, want;
  } cases[] = {
      {true, 12, 12, 0, 0},               // index 4096
      {true, 12, 12, 16 * 4096, 4096},    // index 8192 > 8191
      {true, 12, 12, -16 * 4096, -4096},  // index 0 < 1
      {true, 12, 12, 100000, 4096},
      {true, 12, 12, 4096, 3119},  // tanh(1) * 4096 = 3119.4, shifted down
      {false, 12, 12, 0, 2048},
      {false, 12, 12, -16 * 4096, 0},
      {false, 12, 12, 16 * 4096, 4096},
      {false, 12, 15, 16 * 4096, -32768},  // 2^15 as int16
      {false, 8, 8, 256, 187},             // sigmoid(1) * 256 = 187.1
  };
  for (const Case& c : cases) {
    const int got = c.tanh ? tanh_fixpoint_16bit(c.q_in, c.q_out, c.x)
                           : sigmoid_fixpoint_16bit(c.q_in, c.q_out, c.x);
    EXPECT_EQ(c.want, got) << (c.tanh ? "tanh" : "sigmoid") << " x=" << c.x;
  }
}

TEST(FixpointActivations, LogAddAndLogSoftmax) {
  EXPECT_EQ(100 + 647, LAdd_DNN(100, 100));
  EXPECT_EQ(100 + 535, LAdd_DNN(36, 100));  // d = 64
  EXPECT_EQ(2000, LAdd_DNN(2000, 976));     // d = 1024: no correction
  // Three equal values (q 12 -> 512 at q 10, M = 512): S = LAdd(LAdd(0, 0), 0)
  // = 647 + g[647 >> 6] = 718 (the start value only loses the first max), and
  // each output is (0 - 718) >> 2 = -180.
  const int in[3] = {2048, 2048, 2048};
  int out[3];
  vec_softmax_int(in, 12, out, 3);
  for (int v : out) EXPECT_EQ(-180, v);
  // Negative inputs keep M at 0.
  const int neg[2] = {-4096, -8192};
  vec_softmax_int(neg, 12, out, 2);
  EXPECT_EQ((-1024 - (-1024)) >> 2, out[0]);  // S = max(-1024, -2048) + 0 (d = 1024)
  EXPECT_EQ((-2048 - (-1024)) >> 2, out[1]);
}

TEST(FloatActivations, AgreeWithLibm) {
  for (float x = -8.0f; x <= 8.0f; x += 0.25f) {
    EXPECT_NEAR(1.0 / (1.0 + std::exp(-double(x))), sigmoid(x), 1e-6);
    EXPECT_NEAR(std::tanh(double(x)), tansion(x), 1e-6);
  }
  const float in[4] = {-1, 0, 1, 2};
  float out[4];
  sigmoid(2, 2, in, out);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sigmoid(in[i]), out[i]);
}

// q 14 + q 0 -> q 15: v = 2 * in + 32768 * bias.
TEST(NnTemplates, MatrixAddVecRoundsAndSaturates) {
  struct Case {
    int in;
    float bias;
    int want;
  } cases[] = {
      {3, 0.0f, 6},
      {1 << 30, 0.0f, 0x7fffffff},
      {-(1 << 30), -1.0f, INT32_MIN},
      {0, -0.00002f, -1},  // -0.65536 rounds away from zero
      {0, 0.00002f, 1},
      {-5, 0.0f, -10},
  };
  for (const Case& c : cases) {
    int v = c.in;
    matrix_add_vec<int, float, int>(&v, &c.bias, 14, 0, 15, &v, 1, 1);  // in place
    EXPECT_EQ(c.want, v) << c.in << " + " << c.bias;
  }
}

TEST(NnTemplates, TransposeBatchNormIm2col) {
  std::vector<float> m = {1, 2, 3, 4, 5, 6};  // 2 x 3
  ASSERT_TRUE(Transpose<float>(2, 3, m.data()));
  EXPECT_EQ((std::vector<float>{1, 4, 2, 5, 3, 6}), m);
  std::vector<signed char> row = {1, 2, 3};
  ASSERT_TRUE(Transpose<signed char>(1, 3, row.data()));
  EXPECT_EQ((std::vector<signed char>{1, 2, 3}), row);

  std::vector<float> x = {1, 2, 3, 4};  // N 1, C 2, S 2
  const float g[2] = {2, 1}, b[2] = {0.5f, -1}, mu[2] = {1, 0}, var[2] = {4, 1};
  Batch_norm<float>(x.data(), x.data(), 1, 2, 2, g, b, mu, var, 0.0f);
  EXPECT_EQ((std::vector<float>{0.5f, 1.5f, 2.0f, 3.0f}), x);

  // One plane 3 x 4, kernel 2 x 2, padding 1 along the width, strides 1:
  // K = 4 -> Kp = 32, outH = 2, outW = 5.
  std::vector<short> plane(12);
  for (int i = 0; i < 12; ++i) plane[i] = static_cast<short>(i + 1);
  std::vector<short> col(2 * 5 * 32, 99);
  im2col_cpu_ali<short>(plane.data(), 1, 3, 4, 2, 2, 0, 1, 1, 1, col.data());
  for (int y = 0; y < 2; ++y)
    for (int xx = 0; xx < 5; ++xx)
      for (int r = 0; r < 32; ++r) {
        short want = 0;
        if (r < 4) {
          const int h = y + r / 2, w = xx - 1 + r % 2;
          if (w >= 0 && w < 4) want = plane[h * 4 + w];
        }
        ASSERT_EQ(want, col[(y * 5 + xx) * 32 + r]) << y << "," << xx << "," << r;
      }
}

}  // namespace
}  // namespace VELM_OXA
