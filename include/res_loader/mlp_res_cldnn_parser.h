// Convolutional recurrent model objects: the acoustic models of
// "MLP_RES_CLDNN" files (MLPCldnnMemResFixpoint with int8 weights and an
// int16 first convolution, MLPCldnnMemResFloat in float) and the wake/intent
// classifier model of "MLP_RES_INTENT" files (MlpCldnnIntentMemRes). Built by
// the neural model loader, immutable after loading, read in place by the
// network executors and the wake/intent classifier.
#pragma once

#include <cstdint>

#include "res_loader/mlp_res_ubrnn_parser.h"

// Convolution geometry shared by both acoustic variants; one entry per stage.
struct MlpCldnnGeometry {
  static const int kStages = 10;
  int32_t nConvLayers_ = 0;
  int32_t nBnLayers_ = 0;
  int32_t nCnnStages_ = 0;
  float fReluSlope_ = 0.1f;
  int32_t nKernelD0_[kStages] = {7, 5, 3, 0, 1};
  int32_t nKernelD1_[kStages] = {3, 3, 3, 0, 1};
  int32_t nStrideD0_[kStages] = {1, 1, 1, 0, 1};
  int32_t nStrideD1_[kStages] = {1, 1, 1, 0, 1};
  int32_t nPadD0_[kStages] = {0, 0, 0, 0, 0};
  int32_t nPadD1_[kStages] = {1, 1, 1, 0, 0};
  int32_t nPool_[4] = {2, 0, 2, 0};
  int32_t nFeaIn_[kStages] = {1, 32, 64, 64, 1408};
  int32_t nFeaOut_[kStages] = {32, 64, 64, 1408, 256};
  // Room of the convolution variables as loaded (padded sizes), so that
  // readers can check the channel counts above against them: per record of
  // conv_ the weight rows (output channels), the values per row and the bias
  // values; per record of bn_ the values of the shortest of its first four
  // vectors and of the fifth.
  int32_t nConvRows_[kStages] = {};
  int32_t nConvRowLen_[kStages] = {};
  int32_t nConvBias_[kStages] = {};
  int32_t nBnLen_[kStages] = {};
  int32_t nBnFactor_[kStages] = {};
};

template <class W>
struct ConvLayer {
  W* pW_;
  float* pB_;
};

// Scale, shift, accumulated mean, accumulated variance, accumulation factor.
struct BnLayer {
  float* pBn_[5];
};

class MLPCldnnMemResFloat : public MLPUBRnnMemResFloat, public MlpCldnnGeometry {
 public:
  int parser(const MlpResHeaderParser* parser) override;

  // Records 0..N-1: "conv1".."convN"; record N unused; N+1: "conv_low".
  ConvLayer<float> conv_[kStages] = {};
  // Records 0..N-1: "bn1".."bnN"; record N: "bn_low".
  BnLayer bn_[kStages] = {};
};

class MLPCldnnMemResFixpoint : public MLPUBRnnMemResFix, public MlpCldnnGeometry {
 public:
  int parser(const MlpResHeaderParser* parser) override;

  // Record 0 ("conv1") holds int16 weights: read it through pW16_.
  ConvLayer<signed char> conv_[kStages] = {};
  int16_t* pW16_ = nullptr;
  BnLayer bn_[kStages] = {};
  float fConvScale_[kStages][2] = {};  // data scale, weight scale of conv1..N, conv_low
};

// The wake/intent classifier model. Filled by MlpCldnnIntent_resloader.
struct MlpCldnnIntentMemRes {
  static const int kConv = 5;
  static const int kLstm = 5;
  static const int kMaxLstmLayers = 2;  // what the classifier accepts

  struct Conv {
    signed char* pW_;  // 64 runs of 320 bytes in window order (frame-major)
    float* pB_;
    int32_t nCols_;  // aligned
    int32_t nRows_;  // aligned
    int32_t nColsNoAlign_;
  };
  struct Bn {
    float* pBn_[5];
    int32_t nCols_;  // aligned, of weight4
    int32_t nRows_;
  };
  // Gate blocks in the order i, f, o, g (stored blocks 1, 2, 3, 0).
  struct Lstm {
    signed char* pWx_[4];
    float* pBias_[4];
    int32_t nCellX_;
    int32_t nDimX_;
    signed char* pWr_[4];
    int32_t nCellR_;
    int32_t nDimR_;
    signed char* pPeepI_;
    signed char* pPeepF_;
    signed char* pPeepO_;
    int32_t nCellB_;
    signed char* pWproj_;
    int32_t nZero_;
    int32_t nDimProj_;    // aligned cols
    int32_t nDimProjIn_;  // aligned rows
  };
  struct Fc {
    signed char* pW_;
    float* pB_;
    int32_t nCols_;
    int32_t nRows_;
  };

  Conv conv_[kConv] = {};
  float fConvScale_[2] = {};  // max_d[0], max_w[0]
  Bn bn_[kConv] = {};
  int32_t nConvLayers_ = 0;
  int32_t nBnLayers_ = 0;
  // Geometry, not read from the model: element 0 of each array is set.
  int32_t nKernelD0_[kConv] = {3};
  int32_t nKernelD1_[kConv] = {3};
  int32_t nStrideD0_[kConv] = {1};
  int32_t nStrideD1_[kConv] = {1};
  int32_t nPadD0_[kConv] = {0};
  int32_t nPadD1_[kConv] = {1};
  int32_t nPoolD0_[kConv] = {2};
  int32_t nPoolD1_[kConv] = {1};
  float fReluSlope_ = 0.1f;
  int32_t nRnnFwdLayers_ = 0;
  int32_t nDnnLayers_ = 0;
  Lstm lstm_[kLstm] = {};
  // Per LSTM record: input, cell output, projection output, input weights,
  // recurrent weights, projection weights.
  float fLstmScale_[kLstm][6] = {};
  // fc1 (640 inputs): transposed to aligned(rows) runs of 640, each run
  // reordered from 128 groups of 5 to 5 runs of 128; dims aligned.
  Fc fc1_ = {};
  // softmax and fc2: the stored cols x rows bytes transposed to rows runs of
  // cols, each run aligned(cols) bytes apart and zero-padded; dims as stored.
  Fc softmax_ = {};
  Fc fc2_ = {};
  float fFc1Scale_[2] = {};      // max_d[1], max_w[1]
  float fSoftmaxScale_[2] = {};  // max_d[3L+3], max_w[3L+3]
  float fFc2Scale_[2] = {};      // max_d[2], max_w[2]
  char* pData_ = nullptr;
  char* pData2_ = nullptr;  // owned by the classifier's builder when set
  char* pData3_ = nullptr;
};
