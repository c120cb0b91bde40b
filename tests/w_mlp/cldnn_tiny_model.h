// Tiny convolutional front ends for the tests of the convolution stack: the
// model's fixed kernels with channels 1 -> 2 -> 3 -> 3, 66 stacked channels
// and 8 output channels, random weights and normalisation vectors, held in a
// float or a fixed-point model object (only the convolution part is filled).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cldnn_stack_geometry.h"
#include "res_loader/mlp_res_cldnn_parser.h"

namespace VELM_OXA {
namespace tiny {

const int kOut = 8;
const int kConvs[4] = {0, 1, 2, 4};  // positions of the four convolutions

inline MlpCldnnGeometry default_geometry() {
  MlpCldnnGeometry g;
  g.nConvLayers_ = 3;
  g.nCnnStages_ = 5;
  return g;
}

inline void tiny_geometry(MlpCldnnGeometry* g) {
  *g = default_geometry();
  const int in[5] = {1, 2, 3, 3, 66}, out[5] = {2, 3, 3, 66, kOut};
  const int row_len[5] = {32, 32, 32, 0, 96};
  for (int k = 0; k < 5; ++k) {
    g->nFeaIn_[k] = in[k];
    g->nFeaOut_[k] = out[k];
    g->nConvRows_[k] = g->nConvBias_[k] = out[k];
    g->nConvRowLen_[k] = row_len[k];
  }
  for (int j = 0; j < 4; ++j) {
    g->nBnLen_[j] = out[j == 3 ? 4 : j];
    g->nBnFactor_[j] = 1;
  }
  g->fReluSlope_ = 0.1f;
}

inline std::mt19937& rng() {
  static std::mt19937 r(5);
  return r;
}
inline float uni(float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng());
}

// Weights (rows of kp values, zeros past k), bias and normalisation vectors.
struct Conv {
  std::vector<float> w, b, bn[5];
  void make(int cout, int k, int kp) {
    w.assign(size_t(cout) * kp, 0.0f);
    for (int o = 0; o < cout; ++o)
      for (int r = 0; r < k; ++r) w[size_t(o) * kp + r] = uni(-0.5f, 0.5f);
    b.resize(size_t(cout));
    for (float& v : b) v = uni(-0.2f, 0.2f);
    for (int i = 0; i < 5; ++i) bn[i].resize(i == 4 ? 1 : size_t(cout));
    for (int c = 0; c < cout; ++c) {
      bn[0][size_t(c)] = uni(0.5f, 1.5f);
      bn[1][size_t(c)] = uni(-0.3f, 0.3f);
      bn[2][size_t(c)] = uni(-0.2f, 0.2f);
      bn[3][size_t(c)] = uni(0.5f, 2.0f);
    }
    bn[4][0] = 2.0f;
  }
};

// The geometry of the tiny front end for windows up to max_rows rows.
inline CldnnStackGeometry geometry(int min_rows, int max_rows) {
  MlpCldnnGeometry g;
  tiny_geometry(&g);
  CldnnStackGeometry geom;
  geom.init(g, kOut, min_rows, max_rows, "tiny");
  return geom;
}

struct FloatModel {
  MLPCldnnMemResFloat m;
  Conv conv[4];
  FloatModel(const FloatModel&) = delete;
  FloatModel() {
    tiny_geometry(&m);
    const CldnnStackGeometry geom = geometry(9, 67);
    for (int j = 0; j < 4; ++j) {
      const int k = kConvs[j];
      conv[j].make(geom.out_channels(k), geom.kernel_rows(k), geom.padded_rows(k));
      m.conv_[k].pW_ = conv[j].w.data();
      m.conv_[k].pB_ = conv[j].b.data();
      for (int i = 0; i < 5; ++i) m.bn_[j].pBn_[i] = conv[j].bn[i].data();
    }
  }
};

struct FixModel {
  MLPCldnnMemResFixpoint m;
  Conv conv[4];
  std::vector<int16_t> w16;
  std::vector<int8_t> w8[4];
  float ranges[4][2] = {{4.0f, 0.5f}, {3.0f, 0.25f}, {2.5f, 0.75f}, {6.0f, 0.125f}};
  float lstm_range = 1.5f;
  FixModel(const FixModel&) = delete;
  FixModel() {
    tiny_geometry(&m);
    const CldnnStackGeometry geom = geometry(9, 67);
    for (int j = 0; j < 4; ++j) {
      const int k = kConvs[j];
      conv[j].make(geom.out_channels(k), geom.kernel_rows(k), geom.padded_rows(k));
      if (k == 0) {
        for (float v : conv[j].w) w16.push_back(int16_t(std::lround(v * 16000)));
        m.pW16_ = w16.data();
      } else {
        for (float v : conv[j].w) w8[j].push_back(int8_t(std::lround(v * 250)));
        m.conv_[k].pW_ = reinterpret_cast<signed char*>(w8[j].data());
      }
      m.conv_[k].pB_ = conv[j].b.data();
      for (int i = 0; i < 5; ++i) m.bn_[j].pBn_[i] = conv[j].bn[i].data();
      m.fConvScale_[j][0] = ranges[j][0];
      m.fConvScale_[j][1] = ranges[j][1];
    }
    m.fScale_[0][0] = lstm_range;
  }
};

}  // namespace tiny
}  // namespace VELM_OXA
